/*
 * Builds the text of the port list in two passes over one table: first the numbered entries, whose
 * device paths are remembered, then the devices present whose path was not among them. Both passes
 * take the state of a device from checkDevice, worded by availabilityText.
 */
#include "record/port_listing.h"

#include "chargelog/log_naming.h"
#include "seriallink/device_access.h"

#include <set>

namespace brevant::record {
namespace {

std::string availabilityText(const DeviceCheck& check) {
    switch (check.availability) {
    case DeviceAvailability::Free:
        return "free";
    case DeviceAvailability::Missing:
        return "missing";
    case DeviceAvailability::NotACharacterDevice:
        return "not a serial device";
    case DeviceAvailability::Locked:
        return "locked by another program";
    case DeviceAvailability::HeldByAnother:
        return "open in another program";
    case DeviceAvailability::PermissionDenied:
        return "may not be opened: " + check.hint;
    }
    return "unknown";
}

std::string line(const std::string& label, const std::string& device, const std::string& state) {
    return label + "  " + device + "  " + state + "\n";
}

} // namespace

std::string portListing(const PortTable& table) {
    // Scanned once and used for both passes, so that every line is judged against the same picture
    // of who holds which device.
    const DeviceHolders holders = DeviceHolders::scan(table.folders().proc);
    const auto& lockFolders = table.folders().lockFolders;
    std::string text = "Ports:\n";
    std::set<std::string> numbered;
    const auto entries = table.entries();
    for (const auto& [number, device] : entries) {
        numbered.insert(device);
        text += line(portLabel(number), device,
                     availabilityText(checkDevice(device, holders, lockFolders)));
    }
    // Tells an empty table apart from a listing that failed; unnumbered devices may still follow.
    if (entries.empty()) {
        text += "(none)\n";
    }
    std::string unnumbered;
    for (const std::string& device : table.presentDevices()) {
        // Paths are compared as plain text, so a numbered device is left out here only if the
        // table names it exactly as presentDevices does.
        if (!numbered.contains(device)) {
            unnumbered += line(portLabel(device), device,
                               availabilityText(checkDevice(device, holders, lockFolders)));
        }
    }
    // The heading is written only when there is something below it, which is why these lines are
    // gathered apart first.
    if (!unnumbered.empty()) {
        text += "Devices found without a port number (record them with --device):\n" + unnumbered;
    }
    return text;
}

} // namespace brevant::record

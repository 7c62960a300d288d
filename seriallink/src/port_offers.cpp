/*
 * Builds the list of selectable ports from the numbered table, in ascending number order, checking
 * each usable entry against one shared scan of device holders.
 */
#include "seriallink/port_offers.h"

#include "seriallink/device_access.h"

namespace brevant {

std::vector<PortOffer> offeredPorts(const PortTable& table) {
    const DeviceFolders& folders = table.folders();
    // One look at the processes' descriptors serves all the ports.
    const DeviceHolders holders = DeviceHolders::scan(folders.proc);
    std::vector<PortOffer> offers;
    for (const auto& [number, device] : table.entries()) {
        // entries() returns stored rows unfiltered; devicePath() refuses these same ones, so
        // offering them would lead to a failed open.
        if (number < kFirstPortNumber || number > kLastPortNumber || device.empty()) {
            continue;
        }
        const DeviceCheck check = checkDevice(device, holders, folders.lockFolders, folders.dev);
        switch (check.availability) {
        case DeviceAvailability::Free:
            offers.push_back({number, device, {}});
            break;
        // Kept in the list so its hint can be shown; states other than these two drop the port.
        case DeviceAvailability::PermissionDenied:
            offers.push_back({number, device, check.hint});
            break;
        default:
            break;
        }
    }
    return offers;
}

} // namespace brevant

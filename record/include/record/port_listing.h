#pragma once
// What `brevant-record --list` prints: the numbered ports of the port table
// and the serial devices found, each with its label and whether it may be
// opened now, found as the window's port list finds them (no device is
// opened).

#include "seriallink/port_table.h"

#include <string>

namespace brevant::record {

// One line per port: "COM3  /dev/serial/by-id/...  free"; then the devices
// found that have no number.
std::string portListing(const PortTable& table);

} // namespace brevant::record

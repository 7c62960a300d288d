#pragma once
// The ports the window's list offers, found without opening any device:
// opening a tty raises DTR, which resets many boards, and a probe that sets
// up the line would take it from a terminal program using it.

#include "seriallink/port_table.h"

#include <string>
#include <vector>

namespace brevant {

struct PortOffer {
    int number;
    std::string device;
    // Why the user cannot open it and what to do; empty when nothing is
    // known against it.
    std::string problem;
};

// The numbered ports, lowest first, whose device exists, is a character
// device and is neither locked nor held open by another program. A device
// the user has no permission for is offered with the reason.
std::vector<PortOffer> offeredPorts(const PortTable& table);

} // namespace brevant

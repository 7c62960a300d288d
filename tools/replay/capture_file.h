#pragma once
// Reading a capture for the replay tool: the raw bytes of a serial line, or
// a trace file as Brevant writes it ("Receive: " and then [HH] items, lines
// broken with CR LF).

#include <cstdint>
#include <string>
#include <vector>

namespace brevant::replay {

struct Capture {
    std::vector<std::uint8_t> bytes;
    std::string error; // empty when the capture was read
};

// A trace is recognised by its first line beginning with "Receive: ".
Capture parseCapture(const std::vector<std::uint8_t>& fileContents);

Capture readCapture(const std::string& path);

} // namespace brevant::replay

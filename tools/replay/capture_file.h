#pragma once
// Reading a capture for the replay tool: the raw bytes of a serial line, or
// a trace file as Brevant writes it ("Receive: " and then [HH] items, lines
// broken with CR LF), or a charge log's CSV.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::replay {

struct Capture {
    std::vector<std::uint8_t> bytes; // a charge log's: the file's text
    bool chargeLog = false;
    std::string error; // empty when the capture was read
};

// A charge log's CSV: its first line begins as a charge log's header does,
// or it is named *.bdf.csv (and then a header that is not a charge log's is
// an error rather than a capture of noise).
bool isChargeLogCsv(const std::filesystem::path& path, std::string_view contents);

// A trace is recognised by its first line beginning with "Receive: ".
Capture parseCapture(const std::vector<std::uint8_t>& fileContents);

Capture readCapture(const std::string& path);

} // namespace brevant::replay

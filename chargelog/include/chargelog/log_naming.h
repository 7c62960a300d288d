#pragma once
// Where a charge's log goes and what it is called:
// "<YYYY-MM-DD>T<HH-MM-SS>_<port>.bdf.csv" with "<same stem>.json" beside it,
// the time being the local start of the charge. The port's label is the one
// name a port goes by in logs, in the headless recorder's output and in
// published messages.

#include <ctime>
#include <filesystem>
#include <string>

namespace brevant {

// "COM3" for a numbered port.
std::string portLabel(int portNumber);
// A device path's base name, with every character outside [A-Za-z0-9._-]
// replaced by '_' ("usb-FTDI_FT232R-if00-port0", "ttyUSB0").
std::string portLabel(const std::string& devicePath);

// "2026-12-17T03-35-00_COM3", from a local broken-down time.
std::string chargeLogStem(const std::tm& localStart, const std::string& portLabel);

struct ChargeLogPaths {
    std::filesystem::path csv;
    std::filesystem::path sidecar;
};

// The paths for `stem` in `folder`, the first of stem, stem-2, stem-3, ...
// where neither file exists.
ChargeLogPaths freeChargeLogPaths(const std::filesystem::path& folder, const std::string& stem);

// The charges folder: ${XDG_DATA_HOME:-$HOME/.local/share}/Brevant/charges.
std::filesystem::path defaultChargesFolder();

} // namespace brevant

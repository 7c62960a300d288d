#pragma once
// Where a charge's log goes and what it is called:
// "<YYYY-MM-DD>T<HH-MM-SS>_<port>.bdf.csv" with "<same stem>.json" beside it,
// the time being the local start of the charge. The port's label is the one
// name a port goes by in logs, in the headless recorder's output and in
// published messages.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant {

// `text` reduced to the port labels' alphabet: every character outside
// [A-Za-z0-9._-] becomes '_', and a name of dots alone becomes underscores.
// Whatever a file's contents or a device's name hold, the result is one
// plain file name part that names no folder, here or above.
std::string nameForPath(std::string_view text);

// "COM3" for a numbered port.
std::string portLabel(int portNumber);
// A device path's base name through nameForPath ("usb-FTDI_FT232R-if00-port0",
// "ttyUSB0"); "port" when it has none.
std::string portLabel(const std::string& devicePath);

// "2026-12-17T03-35-00_COM3", from a local broken-down time; the label goes
// through nameForPath, for it may come from a file.
std::string chargeLogStem(const std::tm& localStart, const std::string& portLabel);

struct ChargeLogPaths {
    std::filesystem::path csv;
    std::filesystem::path sidecar;
};

// The n-th choice of names for a log first wanted as `csv`
// ("<stem>.bdf.csv"): itself for 1, then <stem>-2.bdf.csv, <stem>-3.bdf.csv,
// ..., each with its sidecar <stem>[-n].json beside it.
ChargeLogPaths chargeLogPaths(const std::filesystem::path& csv, int choice);

// The charges folder: ${XDG_DATA_HOME:-$HOME/.local/share}/Brevant/charges.
std::filesystem::path defaultChargesFolder();

} // namespace brevant

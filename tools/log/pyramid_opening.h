#pragma once
// A charge log opened through its pyramid for brevant-log. A pyramid that
// is missing, stale, damaged or unfinished is made again from the CSV and
// the note says so on the error stream: beside the log when its folder can
// be written (and the sidecar tells the gaps), else in a temporary file
// that goes when it has been read. A pyramid made anew that still cannot be
// used is an error, never trusted.

#include "logged_rows.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace brevant::logtool {

// `distrust`: why the pyramid beside the log is to be made again even if
// it opens (its rows were found to differ from the CSV's). Raises LodError
// for a CSV that is no charge log or cannot be read.
LoggedRows openLoggedRows(const std::filesystem::path& csv, std::ostream& err,
                          const std::optional<std::string>& distrust = std::nullopt);

} // namespace brevant::logtool

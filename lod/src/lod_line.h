#pragma once
// The few cells of a CSV row that the pyramid summarises, read straight from
// the line: the builder reads millions of rows and has no use for the rest.
// The cells it reads are read as the log's reader reads them (whole cells,
// finite numbers, the Test Time to the millisecond), so both give the very
// same values; the cells it passes over are only counted.

#include "lod_record.h"

#include <string_view>

namespace brevant::lod {

// The values of `line` (without its "\n") into `sample`; nothing, or why the
// line is no row, e.g. "\"Current / A\" is not a number".
const char* readRowLine(std::string_view line, LodSample& sample);

} // namespace brevant::lod

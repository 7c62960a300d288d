#pragma once
// brevant-log export: the rows of a stretch of a charge log, as they stand
// in its CSV, found through its pyramid; with --points, only the rows that
// a chart of that many pixel columns draws (each column's first and last
// row and those of its least and greatest current and voltage). The
// columns are the pyramid's (lod_pyramid.h): a block of rows over a
// column's edge counts in the column of its first row. It reads no logbook.

#include "log_options.h"
#include "log_program.h"

namespace brevant::logtool {

void exportCommand(const LogOptions& options, const LogEnvironment& environment);

} // namespace brevant::logtool

#pragma once
// Makes the pyramid of a charge log from its CSV: for a log written before
// pyramids were, one whose pyramid is damaged or stale, one a program killed
// mid-charge left unfinished. The CSV is read in pieces, so memory stays the
// same however long the log is. The file is written beside the pyramid's
// name and renamed over it once whole: a reader sees the old one or the new.
//
// The rows are those the log's reader takes; a last line without its "\n"
// is a torn row and left out. The build stops with a LodError for a CSV that
// is no charge log: a header that is not the log's, a line that is no row
// (in the cells the pyramid reads), a Test Time that goes back.

#include "charger/charge_row.h"
#include "lod/lod_charts.h"
#include "lod/lod_format.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace brevant {

struct LodBuildOptions {
    std::uint32_t blockRows = kLodDefaultBlockRows;
    // Where to write; lodPathOf(csv) when not given.
    std::optional<std::filesystem::path> lod;
    // Told the CSV's bytes read so far and its size, after every piece read.
    std::function<void(std::uint64_t bytesRead, std::uint64_t bytesInAll)> progress;
    // Asked before every piece (a few milliseconds of work); yes ends the
    // build with LodBuildCancelled and leaves no file.
    std::function<bool()> stopRequested;
    // The recorder's charts at the charge's end, when the caller has
    // recorded them from this CSV already; else they are recorded here, as
    // recordChargeLogFile() does (with the sidecar's parameters and
    // changes), and a log without a readable sidecar keeps none.
    const LodCharts* charts = nullptr;
};

struct LodBuildReport {
    std::uint64_t rows = 0;
    std::uint64_t csvBytes = 0;
    std::uint64_t lodBytes = 0;
    std::filesystem::path lod;
};

// The charts are recorded in a second pass over the CSV, which progress
// does not count. Raises LodError "Cannot read <csv>: <reason>", "<csv>, line <n>: <problem>"
// or "Cannot write <lod>: <reason>"; LodBuildCancelled when asked to stop.
// `gaps` are the sidecar's.
LodBuildReport buildLod(const std::filesystem::path& csv, const std::vector<ChargeGap>& gaps,
                        const LodBuildOptions& options = {});

} // namespace brevant

#pragma once
// Opening a past charge for the window: its charts as the live recorder drew
// them and its pyramid for a zoomed chart.
//
// With a valid pyramid the charts are those it keeps and no row is read
// (the pyramid checks itself against the CSV's size, header, tail and end
// blocks and the sidecar's gaps). Without one (missing, unfinished,
// damaged, stale, of an older format, or keeping no charts) the charts are
// recorded from the CSV as recordChargeLogFile() does, and the pyramid made
// again from the CSV with those charts. A pyramid is never trusted over the
// CSV: one that cannot be made leaves the charge open without it, saying
// why.

#include "chargelog/logged_charge_recording.h"
#include "common/bounded_file.h"
#include "lod/lod_charts.h"
#include "lod/lod_format.h"
#include "lod/lod_source.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brevant {

struct PastChargeOptions {
    // A log picked from a folder's listing is read with LinkRule::Refuse
    // (see ChargeLogInput); one the user named by its path may be a link.
    LinkRule links = LinkRule::Follow;
    // For the header texts of a recording; the charts do not use it.
    std::string decimalSeparator = ".";
    // Rows a block of a pyramid made again summarises.
    std::uint32_t blockRows = kLodDefaultBlockRows;
    // Told of the work done out of the work in all (bytes of the CSV read,
    // twice over when it is recorded and its pyramid made); not called when
    // the pyramid serves.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Asked every few thousand rows; yes ends the opening with
    // ChargeLogReadStopped and leaves the pyramid as it was.
    std::function<bool()> stopRequested;
};

struct PastCharge {
    // The recorder's eleven series at the charge's end.
    std::shared_ptr<const LodCharts> charts;
    // False for a log finished without its sidecar's parameters: its charts
    // are drawn with the default ones.
    bool parametersKnown = true;
    // The log's rows for a zoomed chart; none when no pyramid could be
    // made (pyramidProblem says why).
    std::shared_ptr<const LodSource> pyramid;
    std::string pyramidProblem;
    // The charts came from the pyramid, without reading the rows.
    bool fromPyramid = false;
};

// Raises what recordChargeLogFile() raises for the same log when it has to
// record it: MissingSidecarError for a sidecar that cannot be read (also
// with a valid pyramid), ChargeLogError "<csv>, line <n>: ..." for a line
// that is no row, ChargeLogReadStopped when asked to stop.
PastCharge openPastCharge(const std::filesystem::path& csv, const PastChargeOptions& options = {});

} // namespace brevant

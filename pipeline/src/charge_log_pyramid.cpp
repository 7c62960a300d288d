#include "pipeline/charge_log_pyramid.h"

namespace brevant {

ChargeLogPyramid::ChargeLogPyramid(Problem problem, ChartsAtEnd charts, std::uint32_t blockRows)
    : problem_(std::move(problem)), charts_(std::move(charts)), blockRows_(blockRows) {}

ChargeLogPyramid::~ChargeLogPyramid() = default;

void ChargeLogPyramid::logStarted(const ChargeLogPaths& paths) {
    rows_ = 0;
    try {
        writer_ = std::make_unique<LodWriter>(lodPathOf(paths.csv), blockRows_);
        tellFailure();
    } catch (const std::bad_alloc&) {
        writer_.reset(); // no pyramid for this log; the CSV goes on
    }
    if (sink_) {
        sink_->newCharge(paths.csv);
    }
}

void ChargeLogPyramid::rowAppended(const ChargeRow& row) {
    ++rows_;
    if (sink_) {
        sink_->appendRow(row);
    }
}

void ChargeLogPyramid::written(std::uint64_t offset, std::string_view bytes) {
    if (writer_) {
        writer_->appendWritten(offset, bytes);
        tellFailure();
    }
    if (sink_) {
        sink_->written(offset, bytes);
    }
}

void ChargeLogPyramid::gap(const ChargeGap& gap) {
    if (writer_) {
        writer_->noteGap(gap);
    }
    if (sink_) {
        sink_->noteGap(gap);
    }
}

void ChargeLogPyramid::logClosed(bool whole) {
    if (writer_ && whole && charts_) {
        try {
            if (const std::optional<LodCharts> charts = charts_(rows_)) {
                writer_->finish(*charts);
                tellFailure();
            }
        } catch (const std::bad_alloc&) {
            // Left unfinished: made again when the charge is opened.
        }
    }
    // A log cut short by a failed write keeps an unfinished pyramid, made
    // again from what the CSV holds when it is opened.
    writer_.reset();
    if (sink_) {
        sink_->logClosed(whole);
    }
}

void ChargeLogPyramid::tellFailure() {
    if (!writer_ || !writer_->failed() || failureTold_) {
        return;
    }
    // Once for the program: a disk that fails one pyramid fails the next.
    failureTold_ = true;
    if (problem_) {
        problem_(writer_->failure() +
                 ". The charge is logged; its level-of-detail file is made again from the "
                 "log when the charge is opened");
    }
}

} // namespace brevant

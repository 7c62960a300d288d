#pragma once
// Every charge log's level-of-detail pyramid, written beside its CSV as the
// CSV is written (lod/lod_writer.h): the logger's follower, which also hands
// the same feed on to a ChargeRowSink.
//
// The pyramid is derived data: one that cannot be written never touches
// the log, and is left unfinished, to be made again from the CSV when the
// charge is first opened. Its first failure is told once (as a log
// problem); a log whose own write failed leaves its pyramid unfinished
// without a word, as the log's failure is told already.
//
// A finished pyramid keeps the recorder's charts as they stood at the
// charge's end, which must be those a recording of the CSV makes: when the
// recorder did not draw every row of the log (frames dropped while they
// waited behind a box), the pyramid is left unfinished, to be made again.

#include "chargelog/charge_logger.h"
#include "lod/lod_format.h"
#include "lod/lod_writer.h"
#include "pipeline/charge_row_sink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

class ChargeLogPyramid : public ChargeLogFollower {
  public:
    using Problem = std::function<void(const std::string& message)>;
    // The recorder's charts when the log of `rows` rows closes; none when
    // they are not those of the log's rows.
    using ChartsAtEnd = std::function<std::optional<LodCharts>(std::int64_t rows)>;

    ChargeLogPyramid(Problem problem, ChartsAtEnd charts,
                     std::uint32_t blockRows = kLodDefaultBlockRows);
    ~ChargeLogPyramid() override;
    ChargeLogPyramid(const ChargeLogPyramid&) = delete;
    ChargeLogPyramid& operator=(const ChargeLogPyramid&) = delete;

    // Told from now on; none: nobody. It must outlive the pyramid or be
    // replaced first.
    void setSink(ChargeRowSink* sink) { sink_ = sink; }

    void logStarted(const ChargeLogPaths& paths) override;
    void rowAppended(const ChargeRow& row) override;
    void written(std::uint64_t offset, std::string_view bytes) override;
    void gap(const ChargeGap& gap) override;
    void logClosed(bool whole) override;

  private:
    void tellFailure();

    Problem problem_;
    ChartsAtEnd charts_;
    std::uint32_t blockRows_;
    ChargeRowSink* sink_ = nullptr;
    std::unique_ptr<LodWriter> writer_;
    std::int64_t rows_ = 0; // of the log being written
    bool failureTold_ = false;
};

} // namespace brevant

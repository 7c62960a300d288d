#pragma once
// The path of one board's frames from the bytes to what is kept of them: the
// two frame extractors, the one decode of each StatusFrame, the charge log
// (fed as each frame is cut, so that a handler that waits never holds it
// back) and the charge recorder (fed by the handlers). Bytes come from a
// serial port (BoardPipeline) or a capture (the replay tool); what happens is
// told to the observers.
//
// A StatusFrame is decoded once, at its cut, with the live parameters and
// the correction of the charge it belongs to; the log, the observers and
// later the recorder read that decode. A frame that waits behind a box keeps
// its decode until its handler runs, unless the parameters changed meanwhile
// (or many frames wait): then the recorder decodes it again, as it always
// reads the present parameters.

#include "chargelog/charge_logger.h"
#include "charger/charge_parameters.h"
#include "charger/charge_recorder.h"
#include "common/time_source.h"
#include "pipeline/board_observer.h"
#include "pipeline/charge_log_pyramid.h"
#include "pipeline/charge_row_sink.h"
#include "seriallink/frame_extraction.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brevant {

struct FramePathSetup {
    // The clocks: the extraction's time limits and the log's on its
    // monotonic clock; a charge's start on the local wall clock of the
    // moment its frame was cut. It must outlive the path.
    TimeSource* time = &eventLoopTime();
    // Its clock is replaced by `time`'s.
    ChargeLogSetup log;
    std::string decimalSeparator = "."; // the readouts'
    int maxPoints = ChargeRecorder::kMaxPoints;
    // Rows a block of each log's pyramid summarises (tests choose few).
    std::uint32_t pyramidBlockRows = kLodDefaultBlockRows;
};

class FramePath {
  public:
    // Decodes kept for frames that wait behind a box; past it the oldest
    // are decoded again when their handler runs. At line rate, 6 s of a box.
    static constexpr std::size_t kKeptDecodes = 4096;

    // `parameters` is the one live set, read at every frame; it must
    // outlive the path.
    FramePath(FramePathSetup setup, const ChargeParameters& parameters);
    ~FramePath();
    FramePath(const FramePath&) = delete;
    FramePath& operator=(const FramePath&) = delete;

    // Told from now on; it must stay until removed (or the path's end).
    void addObserver(BoardObserver& observer);
    void removeObserver(BoardObserver& observer);
    template <typename Tell> void tellObservers(Tell&& tell) const {
        for (BoardObserver* observer : observers_) {
            tell(*observer);
        }
    }

    // Without one, a handler's failure leaves the extraction for whoever
    // feeds it (the serial port, which may hold the frames); with one, it
    // is told here, to the observers too, and the next frame goes on.
    void catchFrameFailures(bool catching) { catching_ = catching; }

    // The parameters were changed: the log notes it, and decodes made with
    // the old ones are not used by the recorder.
    void parametersChanged();
    void disableStatusFrames();

    FrameExtraction& extraction() { return extraction_; }
    ChargeRecorder& recorder() { return recorder_; }
    const ChargeRecorder& recorder() const { return recorder_; }
    ChargeLogger& logger() { return *logger_; }
    const ChargeLogger& logger() const { return *logger_; }

    // Told of every logged charge's rows, pieces of its CSV and gaps as the
    // log is written (charge_row_sink.h); none: nobody. It must outlive the
    // path or be replaced first.
    void setRowSink(ChargeRowSink* sink) { pyramid_->setSink(sink); }

    // For the frame handler that runs now: how long ago its frame was cut
    // (it waited behind a box), 0 when it is handed over as it is cut.
    std::int64_t handedFrameAgeMs() const;

  private:
    class Header;
    struct KeptDecode {
        std::uint64_t number; // the extraction's
        std::uint64_t parametersVersion;
        DecodedStatusFrame frame;
    };

    void onCut(const FrameExtractor& owner, std::span<const std::uint8_t> frame);
    void statusFrameCut(std::span<const std::uint8_t> frame);
    void startFrameCut(std::span<const std::uint8_t> frame);
    void handleStatusFrame(std::span<const std::uint8_t> frame);
    void handleStartFrame(std::span<const std::uint8_t> frame);
    void guarded(const std::function<void()>& handler);

    TimeSource& time_;
    const ChargeParameters& parameters_;
    std::vector<BoardObserver*> observers_;
    std::unique_ptr<Header> header_;
    ChargeRecorder recorder_;
    // Before the logger, which tells it of its logs to its end.
    std::unique_ptr<ChargeLogPyramid> pyramid_;
    std::unique_ptr<ChargeLogger> logger_;
    FrameExtraction extraction_;
    FrameExtractor* statusExtractor_ = nullptr;
    FrameExtractor* startExtractor_ = nullptr;
    bool catching_ = false;
    // The correction the recorder will have when it reaches the frames cut
    // now: set by each StartFrame whose correction can be computed, kept
    // otherwise, as the recorder does.
    double cutCorrection_ = 0.0;
    std::uint64_t parametersVersion_ = 0;
    // StatusFrames handed to the recorder since the StartFrame of its charge.
    std::int64_t recordedRows_ = 0;
    std::deque<KeptDecode> kept_;
};

} // namespace brevant

#include "pipeline/frame_path.h"

#include "charger/frame_fields.h"

#include <algorithm>
#include <cstring>

namespace brevant {
namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// The recorder's header, told to the observers.
class FramePath::Header : public RecorderHeader {
  public:
    explicit Header(const FramePath& path) : path_(path) {}
    void readoutChanged(const HeaderReadout& latest) override {
        path_.tellObservers([&](BoardObserver& o) { o.readoutChanged(latest); });
    }
    void hideWarning() override {
        path_.tellObservers([](BoardObserver& o) { o.warningHidden(); });
    }

  private:
    const FramePath& path_;
};

FramePath::FramePath(FramePathSetup setup, const ChargeParameters& parameters)
    : time_(*setup.time), parameters_(parameters), header_(std::make_unique<Header>(*this)),
      recorder_(
          parameters, *header_,
          [this] { return time_.localWallClockMs(time_.unixMs() - handedFrameAgeMs()); },
          setup.decimalSeparator, setup.maxPoints),
      extraction_([this] { return time_.monotonicMs(); }) {
    recorder_.resetDecimation();
    setup.log.clock = chargeLogClockOn(time_);
    auto tellLogProblem = [this](const std::string& message) {
        tellObservers([&](BoardObserver& o) { o.logProblem(message); });
    };
    // The charts a recording of the log makes are those of a recorder that
    // drew every one of its rows, with the points a chart keeps.
    auto chartsAtEnd = [this](std::int64_t rows) -> std::optional<LodCharts> {
        if (recorder_.maxPoints() != ChargeRecorder::kMaxPoints || recordedRows_ != rows) {
            return std::nullopt;
        }
        return chartsOf(recorder_);
    };
    pyramid_ =
        std::make_unique<ChargeLogPyramid>(tellLogProblem, chartsAtEnd, setup.pyramidBlockRows);
    logger_ = std::make_unique<ChargeLogger>(std::move(setup.log), parameters_, tellLogProblem);
    logger_->setLogFollower(pyramid_.get());
    logger_->setReportedEndObserver(
        [this](const ChargeSidecar& sidecar, const std::optional<ChargeLogPaths>& log) {
            tellObservers([&](BoardObserver& o) { o.chargeReportedEnd(sidecar, log); });
        });
    logger_->setChargeEndObserver(
        [this](const ChargeSidecar& sidecar, const std::optional<ChargeLogPaths>& log) {
            tellObservers([&](BoardObserver& o) { o.chargeEnded(sidecar, log); });
        });
    statusExtractor_ = &extraction_.add(kStatusFrameFormat, [this](auto frame) {
        guarded([&] {
            try {
                handleStatusFrame(frame);
            } catch (...) {
                // Counted whether the failure is caught here or left to the
                // feeder: the charge's summary tells how many frames failed.
                logger_->frameFailed();
                throw;
            }
        });
    });
    startExtractor_ = &extraction_.add(
        kStartFrameFormat, [this](auto frame) { guarded([&] { handleStartFrame(frame); }); });
    extraction_.setCutObserver(
        [this](const FrameExtractor& owner, std::span<const std::uint8_t> frame) {
            onCut(owner, frame);
        });
}

FramePath::~FramePath() {
    // A charge still running ends here, told to the observers still
    // registered, while the recorder and the extraction are still whole.
    logger_.reset();
}

void FramePath::addObserver(BoardObserver& observer) {
    observers_.push_back(&observer);
}

void FramePath::removeObserver(BoardObserver& observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer),
                     observers_.end());
}

void FramePath::parametersChanged() {
    ++parametersVersion_;
    logger_->parametersChanged();
}

void FramePath::disableStatusFrames() {
    extraction_.setEnabled(*statusExtractor_, false);
}

std::int64_t FramePath::handedFrameAgeMs() const {
    const auto cut = extraction_.cutTimeOfHandedFrame();
    return cut ? time_.monotonicMs() - *cut : 0;
}

void FramePath::onCut(const FrameExtractor& owner, std::span<const std::uint8_t> frame) {
    // The extraction's observer must not throw; the log reports its own
    // troubles, and nothing else here raises but memory running out.
    try {
        if (&owner == startExtractor_) {
            startFrameCut(frame);
        } else {
            statusFrameCut(frame);
        }
    } catch (const std::exception& e) {
        tellObservers([&](BoardObserver& o) { o.logProblem(e.what()); });
    }
}

void FramePath::startFrameCut(std::span<const std::uint8_t> frame) {
    if (!startsACharge(frame)) {
        return;
    }
    try {
        cutCorrection_ = startFrameVoltageCorrection(frame, parameters_);
    } catch (...) {
        // The recorder keeps the correction it had; its handler tells why.
    }
    // Frames cut before belong to the charge before.
    logger_->onStartFrame(frame);
    const auto log = logger_->currentLog();
    const ChargeSidecar& sidecar = *logger_->runningSidecar();
    tellObservers([&](BoardObserver& o) { o.chargeStarted(sidecar, log); });
}

void FramePath::statusFrameCut(std::span<const std::uint8_t> frame) {
    if (kept_.size() >= kKeptDecodes) {
        kept_.pop_front();
    }
    kept_.push_back({extraction_.framesCut(), parametersVersion_,
                     decodeStatusFrame(frame, parameters_, cutCorrection_)});
    const DecodedStatusFrame& decoded = kept_.back().frame;
    logger_->onStatusFrame(decoded);
    const ChargeRow* logged = logger_->chargeRunning() ? logger_->latestRow() : nullptr;
    tellObservers([&](BoardObserver& o) { o.statusFrameCut(decoded, logged); });
}

void FramePath::handleStatusFrame(std::span<const std::uint8_t> frame) {
    ++recordedRows_;
    const std::uint64_t number = extraction_.handedFrameNumber();
    // Decodes of frames dropped from the queue (a full queue, a close).
    while (!kept_.empty() && kept_.front().number < number) {
        kept_.pop_front();
    }
    if (!kept_.empty() && kept_.front().number == number) {
        KeptDecode kept = std::move(kept_.front());
        kept_.pop_front();
        if (kept.parametersVersion == parametersVersion_ &&
            sameBits(kept.frame.voltageCorrection(), recorder_.voltageCorrection())) {
            recorder_.onStatusFrame(kept.frame);
            return;
        }
    }
    recorder_.onStatusFrame(frame);
}

void FramePath::handleStartFrame(std::span<const std::uint8_t> frame) {
    if (startsACharge(frame)) {
        recordedRows_ = 0;
    }
    recorder_.onStartFrame(frame);
}

void FramePath::guarded(const std::function<void()>& handler) {
    if (!catching_) {
        handler();
        return;
    }
    try {
        handler();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        tellObservers([&](BoardObserver& o) { o.frameFailed(error); });
    }
}

} // namespace brevant

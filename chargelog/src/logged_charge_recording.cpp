/*
 * Replays a stored charge log through a recorder as if its frames arrived live. The constructor
 * feeds a start frame built from the sidecar, addRow sets the clock and hands over one row's
 * frame, and finish applies the parameter changes left over. The calls must come in that order,
 * with rows by rising test time, since the position in the change list only moves forward. Rows
 * come either from memory or straight from the log file.
 */
#include "chargelog/logged_charge_recording.h"

#include "chargelog/log_reader.h"

#include <algorithm>
#include <span>

namespace brevant {
namespace {

constexpr std::uint32_t kRowsPerStopCheck = 4096;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Asks `stopRequested` every kRowsPerStopCheck calls.
class StopCheck {
  public:
    StopCheck(const std::function<bool()>& stopRequested, const std::filesystem::path& source)
        : stopRequested_(stopRequested), source_(source) {}
    void next() {
        // With an empty function nothing is counted and no stop can happen. Otherwise the 4096th
        // call is the first to ask, so a log of 4095 rows is replayed without asking.
        if (stopRequested_ && ++since_ == kRowsPerStopCheck) {
            since_ = 0;
            if (stopRequested_()) {
                throw ChargeLogReadStopped(source_.string());
            }
        }
    }

  private:
    const std::function<bool()>& stopRequested_;
    const std::filesystem::path& source_;
    std::uint32_t since_ = 0;
};

} // namespace

// The clock callback captures this, so the object must keep its address while the recorder may
// still call it.
LoggedChargeRecording::LoggedChargeRecording(const ChargeSidecar& sidecar,
                                             const std::filesystem::path& source,
                                             std::string decimalSeparator)
    : source_(source), parameters_(sidecar.parameters),
      recorder_(
          parameters_, header_, [this] { return clockMs_; }, std::move(decimalSeparator)),
      changes_(sidecar.parameterChanges), parametersKnown_(sidecar.parametersKnown) {
    // addRow walks the changes once from front to back, so they must be in time order. The stable
    // sort leaves changes of equal time in sidecar order, so the later entry is applied last.
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const auto& a, const auto& b) { return a.testTime < b.testTime; });
    const std::string startFrame = startFrameWith(sidecar.startVoltageCode, sidecarPathOf(source));
    try {
        recorder_.onStartFrame(bytesOf(startFrame));
    } catch (const std::exception&) {
        // A voltage code that did not decode, or a correction that could
        // not be computed: the live program reported it and recorded the
        // charge without a correction.
        startRefused_ = true;
    }
}

void LoggedChargeRecording::addRow(const ChargeRow& row) {
    // A change stamped with exactly the row's time waits: with a change at 10.0, the row at 10.0
    // is recorded before it is applied and a row at 11.0 after it.
    for (; nextChange_ < changes_.size() && changes_[nextChange_].testTime < row.testTime;
         ++nextChange_) {
        applyParameterChange(parameters_, changes_[nextChange_]);
    }
    // Must come before onStatusFrame, because the recorder reads its time from clockMs_ through
    // the callback.
    clockMs_ = loggedMilliseconds(row.testTime, source_);
    // The frame as the link delivered it, its LF and CR around the row's
    // text: a frame cut short by an early CR is as short again.
    frame_.assign(1, '\n');
    frame_ += row.frame;
    frame_ += '\r';
    try {
        recorder_.onStatusFrame(bytesOf(frame_));
    } catch (const std::exception&) {
        ++refusedRows_;
    }
}

// Changes at or after the last row's time reach no frame, but they bring parameters_ to its state
// at the end of the charge.
void LoggedChargeRecording::finish() {
    for (; nextChange_ < changes_.size(); ++nextChange_) {
        applyParameterChange(parameters_, changes_[nextChange_]);
    }
}

std::unique_ptr<LoggedChargeRecording>
recordLoggedCharge(const LoggedCharge& charge, std::string decimalSeparator,
                   const std::function<bool()>& stopRequested) {
    auto recording = std::make_unique<LoggedChargeRecording>(charge.sidecar, charge.csv,
                                                             std::move(decimalSeparator));
    StopCheck stop(stopRequested, charge.csv);
    for (const ChargeRow& row : charge.rows) {
        stop.next();
        recording->addRow(row);
    }
    recording->finish();
    return recording;
}

std::unique_ptr<LoggedChargeRecording>
recordChargeLogFile(const std::filesystem::path& csv, std::string decimalSeparator,
                    const std::function<bool()>& stopRequested, LinkRule links) {
    ChargeLogInput input(csv, links);
    ChargeSidecar sidecar;
    try {
        sidecar = readSidecar(sidecarPathOf(csv));
    } catch (const ChargeLogError& e) {
        throw MissingSidecarError(e.message());
    }
    // The converted time is dropped: only an exception from the conversion has an effect, and it
    // comes before any row is replayed.
    for (const ParameterChange& change : sidecar.parameterChanges) {
        loggedMilliseconds(change.testTime, sidecarPathOf(csv));
    }
    auto recording =
        std::make_unique<LoggedChargeRecording>(sidecar, csv, std::move(decimalSeparator));
    forEachChargeLogRow(input, 0, stopRequested,
                        [&](const ChargeRow& row) { recording->addRow(row); });
    recording->finish();
    return recording;
}

} // namespace brevant

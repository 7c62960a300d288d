#include "chargelog/logged_charge_recording.h"

#include "chargelog/log_reader.h"

#include <algorithm>
#include <span>
#include <vector>

namespace brevant {
namespace {

constexpr std::uint32_t kRowsPerStopCheck = 4096;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

LoggedChargeRecording::LoggedChargeRecording(const LoggedCharge& charge,
                                             std::string decimalSeparator,
                                             const std::function<bool()>& stopRequested)
    : parameters_(charge.sidecar.parameters),
      recorder_(
          parameters_, header_, [this] { return clockMs_; }, std::move(decimalSeparator)) {
    const std::filesystem::path sidecar = sidecarPathOf(charge.csv);
    std::vector<const ParameterChange*> changes;
    for (const ParameterChange& change : charge.sidecar.parameterChanges) {
        changes.push_back(&change);
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto* a, const auto* b) { return a->testTime < b->testTime; });

    clockMs_ = 0;
    try {
        recorder_.onStartFrame(bytesOf(startFrameWith(charge.sidecar.startVoltageCode, sidecar)));
    } catch (const ChargeLogError&) {
        throw;
    } catch (const std::exception&) {
        // A voltage code that did not decode, or a correction that could
        // not be computed: the live program reported it and recorded the
        // charge without a correction.
        startRefused_ = true;
    }
    auto next = changes.begin();
    std::string frame;
    std::uint32_t sinceStopCheck = 0;
    for (const ChargeRow& row : charge.rows) {
        if (stopRequested && ++sinceStopCheck == kRowsPerStopCheck) {
            sinceStopCheck = 0;
            if (stopRequested()) {
                throw ChargeLogReadStopped(charge.csv.string());
            }
        }
        for (; next != changes.end() && (*next)->testTime < row.testTime; ++next) {
            applyParameterChange(parameters_, **next);
        }
        clockMs_ = loggedMilliseconds(row.testTime, charge.csv);
        // The frame as the link delivered it, its LF and CR around the
        // row's text: a frame cut short by an early CR is as short again.
        frame = "\n" + row.frame + "\r";
        try {
            recorder_.onStatusFrame(bytesOf(frame));
        } catch (const std::exception&) {
            ++refusedRows_;
        }
    }
    for (; next != changes.end(); ++next) {
        applyParameterChange(parameters_, **next);
    }
}

std::unique_ptr<LoggedChargeRecording>
recordLoggedCharge(const LoggedCharge& charge, std::string decimalSeparator,
                   const std::function<bool()>& stopRequested) {
    return std::make_unique<LoggedChargeRecording>(charge, std::move(decimalSeparator),
                                                   stopRequested);
}

} // namespace brevant

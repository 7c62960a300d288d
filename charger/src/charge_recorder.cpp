#include "charger/charge_recorder.h"

#include "charger/charger_status.h"
#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "common/checked_math.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>

namespace brevant {
namespace {

constexpr int kMaxPoints = 1000;

RecordedChart makeChart(std::initializer_list<const char*> titles) {
    RecordedChart chart;
    for (const char* title : titles) {
        chart.series.emplace_back(title);
    }
    return chart;
}

// Every field read here lies inside the frame: the handlers drop short
// frames before decoding anything.
std::int32_t field(std::span<const std::uint8_t> frame, int position, int width) {
    // Fields lie in the first bytes, so a frame longer than any int counts as
    // the longest one.
    const auto size = static_cast<std::int32_t>(
        std::min<std::size_t>(frame.size(), std::numeric_limits<std::int32_t>::max()));
    return *decodeHexField(frame.data(), size, position, width);
}

} // namespace

ChargeRecorder::ChargeRecorder(const ChargeParameters& parameters, RecorderHeader& header,
                               WallClock clock, std::string decimalSeparator)
    : parameters_(parameters), header_(header), clock_(std::move(clock)),
      separator_(std::move(decimalSeparator)),
      charts_{makeChart({"Ich", "Iact", "Irap", "Iterm", "Imax"}),
              makeChart({"Vb", "Vact", "Vrs", "Vfull", "Vbmax", "Vre_ch"})} {}

void ChargeRecorder::setChartShownCallback(ChartShownCallback callback) {
    chartShown_ = std::move(callback);
}

void ChargeRecorder::resetDecimation() {
    plotDivider_ = 1;
    frameCounter_ = 0;
}

const RecordedChart& ChargeRecorder::chart(ChartId id) const {
    return charts_[static_cast<std::size_t>(id)];
}

void ChargeRecorder::onStartFrame(std::span<const std::uint8_t> frame) {
    // A frame cut short by an early CR cannot be a charger start: ignore it
    // as a whole rather than restart a recording on noise.
    if (frame.size() < static_cast<std::size_t>(start_frame::kDecodedSize)) {
        return;
    }
    chargerStarted_ = true;
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        charts_[static_cast<std::size_t>(id)].visible = true;
        if (chartShown_) {
            chartShown_(id);
        }
    }
    header_.hideWarning();
    chargeStart_ = clock_();
    for (auto& chart : charts_) {
        for (auto& series : chart.series) {
            series.clear();
        }
    }
    plotDivider_ = 1;
    frameCounter_ = 0;
    voltageCorrection_ =
        startVoltageCorrection(field(frame, start_frame::kVoltageCode, 4), parameters_);
}

void ChargeRecorder::onStatusFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < static_cast<std::size_t>(status_frame::kDecodedSize)) {
        return;
    }
    if (!chargerStarted_) {
        return;
    }
    // Saturates instead of overflowing when every frame fails for weeks.
    if (frameCounter_ < std::numeric_limits<std::int32_t>::max()) {
        ++frameCounter_;
    }
    header_.setStatusText(chargerStateText(field(frame, status_frame::kStateCode, 1)));
    const double t = static_cast<double>(std::llabs(clock_() - chargeStart_)) / 1000.0;
    const std::string errorText = chargerErrorText(field(frame, status_frame::kErrorCode, 1));
    header_.setStatusText(chargerStatusText(header_.statusText(), errorText));

    // At or past the divider, not only at it: a due frame that failed above
    // must not stop plotting for the rest of the recording.
    if (frameCounter_ < plotDivider_) {
        return;
    }
    frameCounter_ = 0;

    const ChargeParameters& p = parameters_;
    auto& current = charts_[static_cast<std::size_t>(ChartId::Current)].series;
    auto& voltage = charts_[static_cast<std::size_t>(ChartId::Voltage)].series;

    // A reference line never plots an infinite or NaN threshold (a hand-edited
    // settings file can hold one); it fails like a conversion, before any
    // series of the chart has taken a point, so the series stay level.
    const CurrentReading reading = convertCurrent(field(frame, status_frame::kCurrentCode, 4), p);
    const double currentLines[] = {checked::finite(p.Iact), checked::finite(p.Irap),
                                   checked::finite(p.Iterm), checked::finite(p.Imax)};
    current[0].append(t, reading.I);
    for (int i = 0; i < 4; ++i) {
        current[i + 1].append(t, currentLines[i]);
    }
    // From here on the frame has added points. Whatever fails below (a bad
    // voltage field, Vref 0 in a hand-edited file: possibly on every frame),
    // the thinning still runs, or each such frame would add a point that is
    // never thinned away. The step's own error is reported all the same,
    // ahead of any refused deletion.
    std::exception_ptr stepFailure;
    try {
        header_.setCurrentReadout(currentReadout(reading, separator_));

        const double Vb = convertBatteryVoltage(field(frame, status_frame::kVoltageCode, 4),
                                                voltageCorrection_, p);
        const double voltageLines[] = {checked::finite(p.Vact), checked::finite(p.Vrs),
                                       checked::finite(p.Vfull), checked::finite(p.Vmax),
                                       checked::finite(p.Vrech)};
        voltage[0].append(t, Vb);
        for (int i = 0; i < 5; ++i) {
            voltage[i + 1].append(t, voltageLines[i]);
        }
        header_.setVoltageReadout(voltageReadout(Vb, separator_));

        const ThermistorReading thermistor =
            convertThermistor(field(frame, status_frame::kThermistorCode, 4), p);
        header_.setThermistorReadout(thermistorReadout(thermistor, separator_));
    } catch (...) {
        stepFailure = std::current_exception();
    }
    try {
        thinWhenFull();
    } catch (...) {
        if (!stepFailure) {
            throw;
        }
    }
    if (stepFailure) {
        std::rethrow_exception(stepFailure);
    }
}

void ChargeRecorder::thinWhenFull() {
    // Only the Iact line's count decides; a series left short by a failed
    // frame is made up by the refused deletion at the next thinning.
    const auto& iactLine = charts_[static_cast<std::size_t>(ChartId::Current)].series[1];
    if (iactLine.count() <= kMaxPoints) {
        return;
    }
    for (int n = kMaxPoints / 2; n >= 1; --n) {
        const int position = 2 * n;
        for (auto& chart : charts_) {
            for (auto& series : chart.series) {
                series.deleteAt(position);
            }
        }
    }
    plotDivider_ = plotDivider_ <= std::numeric_limits<std::int32_t>::max() / 2
                       ? plotDivider_ * 2
                       : std::numeric_limits<std::int32_t>::max();
}

} // namespace brevant

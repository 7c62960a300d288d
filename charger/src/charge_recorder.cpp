#include "charger/charge_recorder.h"

#include "charger/charger_status.h"
#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "common/checked_math.h"

#include <algorithm>
#include <cstdlib>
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

// 1001 points down to 501: the former positions 0, 1, 3, ..., 999 stay.
// Deleting from the back keeps each position the one it was before.
void keepEveryOtherPoint(RecordedSeries& series) {
    for (int position = kMaxPoints; position >= 2; position -= 2) {
        series.deleteAt(position);
    }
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
    // A step can fail on every plotted frame (GainV 0 or a bad voltage field
    // fails Chart_V, Vref 0 the thermistor) after a chart has taken its
    // points; the thinning still has to run, or that chart grows past 1001
    // points. The step's error leaves afterwards, as it came.
    try {
        recordStatusFrame(frame);
    } catch (...) {
        thinFullCharts();
        throw;
    }
    thinFullCharts();
}

void ChargeRecorder::recordStatusFrame(std::span<const std::uint8_t> frame) {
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
    // series of the chart has taken a point, so the series of one chart
    // always hold the same number of points.
    const double I = chargeCurrent(field(frame, status_frame::kCurrentCode, 4), p);
    const double currentLines[] = {checked::finite(p.Iact), checked::finite(p.Irap),
                                   checked::finite(p.Iterm), checked::finite(p.Imax)};
    current[0].append(t, I);
    for (int i = 0; i < 4; ++i) {
        current[i + 1].append(t, currentLines[i]);
    }
    // Ur only serves the readout: its overflow must not keep I off the chart.
    header_.setCurrentReadout(currentReadout({I, senseVoltage(I, p)}, separator_));

    const double Vb =
        convertBatteryVoltage(field(frame, status_frame::kVoltageCode, 4), voltageCorrection_, p);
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
}

void ChargeRecorder::thinFullCharts() {
    // Each chart goes by its own count: one left short by a failed frame
    // thins when it reaches 1001 points itself, so no deletion is ever made
    // at a position a series does not hold.
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        auto& series = charts_[static_cast<std::size_t>(id)].series;
        if (series.front().count() <= kMaxPoints) {
            continue;
        }
        for (auto& one : series) {
            keepEveryOtherPoint(one);
        }
        // The plotting rate follows the current chart alone.
        if (id == ChartId::Current) {
            plotDivider_ = plotDivider_ <= std::numeric_limits<std::int32_t>::max() / 2
                               ? plotDivider_ * 2
                               : std::numeric_limits<std::int32_t>::max();
        }
    }
}

} // namespace brevant

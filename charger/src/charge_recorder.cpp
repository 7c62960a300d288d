#include "charger/charge_recorder.h"

#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "common/checked_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace brevant {
namespace {

RecordedChart makeChart(std::initializer_list<const char*> titles) {
    RecordedChart chart;
    for (const char* title : titles) {
        chart.series.emplace_back(title);
    }
    return chart;
}

// A reference line's value. The check is inline since it runs nine times per
// plotted frame and nearly always passes; a value that fails goes through
// the checked call for its error.
double lineValue(double threshold) {
    return std::isfinite(threshold) ? threshold : checked::finite(threshold);
}

// One point at `t` in each series of a chart, in series order.
void plot(std::vector<RecordedSeries>& series, double t, std::span<const double> ys) {
    for (std::size_t i = 0; i < series.size(); ++i) {
        series[i].append(t, ys[i]);
    }
}

} // namespace

ChargeRecorder::ChargeRecorder(const ChargeParameters& parameters, RecorderHeader& header,
                               WallClock clock, std::string decimalSeparator, int maxPoints)
    : parameters_(parameters), header_(header), clock_(std::move(clock)), maxPoints_(maxPoints),
      readout_(std::move(decimalSeparator)), charts_{makeChart(
                                                         {"Ich", "Iact", "Irap", "Iterm", "Imax"}),
                                                     makeChart({"Vb", "Vact", "Vrs", "Vfull",
                                                                "Vbmax", "Vre_ch"})} {
    // Thinning keeps the former positions 0, 1, 3, ...: an even limit.
    if (maxPoints < 2 || maxPoints % 2 != 0) {
        throw std::invalid_argument("a series keeps an even number of points, at least 2");
    }
}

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
    if (!startsACharge(frame)) {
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
    voltageCorrection_ = startFrameVoltageCorrection(frame, parameters_);
}

void ChargeRecorder::onStatusFrame(std::span<const std::uint8_t> frame) {
    // A frame the recorder drops is not worth its decode.
    if (frame.size() < static_cast<std::size_t>(status_frame::kDecodedSize) || !chargerStarted_) {
        return;
    }
    onStatusFrame(decodeStatusFrame(frame, parameters_, voltageCorrection_));
}

void ChargeRecorder::onStatusFrame(const DecodedStatusFrame& frame) {
    if (!frame.holdsEveryField() || !chargerStarted_) {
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
        header_.readoutChanged(readout_);
        throw;
    }
    thinFullCharts();
    header_.readoutChanged(readout_);
}

void ChargeRecorder::recordStatusFrame(const DecodedStatusFrame& frame) {
    // Saturates instead of overflowing when every frame fails for weeks.
    if (frameCounter_ < std::numeric_limits<std::int32_t>::max()) {
        ++frameCounter_;
    }
    readout_.setState(frame.state());
    readout_.setError(frame.errorCode());

    // At or past the divider, not only at it: a due frame that failed above
    // must not stop plotting for the rest of the recording.
    if (frameCounter_ < plotDivider_) {
        return;
    }
    frameCounter_ = 0;
    // Only a plotted frame needs the time: the clock is read once per point.
    const double t = static_cast<double>(std::llabs(clock_() - chargeStart_)) / 1000.0;

    const ChargeParameters& p = parameters_;
    auto& current = charts_[static_cast<std::size_t>(ChartId::Current)].series;
    auto& voltage = charts_[static_cast<std::size_t>(ChartId::Voltage)].series;

    // A reference line never plots an infinite or NaN threshold (a hand-edited
    // settings file can hold one); it fails like a conversion, before any
    // series of the chart has taken a point, so the series of one chart
    // always hold the same number of points.
    const double I = frame.current();
    const double currentYs[] = {I, lineValue(p.Iact), lineValue(p.Irap), lineValue(p.Iterm),
                                lineValue(p.Imax)};
    plot(current, t, currentYs);
    // Ur only serves the readout: its overflow must not keep I off the chart.
    readout_.setCurrent({I, frame.senseVoltage()});

    const double Vb = frame.batteryVoltage();
    const double voltageYs[] = {Vb,
                                lineValue(p.Vact),
                                lineValue(p.Vrs),
                                lineValue(p.Vfull),
                                lineValue(p.Vmax),
                                lineValue(p.Vrech)};
    plot(voltage, t, voltageYs);
    readout_.setBatteryVoltage(Vb);

    readout_.setThermistor(frame.thermistor());
}

void ChargeRecorder::thinFullCharts() {
    // Each chart goes by its own count: one left short by a failed frame
    // thins when it reaches 1001 points itself, so no deletion is ever made
    // at a position a series does not hold.
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        auto& series = charts_[static_cast<std::size_t>(id)].series;
        if (series.front().count() <= maxPoints_) {
            continue;
        }
        // 1001 points down to 501: the former positions 0, 1, 3, ..., 999
        // stay.
        for (auto& one : series) {
            one.deleteEveryOtherDownFrom(maxPoints_);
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

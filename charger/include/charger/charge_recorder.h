#pragma once
// The charge recorder: reacts to StartFrames and StatusFrames, keeps the state
// of the charge being recorded, feeds the eleven series and keeps the figures
// of the main window's header.

#include "charger/charge_parameters.h"
#include "charger/decoded_status_frame.h"
#include "charger/header_readout.h"
#include "charger/recorded_series.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace brevant {

// The header the recorder reports to (the main window implements it; tests
// and the replay tool keep plain strings).
class RecorderHeader {
  public:
    virtual ~RecorderHeader() = default;
    // After every StatusFrame of a recording, failed or not. `latest` is the
    // recorder's own and lives as long as it; its texts are made on request,
    // so a view that draws a few times a second asks when it draws.
    virtual void readoutChanged(const HeaderReadout& latest) = 0;
    // A charge has started: the notice that none has goes.
    virtual void hideWarning() = 0;
};

// The charge current and the battery voltage.
enum class ChartId { Current = 0, Voltage = 1 };

// One chart's recorded series, in index order, and whether it is shown.
struct RecordedChart {
    std::vector<RecordedSeries> series;
    bool visible = false;
};

// Local wall-clock time in milliseconds (any fixed epoch).
using WallClock = std::function<std::int64_t()>;

// Called when a chart is made visible, so a view can show its widget.
using ChartShownCallback = std::function<void(ChartId)>;

class ChargeRecorder {
  public:
    // `parameters` is the one parameter set, read at every frame (never
    // copied); `decimalSeparator` is the user's, for the readouts.
    // A chart thins when its series reach `maxPoints` + 1 points. The
    // program keeps 1000; tests and fuzzers choose fewer (an even number, at
    // least 2) to see many thinnings within a few frames.
    static constexpr int kMaxPoints = 1000;
    ChargeRecorder(const ChargeParameters& parameters, RecorderHeader& header, WallClock clock,
                   std::string decimalSeparator, int maxPoints = kMaxPoints);

    void setChartShownCallback(ChartShownCallback callback);

    // Once, when the main window is first shown.
    void resetDecimation();

    // A StartFrame / a StatusFrame, exactly as delivered. Errors propagate as
    // exceptions; the steps taken before the failing one stay in effect, and
    // a StatusFrame thins any chart that has grown past 1000 points before
    // its error leaves.
    void onStartFrame(std::span<const std::uint8_t> frame);
    void onStatusFrame(std::span<const std::uint8_t> frame);
    // The same StatusFrame decoded already, with the present parameters and
    // this recorder's voltageCorrection(): the same steps, partial effects
    // and errors, each error raised at its step.
    void onStatusFrame(const DecodedStatusFrame& frame);

    const RecordedChart& chart(ChartId id) const;

    // Recording state, for views, tests and the replay tool.
    bool chargeStarted() const { return chargerStarted_; }
    std::int64_t chargeStartTime() const { return chargeStart_; }
    std::int32_t plotDivider() const { return plotDivider_; }
    std::int32_t frameCounter() const { return frameCounter_; }
    int maxPoints() const { return maxPoints_; }
    double voltageCorrection() const { return voltageCorrection_; }
    const HeaderReadout& headerReadout() const { return readout_; }

  private:
    void recordStatusFrame(const DecodedStatusFrame& frame);
    void thinFullCharts();

    const ChargeParameters& parameters_;
    RecorderHeader& header_;
    WallClock clock_;
    int maxPoints_;
    HeaderReadout readout_;
    ChartShownCallback chartShown_;
    std::array<RecordedChart, 2> charts_;
    bool chargerStarted_ = false;
    std::int64_t chargeStart_ = 0;
    std::int32_t plotDivider_ = 1;
    std::int32_t frameCounter_ = 0;
    double voltageCorrection_ = 0.0;
};

} // namespace brevant

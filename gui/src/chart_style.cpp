/*
 * Supplies the fixed titles, axis labels, colours and units of the two charts. ChartView and
 * crosshairReading match these series to the recorded ones by position, so their order here must
 * be that of the recorded chart.
 */
#include "gui/chart_style.h"

namespace brevant {
namespace {

const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kAqua(0, 255, 255);
const QColor kFuchsia(255, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kOlive(128, 128, 64); // colour code 4227200, red byte lowest

} // namespace

// With nullopt for the range, the y axis is scaled to the points.
ChartStyle currentChartStyle() {
    return {"Charge Current",
            "t,s",
            "I,A",
            std::nullopt,
            30,
            {{"Ich", kBlue, false},
             {"Iact", kGreen, true},
             {"Irap", kAqua, true},
             {"Iterm", kFuchsia, true},
             {"Imax", kRed, true}},
            "A"};
}

// The y axis returns to 0 to 5 whenever the automatic ranges are applied, whatever the points are.
ChartStyle voltageChartStyle() {
    return {"Battery Voltage",
            "t,s",
            "U, V",
            std::make_pair(0.0, 5.0),
            16,
            {{"Vb", kBlue, false},
             {"Vact", kGreen, true},
             {"Vrs", kGreen, true},
             {"Vfull", kLime, true},
             {"Vbmax", kRed, true},
             {"Vre_ch", kOlive, true}},
            "V"};
}

} // namespace brevant

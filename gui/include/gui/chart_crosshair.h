#pragma once
// The cross-hair over a chart: a vertical and a horizontal line through the
// mouse and a small label with the time and the reading of every series
// there. It lives on a layer of its own, buffered while shown, so following the mouse
// repaints that layer alone, never the series beneath it.

#include "charger/charge_recorder.h"
#include "gui/chart_style.h"

#include <QPointF>
#include <QString>
#include <optional>
#include <qcustomplot.h>
#include <string_view>

namespace brevant {

// The label's text at `seconds`: the time, then one line per series that has
// a reading there, titled as in the legend, in the chart's unit.
QString crosshairReading(const ChartStyle& style, const RecordedChart& chart, double seconds,
                         std::string_view decimalSeparator);

class ChartCrosshair {
  public:
    ChartCrosshair(QCustomPlot& plot, const ChartStyle& style);

    // Puts the cross-hair at `pixel` (widget coordinates) and repaints its
    // layer; outside the plot area it hides instead.
    void moveTo(QPointF pixel, const RecordedChart* chart);
    void hide();

    // Reads the chart again at the same pixel after its points or axes
    // changed. Paints nothing: the caller's replot does.
    void follow(const RecordedChart* chart);

    bool isVisible() const { return pixel_.has_value(); }
    QString text() const;

  private:
    void place(QPointF pixel, const RecordedChart* chart);
    void setItemsVisible(bool visible);

    QCustomPlot& plot_;
    const ChartStyle& style_;
    QCPLayer* layer_;
    QCPItemStraightLine* vertical_;
    QCPItemStraightLine* horizontal_;
    QCPItemText* label_;
    std::optional<QPointF> pixel_;
};

} // namespace brevant

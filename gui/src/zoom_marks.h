#pragma once
// What a chart lays over its plot besides its series: a faint band over
// each gap of the charge (the line closed, the device away), so that a
// straight stretch of line is never mistaken for frames that said so, and a
// small note saying what a zoomed view draws when it is not every frame.

#include "charger/charge_row.h"

#include <QString>
#include <qcustomplot.h>
#include <vector>

namespace brevant {

class GapBands {
  public:
    // On a layer of their own under the series.
    explicit GapBands(QCustomPlot& plot);
    // Replaces the bands; paints nothing (the caller's replot does).
    void show(const std::vector<ChargeGap>& gaps);
    const std::vector<ChargeGap>& gaps() const { return gaps_; }

  private:
    QCustomPlot& plot_;
    std::vector<QCPItemRect*> bands_;
    std::vector<ChargeGap> gaps_;
};

class PlotNote {
  public:
    explicit PlotNote(QCustomPlot& plot);
    // Empty: none.
    void show(const QString& text);
    QString text() const;

  private:
    QCPItemText* label_;
};

} // namespace brevant

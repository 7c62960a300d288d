#pragma once
// One figure of a cell's trend: a point per charge against its start, a
// faint line through the completed ones, flagged points red and charges
// that did not complete hollow. A point's tool tip names its charge; a
// click on it asks for the charge.

#include "gui/trend_points.h"

#include <QPoint>
#include <QString>
#include <optional>
#include <qcustomplot.h>

namespace brevant {

class TrendChart : public QCustomPlot {
    Q_OBJECT
  public:
    // How near the pointer must be to a point to name or open it, in pixels.
    static constexpr double kPickRadius = 6;

    explicit TrendChart(QWidget* parent = nullptr);

    void setSeries(TrendSeries series);
    const TrendSeries& series() const { return series_; }

    // Where the point is drawn, as of the last replot.
    QPoint pixelOf(std::size_t point) const;
    std::optional<std::size_t> pointAt(QPoint pixel) const;

  signals:
    void pointClicked(const QString& log);

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void applyRanges();

    TrendSeries series_;
    QCPGraph* line_;
    // Filled or hollow, plain or flagged.
    QCPGraph* filled_;
    QCPGraph* filledFlagged_;
    QCPGraph* hollow_;
    QCPGraph* hollowFlagged_;
    std::optional<std::size_t> pressed_;
};

} // namespace brevant

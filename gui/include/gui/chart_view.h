#pragma once
// A chart widget that displays one recorded chart. The recording stays the
// single source of truth: the view copies the series into the plot on a timer,
// only when they changed, so a charge at full line rate costs at most one
// repaint per tick however many frames arrive.

#include "charger/charge_recorder.h"
#include "gui/chart_crosshair.h"
#include "gui/chart_style.h"

#include <QTimer>
#include <cstdint>
#include <qcustomplot.h>
#include <vector>

namespace brevant {

class ChartPaper;

class ChartView : public QCustomPlot {
    Q_OBJECT
  public:
    // Five repaints a second: a chart of a charge that lasts hours gains
    // nothing from more (the header shows the latest readings ten times a
    // second), and each repaint of both charts is most of what the program
    // costs at line rate and goes to the X server.
    static constexpr int kRefreshIntervalMs = 200;

    ChartView(const ChartStyle& style, QWidget* parent = nullptr);

    // The chart to display; it must outlive the view (or be detached with nullptr).
    void setSource(const RecordedChart* chart);

    // Copies changed series into the plot and queues one repaint; returns
    // whether anything changed. Runs on the timer; tests call it directly.
    bool refresh();

    // The user zoomed or panned: new points no longer move the view.
    bool userViewActive() const { return userView_; }
    void resetView();

    int refreshCount() const { return refreshes_; }

    // A past charge's measured line laid under the chart's own, faint grey,
    // from a copy of its points: out of the legend, the cross-hair's reading
    // and the exported data, and untouched by refreshes and thinning of the
    // source. A new one replaces it.
    void setComparison(const RecordedSeries& series);
    void clearComparison();
    // Null while there is none.
    const QCPGraph* comparisonGraph() const { return comparison_; }

    // Follows the mouse over the plot area; gone when the mouse leaves.
    const ChartCrosshair& crosshair() const { return crosshair_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void applyAutomaticRanges();

    ChartStyle style_;
    ChartPaper* paper_; // owned by the plot, as all its layerables
    ChartCrosshair crosshair_;
    const RecordedChart* source_ = nullptr;
    QCPGraph* comparison_ = nullptr;
    std::vector<std::uint64_t> shownRevisions_;
    QTimer refreshTimer_;
    bool userView_ = false;
    bool panning_ = false;
    QPointF panStart_;
    int refreshes_ = 0;
};

} // namespace brevant

#pragma once
// A chart widget that displays one recorded chart. The recording stays the
// single source of truth: the view copies the series into the plot on a timer,
// only when they changed, so a charge at full line rate costs at most one
// repaint per tick however many frames arrive.
//
// Zoomed or panned by the user, and given the charge's rows (a pyramid, or
// the running charge's), the measured line is drawn from every frame of the
// visible stretch instead (zoom/zoom_line.h) and the reference lines from
// the parameters and their changes; unzoomed it is the recorder's as ever.
// Either way a faint band marks each gap of the charge.

#include "charger/charge_recorder.h"
#include "gui/chart_crosshair.h"
#include "gui/chart_style.h"
#include "gui/zoom_references.h"
#include "lod/lod_source.h"

#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcustomplot.h>
#include <vector>

namespace brevant {

class ChartPaper;
class GapBands;
class PlotNote;
class ZoomQueries;
struct ZoomAnswer;

// What an export of a zoomed chart reads: the stretch in view of the rows
// the chart draws from.
struct ZoomedStretch {
    std::shared_ptr<const LodSource> source;
    LodChannel channel = LodChannel::Current;
    ZoomReferences references;
    double from = 0, to = 0;
    std::uint32_t pixelColumns = 1; // the plot's width
};

class ChartView : public QCustomPlot {
    Q_OBJECT
  public:
    // Five repaints a second: a chart of a charge that lasts hours gains
    // nothing from more (the header shows the latest readings ten times a
    // second), and each repaint of both charts is most of what the program
    // costs at line rate and goes to the X server.
    static constexpr int kRefreshIntervalMs = 200;

    ChartView(const ChartStyle& style, QWidget* parent = nullptr);
    ~ChartView() override;

    // The chart to display; it must outlive the view (or be detached with nullptr).
    void setSource(const RecordedChart* chart);

    // Copies changed series into the plot and queues one repaint; returns
    // whether anything changed. Runs on the timer; tests call it directly.
    bool refresh();

    // The user zoomed or panned: new points no longer move the view.
    bool userViewActive() const { return userView_; }
    void resetView();

    // Where a zoomed view reads every frame of the charge the chart shows;
    // null: nowhere, and a zoomed view shows the recorder's points and says
    // why (setZoomAbsentNote). `references` are the charge's parameters and
    // their changes. A source that cannot answer (its CSV changed) leaves
    // the recorder's points with a note saying so. Set again with each
    // recording shown.
    void setZoomSource(std::shared_ptr<const LodSource> source, ZoomReferences references = {});
    // Why there is no source, as the note ends: "logging is off" unless told.
    void setZoomAbsentNote(const QString& why);
    // A change of the running charge's parameters, for its reference lines.
    void addParameterChange(const ParameterChange& change);
    // The gaps banded while there is no source to tell them (the running
    // charge with logging off, a past one without its pyramid).
    void setGaps(std::vector<ChargeGap> gaps);
    const std::vector<ChargeGap>& bandedGaps() const;

    // The view draws the source's frames now (zoomed, the answer in).
    bool drawsEveryFrame() const { return zoomDrawn_; }
    // The note in the plot; empty: none.
    QString zoomNote() const;
    // Zoomed with a source: what an export of the view reads.
    std::optional<ZoomedStretch> zoomedStretch() const;

  signals:
    // A zoomed view's answer came in and was drawn, or fell back.
    void zoomDrawn();

  public:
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
    // The series the plot draws now, which the cross-hair reads.
    const RecordedChart* drawnChart() const;
    void copyRecorderPoints();
    // Zoom, pan and reset end here: asks for the frames in view, or goes
    // back to the recorder's points.
    void followUserView();
    void askZoom();
    void zoomAnswered(ZoomAnswer answer);
    void fallBackToRecorder(const QString& note);
    void showBands();
    void followSourceGaps();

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

    std::unique_ptr<GapBands> bands_;
    std::unique_ptr<PlotNote> note_;
    std::unique_ptr<ZoomQueries> queries_;
    std::shared_ptr<const LodSource> zoomSource_;
    ZoomReferences references_;
    LodChannel channel_;
    QString absentNote_;
    std::vector<ChargeGap> givenGaps_;
    std::vector<ChargeGap> sourceGaps_;
    std::uint64_t questions_ = 0;
    bool zoomDrawn_ = false;
    double drawnUpTo_ = 0;    // the source's last time when it answered
    RecordedChart zoomChart_; // what a zoomed view draws, for the cross-hair
    QTimer zoomTimer_;        // one question for all the range changes of an event
};

} // namespace brevant

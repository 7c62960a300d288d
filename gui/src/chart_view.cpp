#include "gui/chart_view.h"

#include "chart_paper.h"
#include "chart_text_cache.h"
#include "gui/drawn_points.h"
#include "zoom_marks.h"
#include "zoom_queries.h"

#include <algorithm>

namespace brevant {
namespace {

QPen seriesPen(const SeriesStyle& style) {
    QPen pen(style.colour);
    pen.setWidth(1);
    pen.setCosmetic(true);
    if (style.dotted) {
        // Every other pixel along the line, like a cosmetic dotted GDI pen;
        // Qt's own DotLine leaves two-pixel gaps. The pattern counts in pen
        // widths, and a picture's scalable pen is one picture pixel wide, so
        // there too it is one pixel on, one off.
        pen.setDashPattern({1.0, 1.0});
        // On the screen a cosmetic pen's dash is its pixels whatever the cap,
        // but an SVG or PDF puts the cap on both ends of every dash: square
        // caps half a pixel long would close each one-pixel gap and draw the
        // line solid over the measured line where it runs along a threshold.
        pen.setCapStyle(Qt::FlatCap);
    }
    return pen;
}

// The channel of the chart's measured line, its first series.
LodChannel measuredChannelOf(const ChartStyle& style) {
    return !style.series.empty() && style.series.front().title == QStringLiteral("Vb")
               ? LodChannel::Voltage
               : LodChannel::Current;
}

RecordedChart emptyChartOf(const ChartStyle& style) {
    RecordedChart chart;
    for (const SeriesStyle& series : style.series) {
        chart.series.emplace_back(series.title.toStdString());
    }
    return chart;
}

void copyDrawnPoints(const RecordedSeries& series, QCPGraph& graph) {
    const DrawnPoints drawn = drawnPoints(series.xs(), series.ys());
    graph.setData(drawn.keys, drawn.values, true);
}

} // namespace

ChartView::ChartView(const ChartStyle& style, QWidget* parent)
    : QCustomPlot(parent), style_(style), paper_(new ChartPaper(*this, Qt::white)),
      crosshair_(*this, style_), bands_(std::make_unique<GapBands>(*this)),
      note_(std::make_unique<PlotNote>(*this)),
      queries_(std::make_unique<ZoomQueries>([this](ZoomAnswer a) { zoomAnswered(std::move(a)); })),
      channel_(measuredChannelOf(style_)), absentNote_(QStringLiteral("logging is off")),
      zoomChart_(emptyChartOf(style_)) {
    // The paper is the background; the widget fills nothing itself.
    setBackground(Qt::NoBrush);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One-pixel dotted pens only look right without antialiasing.
    setNotAntialiasedElements(QCP::aeAll);
    setNoAntialiasingOnDrag(true);

    plotLayout()->insertRow(0);
    auto* title = new CachedTitle(this, style_.title, paper_->colour());
    title->setTextColor(Qt::blue);
    plotLayout()->addElement(0, 0, title);

    xAxis->setLabel(style_.xTitle);
    yAxis->setLabel(style_.yTitle);
    // Steps of 1, 2, 2.5 or 5 times a power of ten (0.05 A, 0.1 A, 0.25 A),
    // which this strategy guarantees; the other one would rather give 0.15 A
    // or 0.3 A to get closer to the tick count.
    xAxis->ticker()->setTickStepStrategy(QCPAxisTicker::tssReadability);
    yAxis->ticker()->setTickStepStrategy(QCPAxisTicker::tssReadability);
    // Without it the cross-hair would only move while a button is held.
    setMouseTracking(true);

    // Legend items are added by hand, as ones that keep their text; the
    // comparison line is never added at all.
    setAutoAddPlottableToLegend(false);
    for (const auto& series : style_.series) {
        QCPGraph* graph = addGraph();
        graph->setName(series.title);
        graph->setPen(seriesPen(series));
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle::ssNone);
        graph->setAntialiased(false);
        legend->addItem(new CachedLegendItem(legend, graph));
    }

    // The legend lies below the plot and lists every series with a sample of
    // its own pen, whether or not it has points yet.
    legend->setVisible(true);
    axisRect()->insetLayout()->take(legend);
    plotLayout()->addElement(2, 0, legend);
    plotLayout()->setRowStretchFactor(2, 0.001);
    plotLayout()->setMargins(QMargins(0, 0, 0, 3)); // keep the legend's frame off the edge
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(3);
    legend->setBrush(Qt::white);
    legend->setBorderPen(QPen(QColor(192, 192, 192)));
    legend->setIconSize(style_.legendSampleWidth, 10);
    legend->setMargins(QMargins(4, 2, 4, 2));
    // The legend is written in the chart's font (the window's), as the axes
    // are; QCustomPlot would give it the application's default.
    legend->setFont(font());
    legend->setSelectedFont(font());
    // QCustomPlot clips every element one pixel above its rect, so an item's
    // bottom row is never drawn: without a spare row below the text the
    // underscore of "Vre_ch" and the tails of g, j, p, q and y are lost.
    for (int i = 0; i < legend->itemCount(); ++i) {
        legend->item(i)->setMargins(QMargins(0, 0, 0, 1));
    }

    setInteractions(QCP::iRangeZoom);
    // The wheel zooms time, so that a spike stays in view however far in;
    // Ctrl+wheel zooms the values. A dragged rectangle zooms into both.
    axisRect()->setRangeZoom(Qt::Horizontal);
    setSelectionRectMode(QCP::srmZoom);
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this] {
        userView_ = true;
        followUserView();
    });
    // QCustomPlot's overlay, where the zoom rectangle is drawn, is buffered
    // only while a rectangle is dragged, for the reason the cross-hair's is.
    QCPLayer* overlay = layer(QStringLiteral("overlay"));
    overlay->setMode(QCPLayer::lmLogical);
    connect(selectionRect(), &QCPSelectionRect::started, this,
            [overlay] { overlay->setMode(QCPLayer::lmBuffered); });
    const auto dropOverlayBuffer = [this, overlay] {
        overlay->setMode(QCPLayer::lmLogical);
        replot(QCustomPlot::rpQueuedReplot);
    };
    connect(selectionRect(), &QCPSelectionRect::accepted, this, dropOverlayBuffer);
    connect(selectionRect(), &QCPSelectionRect::canceled, this, dropOverlayBuffer);
    // Zoom, pan, reset and new points all move the time under a still mouse;
    // each of them queues the replot that draws the label anew.
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        crosshair_.follow(drawnChart());
        if (userView_) {
            followUserView();
        }
    });
    zoomTimer_.setSingleShot(true);
    zoomTimer_.setInterval(0);
    connect(&zoomTimer_, &QTimer::timeout, this, &ChartView::askZoom);

    // Every layer lies in the first buffer unless the cross-hair or a zoom
    // rectangle is shown; the paper goes under them all.
    const auto paperBuffer = QSharedPointer<QCPAbstractPaintBuffer>(
        new PaperBuffer(viewport().size(), bufferDevicePixelRatio(), paper_->colour()));
    if (mPaintBuffers.isEmpty()) {
        mPaintBuffers.append(paperBuffer);
    } else {
        mPaintBuffers.first() = paperBuffer;
    }

    applyAutomaticRanges();
    refreshTimer_.setInterval(kRefreshIntervalMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &ChartView::refresh);
}

// The queries' thread ends before the view it answers goes.
ChartView::~ChartView() {
    queries_.reset();
}

// A hidden chart (before the first StartFrame) has nothing to draw; its timer
// would only wake the program five times a second while it waits.
void ChartView::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    refresh();
    refreshTimer_.start();
}

void ChartView::hideEvent(QHideEvent* event) {
    refreshTimer_.stop();
    crosshair_.hide();
    QCustomPlot::hideEvent(event);
}

// The first buffer holds the paper and everything on it, so it is copied, not
// blended (and, being opaque in the screen's format, copied without
// conversion); the buffers of the cross-hair and the zoom rectangle, present
// only while they are shown, are blended over it.
void ChartView::paintEvent(QPaintEvent* event) {
    const bool firstBufferReady = !mPaintBuffers.isEmpty() &&
                                  !mPaintBuffers.first()->invalidated() &&
                                  qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF()) &&
                                  mPaintBuffers.first()->size() == viewport().size();
    if (!firstBufferReady) {
        // Nothing drawn for this size yet: the paper alone, then QCustomPlot's
        // own way, which also notices a changed device pixel ratio.
        QPainter(this).fillRect(rect(), paper_->colour());
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive()) {
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    mPaintBuffers.first()->draw(&painter);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (qsizetype i = 1; i < mPaintBuffers.size(); ++i) {
        mPaintBuffers.at(i)->draw(&painter);
    }
}

void ChartView::setSource(const RecordedChart* chart) {
    source_ = chart;
    // Frames drawn of another recording's charge are not this one's.
    ++questions_;
    zoomDrawn_ = false;
    shownRevisions_.assign(style_.series.size(), ~std::uint64_t{0});
    refresh();
}

bool ChartView::refresh() {
    if (source_ == nullptr) {
        return false;
    }
    bool changed = false;
    const size_t count = std::min(source_->series.size(), static_cast<size_t>(graphCount()));
    for (size_t i = 0; i < count; ++i) {
        const RecordedSeries& series = source_->series[i];
        if (shownRevisions_[i] == series.revision()) {
            continue;
        }
        shownRevisions_[i] = series.revision();
        changed = true;
        if (!zoomDrawn_) {
            copyDrawnPoints(series, *graph(static_cast<int>(i)));
        }
    }
    if (!changed) {
        return false;
    }
    if (!userView_) {
        applyAutomaticRanges();
        // A running charge's gaps come as it goes; banded unzoomed too.
        followSourceGaps();
    }
    // The running charge's newest frames, when the view reaches them.
    if (zoomDrawn_ && xAxis->range().upper > drawnUpTo_) {
        followUserView();
    }
    crosshair_.follow(drawnChart());
    ++refreshes_;
    replot(QCustomPlot::rpQueuedReplot);
    return true;
}

void ChartView::setComparison(const RecordedSeries& series) {
    if (comparison_ == nullptr) {
        // Below the chart's own series, so a line of the live charge is
        // never hidden under the old one.
        addLayer(QStringLiteral("comparison"), layer(QStringLiteral("main")), limBelow);
        // Never added to the legend at all (plottables are not added by
        // themselves here): taken out again, it would leave an empty cell in
        // the legend's grid.
        comparison_ = new QCPGraph(xAxis, yAxis);
        comparison_->setLayer(QStringLiteral("comparison"));
        QPen pen(QColor(170, 170, 170));
        pen.setCosmetic(true);
        comparison_->setPen(pen);
        comparison_->setLineStyle(QCPGraph::lsLine);
        comparison_->setScatterStyle(QCPScatterStyle::ssNone);
        comparison_->setAntialiased(false);
        comparison_->setSelectable(QCP::stNone);
    }
    // Copied whole: set once, not at every refresh, and a measured line has
    // few runs to spare.
    QVector<double> keys(series.xs().begin(), series.xs().end());
    QVector<double> values(series.ys().begin(), series.ys().end());
    comparison_->setData(keys, values, true);
    if (!userView_) {
        applyAutomaticRanges();
    }
    replot(QCustomPlot::rpQueuedReplot);
}

void ChartView::clearComparison() {
    if (comparison_ == nullptr) {
        return;
    }
    removeGraph(comparison_);
    comparison_ = nullptr;
    if (!userView_) {
        applyAutomaticRanges();
    }
    replot(QCustomPlot::rpQueuedReplot);
}

void ChartView::applyAutomaticRanges() {
    bool anyPoint = false;
    for (int i = 0; i < graphCount(); ++i) {
        anyPoint = anyPoint || !graph(i)->data()->isEmpty();
    }
    if (anyPoint) {
        rescaleAxes();
    } else {
        xAxis->setRange(0, 1);
        yAxis->setRange(0, 1);
    }
    if (style_.fixedYRange) {
        yAxis->setRange(style_.fixedYRange->first, style_.fixedYRange->second);
    }
}

void ChartView::resetView() {
    userView_ = false;
    zoomTimer_.stop();
    ++questions_; // an answer still on its way is for a view that is gone
    if (zoomDrawn_) {
        zoomDrawn_ = false;
        copyRecorderPoints();
    }
    note_->show({});
    showBands();
    applyAutomaticRanges();
    replot(QCustomPlot::rpQueuedReplot);
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        panning_ = true;
        panStart_ = event->position();
        event->accept();
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    if (panning_) {
        const QPointF now = event->position();
        const double dx = xAxis->pixelToCoord(panStart_.x()) - xAxis->pixelToCoord(now.x());
        const double dy = yAxis->pixelToCoord(panStart_.y()) - yAxis->pixelToCoord(now.y());
        xAxis->moveRange(dx);
        yAxis->moveRange(dy);
        panStart_ = now;
        userView_ = true;
        followUserView();
        replot(QCustomPlot::rpQueuedReplot);
        event->accept();
    } else {
        QCustomPlot::mouseMoveEvent(event);
    }
    crosshair_.moveTo(event->position(), drawnChart());
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (panning_ && event->button() == Qt::RightButton) {
        panning_ = false;
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        resetView();
        event->accept();
        return;
    }
    QCustomPlot::mouseDoubleClickEvent(event);
}

void ChartView::wheelEvent(QWheelEvent* event) {
    userView_ = true;
    axisRect()->setRangeZoom((event->modifiers() & Qt::ControlModifier) != 0 ? Qt::Vertical
                                                                             : Qt::Horizontal);
    QCustomPlot::wheelEvent(event);
    followUserView();
}

void ChartView::leaveEvent(QEvent* event) {
    crosshair_.hide();
    QCustomPlot::leaveEvent(event);
}

} // namespace brevant

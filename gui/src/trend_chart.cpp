/*
 * Draws a series of points over time and finds the point under the pointer. setSeries stores the
 * series, deals its points out to four point graphs and a line, then sets the ranges and replots.
 * Tool tips and clicks do not ask the graphs: pointAt measures distances over the stored series,
 * so an index means the same point in pixelOf, the tips and the clicks. The right-hand percent
 * axis has no data of its own and follows the left axis through a signal.
 */
#include "trend_chart.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

namespace brevant {
namespace {

const QColor kPointColour(0, 0, 255);
const QColor kFlaggedColour(220, 0, 0);
const QColor kLineColour(160, 160, 200);

constexpr double kDay = 24 * 3600;

// The plot owns the graph. A hollow point is filled with white rather than left open, so the line
// beneath does not show through it.
QCPGraph* pointGraph(QCustomPlot& plot, const QColor& colour, bool filled, double size) {
    QCPGraph* graph = plot.addGraph();
    graph->setLineStyle(QCPGraph::lsNone);
    QCPScatterStyle style(filled ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssCircle, size);
    style.setPen(QPen(colour, 1.5));
    style.setBrush(filled ? QBrush(colour) : QBrush(Qt::white));
    graph->setScatterStyle(style);
    graph->setPen(QPen(colour));
    return graph;
}

// A range around [low, high] with a margin, never empty.
QCPRange paddedRange(double low, double high, double least) {
    // With low equal to high the margin is least alone, so least must be above zero for the range
    // to have a width.
    const double margin = std::max((high - low) * 0.08, least);
    return {low - margin, high + margin};
}

} // namespace

TrendChart::TrendChart(QWidget* parent) : QCustomPlot(parent) {
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat("yyyy-MM-dd");
    ticker->setTickCount(5);
    xAxis->setTicker(ticker);
    // Added first, since QCustomPlot draws later graphs of a layer over earlier ones.
    line_ = addGraph();
    line_->setPen(QPen(kLineColour, 1));
    // Hollow under filled, plain under flagged: a flag is never hidden.
    hollow_ = pointGraph(*this, kPointColour, false, 7);
    filled_ = pointGraph(*this, kPointColour, true, 6);
    hollowFlagged_ = pointGraph(*this, kFlaggedColour, false, 9);
    filledFlagged_ = pointGraph(*this, kFlaggedColour, true, 8);
    yAxis2->setTicker(QSharedPointer<QCPAxisTicker>::create());
    // The factor is read from series_ at each change of range. At 0.05 % per mAh, a left axis from
    // 880 to 1020 puts 44 to 51 on the right.
    connect(yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
                if (series_.percentPerUnit) {
                    yAxis2->setRange(range.lower * *series_.percentPerUnit,
                                     range.upper * *series_.percentPerUnit);
                }
            });
    setMinimumSize(240, 160);
}

void TrendChart::setSeries(TrendSeries series) {
    // Stored before applyRanges runs, as both that method and the percent axis's handler read
    // series_.
    series_ = std::move(series);
    QVector<double> lineX;
    QVector<double> lineY;
    struct Points {
        QVector<double> x;
        QVector<double> y;
    } filled, filledFlagged, hollow, hollowFlagged;
    for (const TrendPoint& point : series_.points) {
        Points& into = point.completed ? (point.flagged ? filledFlagged : filled)
                                       : (point.flagged ? hollowFlagged : hollow);
        into.x << point.startUnixS;
        into.y << point.value;
        // A charge that did not complete is left out of the line, which then joins its completed
        // neighbours directly.
        if (point.completed) {
            lineX << point.startUnixS;
            lineY << point.value;
        }
    }
    // The last argument promises keys in rising order, so the points must come sorted by start
    // time; QCustomPlot does not sort them then and its searches by key rely on it.
    line_->setData(lineX, lineY, true);
    filled_->setData(filled.x, filled.y, true);
    filledFlagged_->setData(filledFlagged.x, filledFlagged.y, true);
    hollow_->setData(hollow.x, hollow.y, true);
    hollowFlagged_->setData(hollowFlagged.x, hollowFlagged.y, true);
    yAxis->setLabel(QString::fromStdString(series_.axisTitle));
    yAxis2->setVisible(series_.percentPerUnit.has_value());
    yAxis2->setTickLabels(series_.percentPerUnit.has_value());
    yAxis2->setLabel(series_.percentPerUnit ? "%" : "");
    applyRanges();
    replot();
}

void TrendChart::applyRanges() {
    // Without points the extremes below would keep their starting values and give a range turned
    // inside out.
    if (series_.points.empty()) {
        xAxis->setRange(0, kDay);
        yAxis->setRange(0, 1);
        return;
    }
    double xLow = std::numeric_limits<double>::max();
    double xHigh = std::numeric_limits<double>::lowest();
    double yLow = xLow;
    double yHigh = xHigh;
    for (const TrendPoint& point : series_.points) {
        xLow = std::min(xLow, point.startUnixS);
        xHigh = std::max(xHigh, point.startUnixS);
        yLow = std::min(yLow, point.value);
        yHigh = std::max(yHigh, point.value);
    }
    // A morning's charges spread over the chart with their times, not
    // squeezed into a point of a day-wide axis.
    const bool withinDays = xHigh - xLow < 3 * kDay;
    // A single charge gets 300 s on each side, a ten-minute axis. Two charges two hours apart get
    // 8 % of 7200 s, which is 576 s. From three days on, the margin is at least half a day.
    xAxis->setRange(paddedRange(xLow, xHigh, withinDays ? 300 : kDay / 2));
    if (auto ticker = xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>()) {
        ticker->setDateTimeFormat(withinDays ? "MM-dd hh:mm" : "yyyy-MM-dd");
        ticker->setTickCount(withinDays ? 4 : 5);
    }
    // Values from 900 to 1000 have a spread margin of 8 but a least margin of 20, so the axis runs
    // from 880 to 1020. The 1e-3 keeps the range open when all values are zero.
    yAxis->setRange(paddedRange(yLow, yHigh, std::max(std::abs(yHigh) * 0.02, 1e-3)));
}

// An index past the end throws std::out_of_range.
QPoint TrendChart::pixelOf(std::size_t point) const {
    const TrendPoint& p = series_.points.at(point);
    return QPointF(xAxis->coordToPixel(p.startUnixS), yAxis->coordToPixel(p.value)).toPoint();
}

std::optional<std::size_t> TrendChart::pointAt(QPoint pixel) const {
    std::optional<std::size_t> nearest;
    // Squared, to match the squared distances below: 3 by 5 pixels off gives 34 and is within 36,
    // 5 by 5 gives 50 and is not.
    double best = kPickRadius * kPickRadius;
    for (std::size_t i = 0; i < series_.points.size(); ++i) {
        const QPointF at(xAxis->coordToPixel(series_.points[i].startUnixS),
                         yAxis->coordToPixel(series_.points[i].value));
        const QPointF d = at - QPointF(pixel);
        const double distance = d.x() * d.x() + d.y() * d.y();
        // The later of two points on one another: the one drawn on top.
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

bool TrendChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<std::size_t> point = pointAt(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               QString::fromStdString(series_.points[*point].toolTip), this);
        } else {
            // Away from the points, the tip of the point just left must go.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QCustomPlot::event(event);
}

// A press of another button, or beside the points, empties pressed_, so the release after it opens
// nothing.
void TrendChart::mousePressEvent(QMouseEvent* event) {
    pressed_ =
        event->button() == Qt::LeftButton ? pointAt(event->position().toPoint()) : std::nullopt;
    QCustomPlot::mousePressEvent(event);
}

// pressed_ has to be tested for itself: two misses are both empty and would compare equal.
void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
    QCustomPlot::mouseReleaseEvent(event);
    // Pressed and released on the same point.
    if (event->button() == Qt::LeftButton && pressed_ &&
        pointAt(event->position().toPoint()) == pressed_) {
        // Taken out and cleared before the signal, so a slot that calls back into the chart finds
        // no press pending.
        const std::size_t point = *pressed_;
        pressed_.reset();
        emit pointClicked(QString::fromStdString(series_.points[point].log.string()));
    }
}

} // namespace brevant

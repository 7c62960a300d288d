#include "gui/chart_crosshair.h"

#include "common/numeric_text.h"
#include "common/user_locale.h"
#include "gui/series_reading.h"

#include <algorithm>
#include <cmath>

namespace brevant {
namespace {

// Tenths of a second are finer than any plotted frame spacing a user can
// point at, and the readings resolve one milliampere or millivolt.
constexpr int kTimeDecimals = 1;
constexpr int kReadingDecimals = 3;
// The label keeps this far from the mouse, so the pointer never hides it.
constexpr double kLabelOffset = 12.0;

QString decimal(double value, int decimals, std::string_view separator) {
    return QString::fromStdString(formatNumericText(value, decimals, separator));
}

QCPItemStraightLine* crosshairLine(QCustomPlot& plot, QCPLayer* layer) {
    auto* line = new QCPItemStraightLine(&plot);
    line->setLayer(layer);
    QPen pen(QColor(128, 128, 128));
    pen.setCosmetic(true);
    line->setPen(pen);
    line->setSelectable(false);
    line->point1->setType(QCPItemPosition::ptAbsolute);
    line->point2->setType(QCPItemPosition::ptAbsolute);
    return line;
}

} // namespace

QString crosshairReading(const ChartStyle& style, const RecordedChart& chart, double seconds,
                         std::string_view decimalSeparator) {
    QString text =
        QStringLiteral("t = %1 s").arg(decimal(seconds, kTimeDecimals, decimalSeparator));
    const size_t count = std::min(style.series.size(), chart.series.size());
    for (size_t i = 0; i < count; ++i) {
        const std::optional<double> value = seriesValueAt(chart.series[i], seconds);
        // A break in a zoomed line (a gap) reads as no value.
        if (value && !std::isnan(*value)) {
            text += QStringLiteral("\n%1: %2 %3")
                        .arg(style.series[i].title,
                             decimal(*value, kReadingDecimals, decimalSeparator), style.unit);
        }
    }
    return text;
}

ChartCrosshair::ChartCrosshair(QCustomPlot& plot, const ChartStyle& style)
    : plot_(plot), style_(style) {
    // Above the legend, below QCustomPlot's own overlay with the zoom rectangle.
    plot_.addLayer(QStringLiteral("crosshair"), plot_.layer(QStringLiteral("legend")),
                   QCustomPlot::limAbove);
    layer_ = plot_.layer(QStringLiteral("crosshair"));

    vertical_ = crosshairLine(plot_, layer_);
    horizontal_ = crosshairLine(plot_, layer_);

    label_ = new QCPItemText(&plot_);
    label_->setLayer(layer_);
    label_->setSelectable(false);
    // Near the right or bottom edge the label would be cut off by the plot area.
    label_->setClipToAxisRect(false);
    label_->position->setType(QCPItemPosition::ptAbsolute);
    label_->setTextAlignment(Qt::AlignLeft);
    label_->setFont(plot_.font());
    label_->setColor(Qt::black);
    label_->setBrush(QColor(255, 255, 255, 230));
    label_->setPen(QPen(QColor(160, 160, 160)));
    label_->setPadding(QMargins(4, 2, 4, 2));
    setItemsVisible(false);
}

void ChartCrosshair::setItemsVisible(bool visible) {
    // Every buffered layer is cleared and composed onto the window at each
    // replot, shown or empty; an empty one would double what each refresh
    // costs while a charge runs. Changing the mode makes the next
    // replot a full one, which rearranges the buffers.
    layer_->setMode(visible ? QCPLayer::lmBuffered : QCPLayer::lmLogical);
    vertical_->setVisible(visible);
    horizontal_->setVisible(visible);
    label_->setVisible(visible);
}

void ChartCrosshair::moveTo(QPointF pixel, const RecordedChart* chart) {
    if (!plot_.axisRect()->rect().contains(pixel.toPoint())) {
        hide();
        return;
    }
    place(pixel, chart);
    layer_->replot();
}

void ChartCrosshair::hide() {
    if (!pixel_) {
        return;
    }
    pixel_.reset();
    setItemsVisible(false);
    layer_->replot();
}

void ChartCrosshair::follow(const RecordedChart* chart) {
    if (pixel_) {
        place(*pixel_, chart);
    }
}

QString ChartCrosshair::text() const {
    return isVisible() ? label_->text() : QString();
}

void ChartCrosshair::place(QPointF pixel, const RecordedChart* chart) {
    pixel_ = pixel;
    vertical_->point1->setCoords(pixel.x(), 0);
    vertical_->point2->setCoords(pixel.x(), 1);
    horizontal_->point1->setCoords(0, pixel.y());
    horizontal_->point2->setCoords(1, pixel.y());

    const double seconds = plot_.xAxis->pixelToCoord(pixel.x());
    static const RecordedChart nothingRecorded;
    label_->setText(crosshairReading(style_, chart != nullptr ? *chart : nothingRecorded, seconds,
                                     userDecimalSeparator()));

    // The label goes to whichever side of the mouse has more room, so it
    // stays inside the plot area without measuring its text.
    const QRect area = plot_.axisRect()->rect();
    const bool leftHalf = pixel.x() < area.center().x();
    const bool upperHalf = pixel.y() < area.center().y();
    label_->setPositionAlignment((leftHalf ? Qt::AlignLeft : Qt::AlignRight) |
                                 (upperHalf ? Qt::AlignTop : Qt::AlignBottom));
    label_->position->setCoords(pixel.x() + (leftHalf ? kLabelOffset : -kLabelOffset),
                                pixel.y() + (upperHalf ? kLabelOffset : -kLabelOffset));
    setItemsVisible(true);
}

} // namespace brevant

#include "chart_paper.h"

namespace brevant {
namespace {

QCPLayer* paperLayer(QCustomPlot& plot) {
    const QString name = QStringLiteral("paper");
    if (plot.layer(name) == nullptr) {
        plot.addLayer(name, plot.layer(0), QCustomPlot::limBelow);
    }
    return plot.layer(name);
}

} // namespace

ChartPaper::ChartPaper(QCustomPlot& plot, const QColor& colour)
    : QCPLayerable(&plot, paperLayer(plot)->name()), colour_(colour) {}

void ChartPaper::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    painter->setAntialiasing(false);
}

// A layer clips each of its elements one pixel above the element's own clip
// rectangle; without the extra row the sheet would leave the bottom row of
// the plot unpainted.
QRect ChartPaper::clipRect() const {
    return mParentPlot->viewport().adjusted(0, 0, 0, 1);
}

void ChartPaper::draw(QCPPainter* painter) {
    painter->fillRect(mParentPlot->viewport(), colour_);
}

PaperBuffer::PaperBuffer(const QSize& size, double devicePixelRatio, const QColor& paper)
    : QCPPaintBufferPixmap(size, devicePixelRatio), paper_(paper) {}

void PaperBuffer::clear(const QColor& colour) {
    QCPPaintBufferPixmap::clear(colour.alpha() == 0 ? paper_ : colour);
}

} // namespace brevant

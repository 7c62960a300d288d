/*
 * Draws shaded bands and a small text note over a chart's plot as QCustomPlot items. The plot owns
 * each item once it is constructed, so the pointers kept here are borrowed and the plot must
 * outlive any use of them. Nothing here replots; a change appears at the caller's next replot.
 */
#include "zoom_marks.h"

namespace brevant {

GapBands::GapBands(QCustomPlot& plot) : plot_(plot) {
    plot_.addLayer(QStringLiteral("gaps"), plot_.layer(QStringLiteral("main")),
                   QCustomPlot::limBelow);
}

void GapBands::show(const std::vector<ChargeGap>& gaps) {
    // Unchanged gaps keep their items, so repeated calls with the same list cost a comparison and
    // no rebuilding.
    auto sameGaps = [&] {
        if (gaps.size() != gaps_.size()) {
            return false;
        }
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            if (gaps[i].start != gaps_[i].start || gaps[i].end != gaps_[i].end) {
                return false;
            }
        }
        return true;
    };
    if (sameGaps()) {
        return;
    }
    gaps_ = gaps;
    for (QCPItemRect* band : bands_) {
        // removeItem() also deletes the item, so bands_ holds dangling pointers until the clear
        // below.
        plot_.removeItem(band);
    }
    bands_.clear();
    for (const ChargeGap& gap : gaps_) {
        auto* band = new QCPItemRect(&plot_);
        band->setLayer(QStringLiteral("gaps"));
        band->setSelectable(false);
        band->setPen(Qt::NoPen);
        band->setBrush(QColor(160, 160, 160, 48));
        // From the gap's start to its end, over the plot's whole height
        // whatever its range.
        for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
            corner->setTypeX(QCPItemPosition::ptPlotCoords);
            corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        // In axis rect ratios 0 is the top edge and 1 the bottom, so zooming the value axis leaves
        // the bands at full height.
        band->topLeft->setCoords(gap.start, 0);
        band->bottomRight->setCoords(gap.end, 1);
        bands_.push_back(band);
    }
}

PlotNote::PlotNote(QCustomPlot& plot) : label_(new QCPItemText(&plot)) {
    label_->setLayer(QStringLiteral("legend"));
    label_->setSelectable(false);
    label_->position->setType(QCPItemPosition::ptAxisRectRatio);
    label_->position->setCoords(0.01, 0.01);
    label_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextAlignment(Qt::AlignLeft);
    label_->setFont(plot.font());
    label_->setColor(QColor(96, 96, 96));
    label_->setBrush(QColor(255, 255, 255, 200));
    label_->setPadding(QMargins(3, 1, 3, 1));
    label_->setVisible(false);
}

void PlotNote::show(const QString& text) {
    label_->setText(text);
    label_->setVisible(!text.isEmpty());
}

QString PlotNote::text() const {
    return label_->visible() ? label_->text() : QString();
}

} // namespace brevant

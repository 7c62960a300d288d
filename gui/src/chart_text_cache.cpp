#include "chart_text_cache.h"

namespace brevant {

CachedTitle::CachedTitle(QCustomPlot* plot, const QString& text, const QColor& ground)
    : QCPTextElement(plot, text), ground_(ground) {}

QSize CachedTitle::textSize() const {
    const Key key{mText, mFont, mTextColor, mTextFlags};
    if (!measured_ || !(measured_->first == key)) {
        const QSize size =
            QFontMetrics(mFont).boundingRect(0, 0, 0, 0, Qt::TextDontClip, mText).size();
        measured_.emplace(key, size);
    }
    return measured_->second;
}

// The same sizes QCustomPlot gives a text element, from the measured text.
QSize CachedTitle::minimumOuterSizeHint() const {
    return textSize().grownBy(
        QMargins(mMargins.left(), mMargins.top(), mMargins.right(), mMargins.bottom()));
}

QSize CachedTitle::maximumOuterSizeHint() const {
    return {QWIDGETSIZE_MAX, textSize().height() + mMargins.top() + mMargins.bottom()};
}

void CachedTitle::draw(QCPPainter* painter) {
    // The title's own cell: its clip is the whole plot, and a picture of that
    // would paint the paper over the grid drawn before it. The layout gives
    // the cell at least the text's size, so nothing drawn falls outside.
    picture_.draw(painter, mOuterRect, ground_,
                  Key{mText, mSelected ? mSelectedFont : mFont,
                      mSelected ? mSelectedTextColor : mTextColor, mTextFlags},
                  [this](QCPPainter* direct) { QCPTextElement::draw(direct); });
}

CachedLegendItem::CachedLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable)
    : QCPPlottableLegendItem(legend, plottable) {}

CachedLegendItem::Key CachedLegendItem::key() const {
    const QCPAbstractPlottable* plottable = mPlottable;
    return {plottable != nullptr ? plottable->name() : QString(),
            getFont(),
            getTextColor(),
            plottable != nullptr ? plottable->pen() : QPen(),
            plottable != nullptr ? plottable->brush() : QBrush(),
            mParentLegend->iconSize(),
            mParentLegend->iconTextPadding(),
            mMargins};
}

QSize CachedLegendItem::minimumOuterSizeHint() const {
    Key now = key();
    if (!measured_ || !(measured_->first == now)) {
        measured_.emplace(std::move(now), QCPPlottableLegendItem::minimumOuterSizeHint());
    }
    return measured_->second;
}

void CachedLegendItem::draw(QCPPainter* painter) {
    const QBrush ground = mSelected ? mParentLegend->selectedBrush() : mParentLegend->brush();
    const QColor groundColour =
        ground.style() == Qt::SolidPattern ? ground.color() : QColor(Qt::transparent);
    // A layer clips its elements one pixel above their own rectangle.
    picture_.draw(painter, clipRect().translated(0, -1), groundColour, key(),
                  [this](QCPPainter* direct) { QCPPlottableLegendItem::draw(direct); });
}

} // namespace brevant

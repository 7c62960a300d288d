#include "middle_elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>

namespace brevant {

namespace {
// The markup is laid out by a text document, which may round a glyph's
// advance the other way than the font metrics do.
constexpr int kRoundingRoom = 2;
} // namespace

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setWordWrap(false);
}

void MiddleElidedLabel::setContent(const QString& plain, const QString& before,
                                   const QString& after, const QString& tip) {
    plain_ = plain;
    before_ = before;
    after_ = after;
    tip_ = tip;
    updateGeometry();
    fit();
}

QString MiddleElidedLabel::wholeMarkup() const {
    return before_ + plain_.toHtmlEscaped() + after_;
}

QSize MiddleElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int textWidth =
        plain_.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(plain_) + kRoundingRoom;
    return {textWidth + margins.left() + margins.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void MiddleElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // The first resize comes before the label is visible.
    fit();
}

void MiddleElidedLabel::fit() {
    // Before the label is first laid out its width means nothing; it shows
    // the whole text until then.
    QString shown = plain_;
    if (isVisible()) {
        const int room = contentsRect().width() - 2 * margin() - kRoundingRoom;
        const QFontMetrics metrics(font());
        if (metrics.horizontalAdvance(plain_) > room) {
            shown = metrics.elidedText(plain_, Qt::ElideMiddle, std::max(room, 0));
        }
    }
    const QString markup = before_ + shown.toHtmlEscaped() + after_;
    if (text() != markup) {
        setText(markup);
    }
    QString tip = tip_;
    if (shown != plain_) {
        tip = tip_.isEmpty() || tip_ == plain_ ? plain_ : plain_ + "\n" + tip_;
    }
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

} // namespace brevant

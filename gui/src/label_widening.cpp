#include "label_widening.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace brevant {

namespace {
// Room left between the text and the label's ends, so that no glyph touches them.
constexpr int kEndRoom = 3;
} // namespace

void widenAboutCentre(QLabel& label, const QStringList& texts) {
    const QFontMetrics metrics(label.font());
    int needed = 0;
    for (const QString& text : texts) {
        needed = std::max(needed, metrics.horizontalAdvance(text) + 2 * kEndRoom);
    }
    const QRect given = label.geometry();
    // The same number of pixels on each side keeps the centre where it was.
    int perSide = std::max(0, (needed - given.width() + 1) / 2);
    if (const QWidget* parent = label.parentWidget()) {
        perSide = std::min({perSide, given.left(), parent->width() - 1 - given.right()});
    }
    label.setGeometry(given.adjusted(-perSide, 0, perSide, 0));
}

} // namespace brevant

/*
 * Shows one of two texts over the same strip of the header: the live cell, or a past charge beside
 * a button that leads back. The two setters only store their string and call update(), which works
 * out texts, tooltips and visibility from both stored strings, so they may be called in any order.
 */
#include "header_note.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace brevant {

namespace {

constexpr int kButtonWidth = 90;

} // namespace

HeaderNote::HeaderNote(QWidget* headerPanel) : QWidget(headerPanel) {
    setObjectName("headerNote");
    setGeometry(kLeft, kTop, kWidth, kHeight);
    cellLabel = new QLabel(this);
    cellLabel->setObjectName("cellLabel");
    cellLabel->setTextFormat(Qt::PlainText);
    cellLabel->setGeometry(0, 0, kWidth, kHeight);
    cellLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pastChargeLabel = new QLabel(this);
    pastChargeLabel->setObjectName("pastChargeLabel");
    pastChargeLabel->setTextFormat(Qt::PlainText);
    // Leaves the button its room: 434 - 90 - 6 = 338 pixels, so the text ends 6 pixels before the
    // button, which starts at 344.
    pastChargeLabel->setGeometry(0, 0, kWidth - kButtonWidth - 6, kHeight);
    pastChargeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    backToLiveButton = new QPushButton("Back to live", this);
    backToLiveButton->setObjectName("backToLiveButton");
    backToLiveButton->setGeometry(kWidth - kButtonWidth, 1, kButtonWidth, kHeight - 2);
    backToLiveButton->setFocusPolicy(Qt::NoFocus);
    connect(backToLiveButton, &QPushButton::clicked, this, &HeaderNote::backToLiveClicked);
    // Both strings are still empty here, so this hides all three children.
    update();
}

void HeaderNote::showCell(const QString& text) {
    cell_ = text;
    update();
}

void HeaderNote::showPastCharge(const QString& text) {
    pastCharge_ = text;
    update();
}

void HeaderNote::update() {
    // A past charge's notice takes the place of the live charge's cell: the
    // charts are not the live charge's then.
    const bool past = !pastCharge_.isEmpty();
    const auto elided = [](const QLabel* label, const QString& text) {
        return label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width());
    };
    // Elides from the stored text, not from what the label shows, and the tooltip keeps the whole
    // text.
    cellLabel->setText(elided(cellLabel, cell_));
    cellLabel->setToolTip(cell_);
    cellLabel->setVisible(!past && !cell_.isEmpty());
    pastChargeLabel->setText(elided(pastChargeLabel, pastCharge_));
    pastChargeLabel->setToolTip(pastCharge_);
    pastChargeLabel->setVisible(past);
    backToLiveButton->setVisible(past);
}

} // namespace brevant

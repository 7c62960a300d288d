// The settings dialog's warning marks: what the typed values will do, told
// beside the edits without refusing anything.

#include "charger/parameter_warnings.h"
#include "common/errors.h"
#include "gui/numeric_edit.h"
#include "gui/settings_dialog.h"

#include <QAction>
#include <QStringList>
#include <QStyle>

namespace brevant {

void SettingsDialog::refreshWarningMarks() {
    // The values as typed, not as held: the user mends them before OK.
    ChargeParameters typed = parameters();
    for (const ParameterInfo& info : kChargeParameterTable) {
        if (unshown_[indexOf(info)]) {
            continue; // OK keeps the held value
        }
        try {
            setParameterValue(typed, info, typedValue(info));
        } catch (const BrevantError&) {
            // A text that is no number has its own report as the edit is
            // left; the held value stands for it here.
        }
    }
    std::array<QStringList, kChargeParameterTable.size()> texts;
    for (const ParameterWarning& warning : parameterWarnings(typed)) {
        texts[indexOf(*findParameter(warning.parameter))].append(
            QString::fromStdString(warning.text));
    }
    for (std::size_t index = 0; index < texts.size(); ++index) {
        showWarningMark(index, texts[index].join('\n'));
    }
}

void SettingsDialog::showWarningMark(std::size_t index, const QString& text) {
    NumericEdit* numeric = edits_[index];
    QAction*& mark = warningMarks_[index];
    const bool shown = mark != nullptr && numeric->actions().contains(mark);
    if (text.isEmpty()) {
        if (shown) {
            numeric->removeAction(mark);
            numeric->setToolTip(QString());
            numeric->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        return;
    }
    if (mark == nullptr) {
        mark = new QAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QString(), numeric);
        mark->setObjectName(numeric->objectName() + "_warning");
    }
    // On the icon and on the whole edit, whichever the pointer rests on.
    mark->setToolTip(text);
    numeric->setToolTip(text);
    if (!shown) {
        numeric->addAction(mark, QLineEdit::TrailingPosition);
    }
    // The icon takes nearly half the edit. A number too long for the rest
    // shows its leading digits, which carry its size, rather than its last
    // decimals, as "2.50" for 12.50 would mislead. The edit the user is in
    // keeps its caret and selection.
    numeric->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (!numeric->hasFocus()) {
        numeric->setCursorPosition(0);
    }
}

} // namespace brevant

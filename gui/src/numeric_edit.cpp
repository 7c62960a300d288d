/*
 * A line edit for decimal numbers with an optional exponent. keyPressEvent() sends each printable
 * character to the handler for its kind, which inserts it, overwrites, moves the caret or refuses
 * with a beep. What is typed may be incomplete for a while, so the text is parsed and written back
 * in its normal form only when the focus moves on.
 */
#include "gui/numeric_edit.h"

#include "common/errors.h"
#include "common/numeric_text.h"
#include "common/user_locale.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>

namespace brevant {

namespace {

std::string groupSeparator() {
    return QLocale::system().groupSeparator().toStdString();
}

} // namespace

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setText("0");
}

void NumericEdit::showText(const std::string& text) {
    const QString newText = QString::fromStdString(text);
    // setText() moves the caret to the end and clears the undo history even for the same text, so
    // an equal text is left alone.
    if (this->text() != newText) {
        setText(newText);
    }
}

void NumericEdit::setAsFloat(double value) {
    showText(formatNumericText(value, decimals_, userDecimalSeparator()));
}

void NumericEdit::setAsInteger(std::int64_t value) {
    // Exact for whole numbers up to 2^53 in size, the limit of a double.
    setAsFloat(static_cast<double>(value));
}

double NumericEdit::asFloat() const {
    return numericTextAsFloat(text().toStdString(), userDecimalSeparator(), groupSeparator());
}

std::int32_t NumericEdit::asInteger() const {
    return numericTextAsInteger(text().toStdString(), userDecimalSeparator(), groupSeparator());
}

void NumericEdit::refuse() {
    QApplication::beep();
    emit refused();
}

void NumericEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (shortcut || typed.isEmpty() || !typed.front().isPrint()) {
        // Navigation, deletion, clipboard, and Enter, Esc and Tab for the dialog.
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Accepted even if refused below, so that the character does not travel on to the parent
    // widget.
    event->accept();
    const QChar c = typed.front();
    // isDigit() is also true for the digits of other scripts; the limit of 128 leaves 0 to 9.
    if (c.isDigit() && c.unicode() < 128) {
        typeDigit(c);
    } else if (c == u'-') {
        toggleSign();
    } else if (typed == QString::fromStdString(userDecimalSeparator())) {
        typeSeparator();
    } else if (c == u'e' || c == u'E') {
        typeExponent();
    } else {
        refuse();
    }
}

// Digits within the fraction are overwritten, elsewhere inserted. With two decimals and "1.25",
// the fraction spans positions 2 to 4: a 7 typed at 2 gives "1.75" with the caret at 3, while at 4
// it is refused because the fraction is full. In "1.2" at position 3 there is still room, so it is
// inserted.
void NumericEdit::typeDigit(QChar digit) {
    if (hasSelectedText()) {
        del();
    }
    QString t = text();
    const int caret = cursorPosition();
    const int separator = t.indexOf(QString::fromStdString(userDecimalSeparator()));
    const int exponent = t.indexOf(u'E');
    const int fractionStart =
        separator < 0 ? -1 : separator + static_cast<int>(userDecimalSeparator().empty() ? 0 : 1);
    const int fractionEnd = exponent < 0 ? static_cast<int>(t.size()) : exponent;
    if (separator >= 0 && caret >= fractionStart && caret <= fractionEnd) {
        if (caret < fractionEnd) {
            t[caret] = digit;
            replaceTypedText(t, caret + 1);
        } else if (fractionEnd - fractionStart < decimals_) {
            insert(QString(digit));
        } else {
            refuse();
        }
        return;
    }
    insert(QString(digit));
}

void NumericEdit::toggleSign() {
    // The number's sign, also with the caret in the exponent; the caret stays
    // among the same digits.
    QString t = text();
    int caret = cursorPosition();
    if (t.startsWith(u'-')) {
        t.remove(0, 1);
        // The limit of 0 is for a caret that stood before the minus sign.
        caret = std::max(0, caret - 1);
    } else {
        t.insert(0, u'-');
        ++caret;
    }
    replaceTypedText(t, caret);
}

void NumericEdit::replaceTypedText(const QString& text, int caret) {
    setText(text);
    // Follows setText(), which leaves the caret at the end, and precedes the signal, so receivers
    // find the caret in place.
    setCursorPosition(caret);
    // setText() counts as a change by the program; this one was typed.
    emit textEdited(text);
}

void NumericEdit::typeSeparator() {
    if (decimals_ <= 0) {
        refuse();
        return;
    }
    const QString separator = QString::fromStdString(userDecimalSeparator());
    const int existing = text().indexOf(separator);
    // Typing the separator again only steps over it: in "1.25" the caret goes to 2, ready to
    // overwrite the fraction.
    if (existing >= 0) {
        deselect();
        setCursorPosition(existing + static_cast<int>(separator.size()));
        return;
    }
    const int exponent = text().indexOf(u'E');
    // An exponent is a whole number, so no separator may follow the E.
    if (exponent >= 0 && cursorPosition() > exponent) {
        refuse();
        return;
    }
    insert(separator);
}

void NumericEdit::typeExponent() {
    // A second E is allowed only if the selection holds the present one, as insert() replaces the
    // selection.
    if (text().contains(u'E') && !selectedText().contains(u'E')) {
        refuse();
        return;
    }
    insert(QStringLiteral("E"));
}

void NumericEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Only a move to another control of the window counts as leaving the
    // edit; switching to another window or closing this one does not.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        return;
    }
    // Parsing comes first, so if it throws, the text stays as typed. Without an eventBoundary that
    // error is dropped here and left() is still emitted.
    auto reformat = [this] { setAsFloat(asFloat()); };
    if (eventBoundary) {
        eventBoundary(reformat);
    } else {
        try {
            reformat();
        } catch (const BrevantError&) {
        }
    }
    emit left();
}

} // namespace brevant

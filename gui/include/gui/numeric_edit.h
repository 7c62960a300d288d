#pragma once
// A single-line edit that holds one number with a fixed count of decimals,
// shown in plain fixed point with the separator of the user's locale.
//
// Typing: digits; the minus key toggles the number's sign wherever the caret
// stands, in the exponent too (so a typed exponent has no sign); the decimal
// separator moves the caret behind the existing one (edits with decimals
// only); E starts the exponent. In the fraction a digit overwrites the one
// behind the caret, and no more digits than the decimals fit. Anything else
// printable is refused with a beep. Every change typed signals textEdited().
// Leaving the edit formats its text anew from its value.

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <string>

namespace brevant {

class NumericEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit NumericEdit(QWidget* parent = nullptr);

    int decimals() const { return decimals_; }
    void setDecimals(int decimals) { decimals_ = decimals; }

    // Shows the value rounded to the decimals, halves away from zero; an
    // infinity as "INF" or "-INF", a NaN as "NAN" (asFloat() reads them back).
    void setAsFloat(double value);
    void setAsInteger(std::int64_t value);
    // The text as a number; raises EConvertError for a text that is none
    // (and, as integer, for one outside the signed 32-bit range).
    double asFloat() const;
    std::int32_t asInteger() const;

    // Where the error of a text that does not read as a number goes when the
    // edit loses the focus (this runs inside Qt's event loop, which no
    // exception may cross). Unset, the error is dropped and the text stays.
    std::function<void(const std::function<void()>&)> eventBoundary;

  signals:
    // A key was refused (the beep).
    void refused();
    // The user moved on to another control; the text has been formatted
    // anew from its value (or its conversion error reported) by then.
    void left();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void showText(const std::string& text);
    void refuse();
    void typeDigit(QChar digit);
    void toggleSign();
    // Shows a text the user typed, with the caret at `caret`.
    void replaceTypedText(const QString& text, int caret);
    void typeSeparator();
    void typeExponent();

    int decimals_ = 0;
};

} // namespace brevant

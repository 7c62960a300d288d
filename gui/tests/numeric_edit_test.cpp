#include "common/errors.h"
#include "common/user_locale.h"
#include "gui/numeric_edit.h"

#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace brevant {
namespace {

// Texts are written with "." for the decimal separator and translated to the
// locale's, so every case also runs under a comma locale.
QString local(const char* text) {
    return QString(text).replace('.', QString::fromStdString(userDecimalSeparator()));
}

struct TypingCase {
    int decimals;
    const char* before;
    int caret;
    const char* typed;
    const char* after;
    int beeps;
};

void PrintTo(const TypingCase& c, std::ostream* os) {
    *os << '"' << c.before << "\" typing \"" << c.typed << '"';
}

class NumericEditTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(NumericEditTyping, FollowsTheTypingRules) {
    const TypingCase& c = GetParam();
    NumericEdit edit;
    edit.setDecimals(c.decimals);
    edit.setText(local(c.before));
    edit.setCursorPosition(c.caret);
    QSignalSpy beeps(&edit, &NumericEdit::refused);
    QTest::keyClicks(&edit, local(c.typed));
    EXPECT_EQ(edit.text().toStdString(), local(c.after).toStdString()) << c.typed;
    EXPECT_EQ(beeps.count(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumericEditTyping,
    ::testing::Values(
        TypingCase{0, "", 0, "75", "75", 0},
        // The minus key toggles the sign wherever the caret stands.
        TypingCase{0, "80", 1, "-", "-80", 0}, TypingCase{0, "-80", 3, "-", "80", 0},
        // The separator jumps behind the existing one; fraction digits overwrite.
        TypingCase{2, "4.20", 0, ".5", "4.50", 0}, TypingCase{2, "4.20", 0, ".53", "4.53", 0},
        TypingCase{2, "4.20", 0, ".539", "4.53", 1}, TypingCase{2, "4", 1, ".25", "4.25", 0},
        TypingCase{2, "4", 1, ".251", "4.25", 1}, TypingCase{0, "80", 2, ".", "80", 1},
        // The exponent: e becomes E, once; minus behind it still signs the
        // number.
        TypingCase{2, "1", 1, "e-3", "-1E3", 0}, TypingCase{2, "1E3", 3, "E", "1E3", 1},
        // One press toggles the number's sign, with the caret anywhere up to
        // the E and behind it alike; an exponent's own sign stays.
        TypingCase{2, "1E3", 1, "-", "-1E3", 0}, TypingCase{2, "1E3", 2, "-", "-1E3", 0},
        TypingCase{2, "1E3", 3, "-", "-1E3", 0}, TypingCase{2, "-1E-3", 2, "-", "1E-3", 0},
        TypingCase{2, "-1E-3", 5, "-", "1E-3", 0},
        // The caret keeps its place among the digits as the sign comes and
        // goes in front of them.
        TypingCase{2, "1E3", 3, "-4", "-1E34", 0}, TypingCase{2, "1E-3", 4, "-4", "-1E-34", 0},
        TypingCase{2, "-1E3", 4, "-4", "1E34", 0}, TypingCase{0, "-80", 1, "-5", "580", 0},
        // Two presses undo each other.
        TypingCase{2, "1E3", 1, "--", "1E3", 0}, TypingCase{2, "1E3", 3, "--", "1E3", 0},
        // Everything else printable is refused.
        TypingCase{2, "12", 2, "x+ /a", "12", 5}));

// The settings dialog tells a typed value from one it showed by this signal.
TEST(NumericEdit, EveryTypedChangeSignalsAnEditAndNoShownValueDoes) {
    NumericEdit edit;
    edit.setDecimals(2);
    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    edit.setAsFloat(4.2);
    edit.setAsInteger(3);
    EXPECT_EQ(edited.count(), 0);

    struct Key {
        int caret;
        const char* typed;
        const char* after;
    };
    const Key keys[] = {
        {0, "-", "-3.00"},  // the sign
        {3, "5", "-3.50"},  // a fraction digit overwritten
        {1, "7", "-73.50"}, // a digit inserted
    };
    for (const Key& key : keys) {
        edited.clear();
        edit.setCursorPosition(key.caret);
        QTest::keyClicks(&edit, local(key.typed));
        EXPECT_EQ(edit.text(), local(key.after)) << key.typed;
        ASSERT_EQ(edited.count(), 1) << key.typed;
        EXPECT_EQ(edited.front().front().toString(), local(key.after)) << key.typed;
    }
}

TEST(NumericEdit, SetAsFloatAndIntegerShowTheEditsDecimals) {
    NumericEdit edit;
    edit.setDecimals(2);
    edit.setAsFloat(0.125);
    EXPECT_EQ(edit.text(), local("0.13"));
    edit.setAsInteger(5);
    EXPECT_EQ(edit.text(), local("5.00"));
    EXPECT_EQ(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    edit.setAsFloat(-1.0 / 0.0);
    EXPECT_EQ(edit.text(), "-INF");
    EXPECT_EQ(edit.asFloat(), -1.0 / 0.0);
}

TEST(NumericEdit, GetAsFloatAndIntegerReadTheText) {
    NumericEdit edit;
    edit.setText(local("-7.9E1"));
    EXPECT_EQ(edit.asFloat(), -79.0);
    edit.setText(local("-7.9"));
    EXPECT_EQ(edit.asInteger(), -7);
    edit.setText("");
    EXPECT_EQ(edit.asFloat(), 0.0);
    edit.setText("3000000000");
    EXPECT_THROW(edit.asInteger(), EConvertError);
}

TEST(NumericEdit, BackspaceAndDeleteStillEdit) {
    NumericEdit edit;
    edit.setText("805");
    edit.setCursorPosition(3);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "0");
}

void loseFocus(NumericEdit& edit, Qt::FocusReason reason) {
    QFocusEvent event(QEvent::FocusOut, reason);
    QApplication::sendEvent(&edit, &event);
}

TEST(NumericEdit, LeavingTheEditFormatsItsTextAnew) {
    NumericEdit edit;
    edit.setDecimals(2);
    edit.setText(local("4.2"));
    loseFocus(edit, Qt::TabFocusReason);
    EXPECT_EQ(edit.text(), local("4.20"));
    edit.setText(local("1E-1"));
    loseFocus(edit, Qt::MouseFocusReason);
    EXPECT_EQ(edit.text(), local("0.10"));
    edit.setAsFloat(std::nan(""));
    loseFocus(edit, Qt::TabFocusReason);
    EXPECT_EQ(edit.text(), "NAN");
}

TEST(NumericEdit, LeavingTheWindowKeepsTheTypedText) {
    NumericEdit edit;
    edit.setDecimals(2);
    edit.setText(local("4.2"));
    loseFocus(edit, Qt::ActiveWindowFocusReason);
    EXPECT_EQ(edit.text(), local("4.2"));
}

TEST(NumericEdit, LeavingABadTextRaisesTheConversionErrorThroughTheBoundary) {
    NumericEdit edit;
    edit.setDecimals(2);
    std::string reported;
    edit.eventBoundary = [&](const std::function<void()>& action) {
        try {
            action();
        } catch (const BrevantError& e) {
            reported = e.message();
        }
    };
    edit.setText("1E");
    loseFocus(edit, Qt::TabFocusReason);
    EXPECT_EQ(reported, "'1E' is not a valid floating point value");
    EXPECT_EQ(edit.text(), "1E");
}

} // namespace
} // namespace brevant

/*
 * Checks how an escaping exception becomes a message for the user. guarded() runs a callable and
 * turns a throw into a false result and a call of the presenter, boxText() makes the bytes of a
 * message displayable, and show() brings up the box. The presenter is static and shared by all
 * tests, so the one that installs its own puts nullptr back, and the one that needs a real
 * QMessageBox clears it first.
 */
#include "common/errors.h"
#include "gui/error_report.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {
namespace {

TEST(ErrorReportBoundary, ShowsTheMessageOfAnyEscapingErrorAndReportsTheFailure) {
    std::vector<std::string> shown;
    DefaultErrorReport::setPresenter(
        [&](const QString&, const QString& text) { shown.push_back(text.toStdString()); });
    // A callable that returns normally gives true and shows nothing, which is why three calls
    // leave only two messages in `shown`.
    EXPECT_TRUE(DefaultErrorReport::guarded([] {}));
    EXPECT_FALSE(DefaultErrorReport::guarded(
        [] { throw EConvertError("'$12G4' is not a valid integer value"); }));
    EXPECT_FALSE(DefaultErrorReport::guarded([] { throw std::runtime_error("plain"); }));
    // The lambda refers to `shown`, so it must be gone before the vector is.
    DefaultErrorReport::setPresenter(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"'$12G4' is not a valid integer value.", "plain."}));
}

TEST(ErrorReportBoundary, WritesBytesThatAreNotTextVisiblyAndKeepsUtf8) {
    struct Case {
        std::string message;
        std::string shown; // UTF-8
    };
    // The first message needs its length of 14 spelled out, since a plain literal would end at the
    // zero byte. Its literal is split after \0 because "\04" would be read as a single octal
    // escape.
    const Case cases[] = {
        // Control bytes of a quoted frame field.
        {std::string("'$12\0"
                     "4' is bad",
                     14),
         "'$12\\x004' is bad."},
        {"'$\r' is bad", "'$\\x0D' is bad."},
        {"'$\x7F' is bad", "'$\\x7F' is bad."},
        // Bytes that start no UTF-8 character, each written on its own.
        {"'$\x80\xBF' is bad", "'$\\x80\\xBF' is bad."},
        {"'$\xFF\xFE' is bad", "'$\\xFF\\xFE' is bad."},
        {"'$\xC0\xAF' is bad", "'$\\xC0\\xAF' is bad."},                   // overlong "/"
        {"'$\xE0\x80\xAF' is bad", "'$\\xE0\\x80\\xAF' is bad."},          // overlong "/"
        {"'$\xED\xA0\x80' is bad", "'$\\xED\\xA0\\x80' is bad."},          // a surrogate
        {"'$\xF4\x90\x80\x80' is bad", "'$\\xF4\\x90\\x80\\x80' is bad."}, // past U+10FFFF
        {"'$\xE2\x82' is bad", "'$\\xE2\\x82' is bad."},                   // cut short
        {"'$\xE2\x82", "'$\\xE2\\x82."},                                   // cut by the end
        {"'$\xC3\x0D' is bad", "'$\\xC3\\x0D' is bad."},
        // Text stays as it is: UTF-8 of every length, and markup.
        {"Cannot open /home/j\xC3\xBCrgen/brevant.ini",
         "Cannot open /home/j\xC3\xBCrgen/brevant.ini."},
        {"'\xE2\x82\xAC\xF0\x9F\x94\x8B\xF4\x8F\xBF\xBF' is bad",
         "'\xE2\x82\xAC\xF0\x9F\x94\x8B\xF4\x8F\xBF\xBF' is bad."},
        {"'$<b>1' is not a valid integer value", "'$<b>1' is not a valid integer value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(DefaultErrorReport::boxText(c.message).toStdString(), c.shown);
    }
}

TEST(ErrorReportBoundary, TheBoxShowsTheMessageAsPlainText) {
    DefaultErrorReport::setPresenter(nullptr);
    QString text;
    // Starts with a value other than the expected one, so only a format read from the box can
    // pass.
    Qt::TextFormat format = Qt::AutoText;
    bool boxFound = false;
    // Runs inside the box's own event loop, once the box is up.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box != nullptr && box->isVisible()) {
                boxFound = true;
                text = box->text();
                format = box->textFormat();
                // Ends the box's event loop. Without this show() would wait for a click and the
                // test would never finish. The text and format are copied out before that.
                box->done(QMessageBox::Ok);
            }
        }
    });
    DefaultErrorReport::show("'$<b>1' is not a valid integer value");
    ASSERT_TRUE(boxFound);
    EXPECT_EQ(text, "'$<b>1' is not a valid integer value.");
    EXPECT_EQ(format, Qt::PlainText);
}

TEST(ErrorReportBoundary, CaptionIsTheExecutablesNameBeforeItsFirstDot) {
    // This test program is "gui_tests".
    EXPECT_EQ(DefaultErrorReport::caption(), "gui_tests");
}

} // namespace
} // namespace brevant

// The status line's texts, and what its right end shows first.

#include "gui/status_line.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

namespace brevant {
namespace {

TEST(ChargeFiguresText, ShowsWhatIsKnownWithTheUsersSeparator) {
    struct Case {
        const char* name;
        // Fields a case does not name keep their defaults, as in the first case, where the line
        // has neither a state nor a resistance to show.
        ChargeFigures figures;
        const char* separator;
        std::string text;
    };
    const std::string dot = " \u00b7 ";
    // Times are cut to whole seconds, not rounded: 3725.9 s is 1 h, 2 min and 5.9 s and reads
    // 1:02:05, and 3599.99 s stays 0:59:59. Energy is rounded to two places, so 3.456 reads 3,46
    // with the comma. Hours do not wrap at a day: 360061 s reads 100:01:01. An empty resistance
    // leaves out the whole IR part, and a single error takes the singular.
    const Case cases[] = {
        {"nothing decoded yet",
         {},
         ".",
         "Charging 0:00:00" + dot + "0 mAh" + dot + "0.00 Wh" + dot + "no frame errors"},
        {"a running rapid charge",
         {.elapsedSeconds = 3725.9,
          .capacityMah = 812.4,
          .energyWh = 1.0049,
          .state = 2,
          .stateSeconds = 3599.99,
          .internalResistance = 0.1504,
          .frameErrors = 1},
         ".",
         "Charging 1:02:05" + dot + "812 mAh" + dot + "1.00 Wh" + dot + "Rapid 0:59:59" + dot +
             "IR 0.150 \u03a9" + dot + "1 frame error"},
        {"a long charge in a comma locale",
         {.elapsedSeconds = 100 * 3600 + 61,
          .capacityMah = 2500,
          .energyWh = 3.456,
          .state = 3,
          .stateSeconds = 61,
          .internalResistance = {},
          .frameErrors = 12},
         ",",
         "Charging 100:01:01" + dot + "2500 mAh" + dot + "3,46 Wh" + dot +
             "Charge completed 0:01:01" + dot + "12 frame errors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chargeFiguresText(c.figures, c.separator), c.text);
    }
}

TEST(StatusLineRightEnd, AProblemComesBeforeTheAwaitedDeviceWhichComesBeforeTheLog) {
    StatusLine line;
    line.resize(899, StatusLine::kHeight);
    int opened = 0;
    line.setLogFileOpener([&] { ++opened; });

    line.showLogFile("2026-12-17T09-40-00_COM3.bdf.csv");
    EXPECT_EQ(line.rightText(), "<a href=\"folder\">2026-12-17T09-40-00_COM3.bdf.csv</a>");
    // Emitting the signal tests the opener alone, without regard to where the link stands in the
    // label.
    emit line.logLabel->linkActivated("folder");
    EXPECT_EQ(opened, 1);

    line.showAwaitedDevice("/dev/serial/by-id/usb-x");
    EXPECT_EQ(line.rightText(), "Waiting for /dev/serial/by-id/usb-x to come back");
    // The label holds rich text, so an unescaped <a> would be taken as a tag and vanish from the
    // message.
    line.showReport("Cannot write <a> & b");
    EXPECT_TRUE(line.rightText().contains("Cannot write &lt;a&gt; &amp; b")) << "shown as text";
    EXPECT_EQ(line.logLabel->toolTip(), "Cannot write <a> & b");

    // Neither the report nor the device has overwritten the log's name: once both are taken away,
    // the link returns without another showLogFile().
    line.clearReport();
    line.showAwaitedDevice({});
    EXPECT_EQ(line.rightText(), "<a href=\"folder\">2026-12-17T09-40-00_COM3.bdf.csv</a>");
    line.showLogNote("not logged");
    EXPECT_EQ(line.rightText(), "not logged");
}

// What the right part shows, without its markup.
QString shownPlainText(const QLabel& label) {
    // Parsing the markup turns tags and entities back into the characters the user sees, so the
    // result can be measured and compared with the plain text.
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

TEST(StatusLineRightEnd, ATextLongerThanItsRoomGivesWayInTheMiddleAndKeepsItsMarkup) {
    const QString longProblem =
        "Cannot write the charge log /home/user/.local/share/Brevant/charges/"
        "2026-12-17T09-40-00_COM3.bdf.csv: No space left on device";
    const QString longName = "2026-12-17T09-40-00_usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                             ".bdf.csv";
    const QString longDevice =
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";
    // Each case puts its text in through a different call, but the checks in the loop are the same
    // for all of them.
    struct Case {
        const char* name;
        std::function<void(StatusLine&)> show;
        QString whole;
        QString before, after; // the markup around the text
        QString cutTip;        // the tool tip while it is cut
        QString wholeTip;      // and while it is whole
    };
    // The tips differ in what they add. A problem's tip is its full text either way, the log's
    // name joins its tip only while it is cut, and the awaited device has no tip once it is whole.
    const Case cases[] = {
        {"a problem of the log, in its colour", [&](StatusLine& l) { l.showReport(longProblem); },
         longProblem, "<span style=\"color:#a00000\">", "</span>", longProblem, longProblem},
        {"the log's name, a link", [&](StatusLine& l) { l.showLogFile(longName); }, longName,
         "<a href=\"folder\">", "</a>", longName + "\nShow the charges folder",
         "Show the charges folder"},
        {"the device awaited", [&](StatusLine& l) { l.showAwaitedDevice(longDevice); },
         "Waiting for " + longDevice + " to come back", "", "",
         "Waiting for " + longDevice + " to come back", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusLine line;
        // At this width, with the hint shown as well, none of the three texts fits.
        line.resize(420, StatusLine::kHeight);
        line.show();
        line.showHint("Press Start, then switch the charger on");
        c.show(line);
        const QLabel& label = *line.logLabel;

        const QString shown = shownPlainText(label);
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(shown), label.contentsRect().width())
            << shown.toStdString();
        EXPECT_TRUE(line.contentsRect().contains(label.geometry()));
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        // The ellipsis must have text on both sides. For "abc…xyz" the cut is at 3, so left(3)
        // gives "abc" and mid(4) gives "xyz", which must be the start and the end of the whole
        // text.
        ASSERT_GT(cut, 0) << shown.toStdString();
        ASSERT_LT(cut, shown.size() - 1) << shown.toStdString();
        EXPECT_TRUE(c.whole.startsWith(shown.left(cut))) << shown.toStdString();
        EXPECT_TRUE(c.whole.endsWith(shown.mid(cut + 1))) << shown.toStdString();
        EXPECT_TRUE(label.text().startsWith(c.before)) << label.text().toStdString();
        EXPECT_TRUE(label.text().endsWith(c.after)) << label.text().toStdString();
        EXPECT_EQ(label.toolTip().toStdString(), c.cutTip.toStdString());
        // The figures do not give way to it.
        EXPECT_GE(line.figuresLabel->width(),
                  QFontMetrics(line.figuresLabel->font()).horizontalAdvance(line.figuresText()));

        // Widening the same line must bring the full text back, which works only if the line keeps
        // it apart from the shortened one.
        line.resize(1600, StatusLine::kHeight);
        EXPECT_EQ(shownPlainText(label).toStdString(), c.whole.toStdString());
        EXPECT_EQ(label.toolTip().toStdString(), c.wholeTip.toStdString());
    }
}

TEST(StatusLineRightEnd, TheLogsNameCutShortStillOpensTheFolder) {
    StatusLine line;
    line.resize(300, StatusLine::kHeight);
    line.show();
    int opened = 0;
    line.setLogFileOpener([&] { ++opened; });
    line.showLogFile("2026-12-17T09-40-00_usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0.bdf.csv");
    // Without a cut the click below would prove nothing about shortened names.
    ASSERT_TRUE(shownPlainText(*line.logLabel).contains(QChar(0x2026)));
    // The text stands at the label's right end.
    const QPoint onTheName(line.logLabel->width() - 8, line.logLabel->height() / 2);
    // A real click, 8 pixels inside the right edge, reaches the opener only if the anchor still
    // encloses the shortened name.
    QTest::mouseClick(line.logLabel, Qt::LeftButton, {}, onTheName);
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace brevant

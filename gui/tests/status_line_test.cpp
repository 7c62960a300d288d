// The status line's texts, and what its right end shows first.

#include "gui/status_line.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace brevant {
namespace {

TEST(ChargeFiguresText, ShowsWhatIsKnownWithTheUsersSeparator) {
    struct Case {
        const char* name;
        ChargeFigures figures;
        const char* separator;
        std::string text;
    };
    const std::string dot = " \u00b7 ";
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
    emit line.logLabel->linkActivated("folder");
    EXPECT_EQ(opened, 1);

    line.showAwaitedDevice("/dev/serial/by-id/usb-x");
    EXPECT_EQ(line.rightText(), "Waiting for /dev/serial/by-id/usb-x to come back");
    line.showReport("Cannot write <a> & b");
    EXPECT_TRUE(line.rightText().contains("Cannot write &lt;a&gt; &amp; b")) << "shown as text";
    EXPECT_EQ(line.logLabel->toolTip(), "Cannot write <a> & b");

    line.clearReport();
    line.showAwaitedDevice({});
    EXPECT_EQ(line.rightText(), "<a href=\"folder\">2026-12-17T09-40-00_COM3.bdf.csv</a>");
    line.showLogNote("not logged");
    EXPECT_EQ(line.rightText(), "not logged");
}

} // namespace
} // namespace brevant

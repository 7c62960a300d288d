// The program's own event loops read the line too: frames go on being
// handled and plotted while a dialog of the program is open.

#include "gui/chart_view.h"
#include "program_test_support.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::waitFor;

class ProgramDialogs : public testing_support::ProgramTest {};

TEST_F(ProgramDialogs, FramesArePlottedWhileTheSettingsDialogIsOpen) {
    FakeCharger charger;
    BrevantProgram program(environment);
    program.link().ports().pin(3, charger.devicePath());
    MainWindow& window = program.mainWindow();
    window.show();
    testing::controlsOf(window).startButton->click();
    ASSERT_TRUE(reports.empty()) << reports.front();
    charger.send("I03E8\r");
    ASSERT_TRUE(waitFor([&] { return testing::controlsOf(window).currentChart->isVisible(); }));

    const auto& voltage = window.recorder()->chart(ChartId::Voltage).series[0];
    // Stays at -1 if the completed status never shows, so the final check fails then as well as
    // when no point was plotted.
    int plottedInside = -1;
    bool dialogWasOpen = false;
    // Queued before the click below, which blocks: the timer can then only fire from the event
    // loop that the open dialog runs.
    QTimer::singleShot(0, [&] {
        QDialog& dialog = program.settingsDialog();
        dialogWasOpen = dialog.isVisible();
        // The awaited status text comes from the second frame, whose first digit is 3, so by then
        // the frame ahead of it has been handled too.
        charger.send("\n20020004000100\r");
        charger.send("\n30020004000100\r");
        if (waitFor([&] {
                return testing::controlsOf(window).statusLabel->text() ==
                       "Charge completed/No Error";
            })) {
            // Counted before the dialog is dismissed, so points plotted after it closes cannot
            // satisfy the test.
            plottedInside = voltage.count();
        }
        // Outside the condition: without it a timed-out wait would leave the dialog open and the
        // click below would never return.
        dialog.reject();
    });
    testing::controlsOf(window).settingsButton->click(); // returns when the dialog is closed
    EXPECT_TRUE(dialogWasOpen);
    EXPECT_GE(plottedInside, 1) << "no frame was plotted while the dialog was open";
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace brevant

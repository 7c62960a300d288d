// The status line under the charts follows the charge the program logs:
// what to do before it, its figures while it runs, the log's name or its
// problems, without a box.

#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "charger/charger_status.h"
#include "common/user_locale.h"
#include "program_status.h"
#include "program_test_support.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"
#include "testing/manual_time.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <chrono>

namespace brevant {
namespace {

using namespace std::chrono_literals;
using testing::FakeCharger;
using testing::statusFrame;
using testing::waitFor;

// Drives the whole program through a fake charger and reads back the two texts of its status line,
// figures on one side and the log's part on the other. The helpers give the tests a row count to
// wait on, so that a text is compared only once the frames behind it are logged. One test runs on
// a clock it moves by hand, the other on the program's own.
class ProgramStatusLine : public testing_support::ProgramTest {
  protected:
    std::int64_t rowsOf(BrevantProgram& program) {
        // Null until a charge has begun; counting that as 0 rows lets waitFor poll from before the
        // StartFrame is handled.
        const ChargeAccumulator* charge = program.chargeLogger()->accumulator();
        return charge ? charge->checkpoint().rows : 0;
    }
    static std::string figures(const MainWindow& window) {
        return testing::controlsOf(window).statusLine->figuresText().toStdString();
    }
    static std::string logPart(const MainWindow& window) {
        return testing::controlsOf(window).statusLine->rightText().toStdString();
    }
};

TEST_F(ProgramStatusLine, SaysWhatToDoThenShowsTheChargeAsItsSummaryHasIt) {
    FakeCharger charger;
    testing::ManualTime time;
    // Set before the program is built from this environment; the clock is declared before the
    // program, so it also outlives it.
    environment.time = &time;
    const auto refreshed = [&] {
        time.advance(std::chrono::milliseconds(ProgramStatus::kRefreshMs));
    };
    // Both outlive the block below: the program must be closed and gone before its sidecar is
    // read.
    std::filesystem::path csv;
    std::string shown;
    {
        BrevantProgram program(environment);
        // The steps of startedOn, written out because the line is read once before Start is
        // clicked.
        program.link().ports().pin(1, charger.devicePath());
        MainWindow& window = program.mainWindow();
        window.show();
        EXPECT_EQ(figures(window), "Press Start, then switch the charger on");
        testing::controlsOf(window).startButton->click();
        refreshed();
        EXPECT_EQ(figures(window),
                  "Listening on " + charger.devicePath() + ": switch the charger on");

        // Activation, a step up to rapid charge (the resistance estimate),
        // the charger's "Charge completed", then a frame that fails.
        charger.send("I03E8\r");
        // Rows expected since the StartFrame, over all the sends: 4, 10, 11, 13, then 14 with the
        // failing frame, which is waited for as a row too.
        std::int64_t sent = 0;
        // Each phase lasts over a second, so that its time shows in whole
        // seconds apart from the charge's.
        auto send = [&](const std::string& frame, int times, std::chrono::milliseconds then) {
            for (int k = 0; k < times; ++k, ++sent) {
                charger.send(frame);
            }
            // The clock moves only after every frame sent so far has its row, or late ones would
            // be stamped with the next phase's time. A failed ASSERT leaves this lambda only.
            ASSERT_TRUE(waitFor([&] { return rowsOf(program) == sent; }));
            time.advance(then);
        };
        send(statusFrame('1', '0', 0x0040, 0x0300), 4, 1100ms);
        send(statusFrame('2', '0', 0x0400, 0x0340), 6, 1100ms);
        // One completed frame, then 1.1 s, then two more: the completed state gets a duration of
        // its own, 1.1 s of the charge's 3.3 s.
        send(statusFrame('3', '0', 0x0010, 0x0350), 1, 1100ms);
        send(statusFrame('3', '0', 0x0010, 0x0350), 2, 0ms);
        // Last, so that a status line that counts it shows every row.
        send("\n300XYZ004000100\r", 1, 0ms);
        ASSERT_EQ(reports.size(), 1u) << "the failing frame's box";

        const ChargeSummary live =
            program.chargeLogger()->accumulator()->summary(ChargeStop::ProgramExit);
        // Checked here because the expected figures dereference the estimate further down.
        ASSERT_TRUE(live.internalResistance.has_value()) << "the frames give no estimate";
        refreshed();
        shown = figures(window);
        EXPECT_TRUE(shown.ends_with("1 frame error")) << shown;
        csv = program.chargeLogger()->currentLog()->csv;
        EXPECT_EQ(logPart(window), "<a href=\"folder\">" + csv.filename().string() + "</a>");
        EXPECT_TRUE(window.close());
    }
    // What the log says of the charge, through the same formatting.
    const auto summary = readSidecar(csv.parent_path() / (csv.stem().stem().string() + ".json"));
    ASSERT_TRUE(summary.summary.has_value());
    const auto rows = readChargeLog(csv).rows;
    const auto completed = std::find_if(rows.begin(), rows.end(), [](const ChargeRow& row) {
        return row.state == kChargeCompletedState;
    });
    ASSERT_NE(completed, rows.end());
    ChargeFigures expected;
    expected.elapsedSeconds = summary.summary->durationSeconds;
    expected.capacityMah = summary.summary->capacityMah;
    expected.energyWh = summary.summary->energyWh;
    expected.state = kChargeCompletedState;
    // From the first completed row, the 11th, to the last row, the failing frame's.
    expected.stateSeconds = rows.back().testTime - completed->testTime;
    expected.internalResistance = summary.summary->internalResistance->resistance;
    expected.frameErrors = 1;
    EXPECT_EQ(shown, chargeFiguresText(expected, userDecimalSeparator()));
    EXPECT_NE(shown.find("Charge completed"), std::string::npos) << shown;
}

TEST_F(ProgramStatusLine, AFolderThatCannotTakeTheLogIsToldThereAndNotInABox) {
    // A plain file holds the name of the charges folder, so no folder can be made there; it has to
    // exist before the program starts.
    testing::writeFile(root / "charges", "a file where the folder should be");
    FakeCharger charger;
    BrevantProgram program(environment);
    MainWindow& window = testing_support::startedOn(program, charger);
    charger.send("I03E8\r");
    charger.send(testing::chargeFrame(1));
    // The row is counted although no log can take it: the totals don't depend on the file.
    ASSERT_TRUE(waitFor([&] { return rowsOf(program) == 1; }));
    ASSERT_TRUE(waitFor([&] {
        return logPart(window).find("cannot be written") != std::string::npos;
    })) << logPart(window);
    EXPECT_NE(logPart(window).find((root / "charges").string()), std::string::npos);
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(reports.empty()) << reports.front();
    // Catches a box opened by some way other than the recording presenter.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(waitFor([&] { return figures(window).starts_with("Charging "); }))
        << "the charge is followed all the same";
}

} // namespace
} // namespace brevant

// The whole program keeps a log of every charge: every StatusFrame a row,
// taken as it is cut, with gaps where the line was away.

#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "program_test_support.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace brevant {
namespace {

using testing::chargeFrame;
using testing::FakeCharger;
using testing::waitFor;

// Charges a FakeCharger through the running program and checks what was logged. While the program
// runs, progress is read from the row count of its accumulator; where the files matter, the
// program's scope is closed first, so that the charge has ended, and the CSV and its sidecar are
// then read back from disk. Waiting for the row count before the next unplug, click or close keeps
// frames from being lost on the way, which would blur where a gap belongs.
class ProgramChargeLog : public testing_support::ProgramTest {
  protected:
    // Compares the end of the whole name, because path::extension() would give only ".csv" for a
    // ".bdf.csv" file. With no match the result is an empty path; a second match fails the test
    // but does not stop the search.
    std::filesystem::path onlyLog(const char* extension) const {
        std::filesystem::path found;
        for (const auto& entry : std::filesystem::directory_iterator(root / "charges")) {
            if (entry.path().string().ends_with(extension)) {
                EXPECT_TRUE(found.empty()) << "a second log: " << entry.path();
                found = entry.path();
            }
        }
        return found;
    }
    // No accumulator counts as 0 rows, so this can be polled before the StartFrame has been taken.
    std::int64_t rowsLogged(BrevantProgram& program) {
        const ChargeAccumulator* accumulator = program.chargeLogger()->accumulator();
        return accumulator ? accumulator->checkpoint().rows : 0;
    }
};

TEST_F(ProgramChargeLog, EveryFrameOfAChargeIsARowAndAReplugAndAStartLeaveGaps) {
    // A by-id name is one the program waits for after an unplug. No port is pinned here, so the
    // number is the program's own choice, checked below as COM1.
    FakeCharger charger(root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0");
    {
        BrevantProgram program(environment);
        MainWindow& window = program.mainWindow();
        window.show();
        testing::controlsOf(window).startButton->click();
        int sent = 0;
        auto sendFrames = [&](int count) {
            for (int k = 0; k < count; ++k) {
                charger.send(chargeFrame(sent++));
            }
            // sent is never reset, so the three calls wait for 10, 20 and 30 rows. Had the replug
            // or the second Start begun a new charge, its count would start over and the wait
            // would fail.
            return waitFor([&] { return rowsLogged(program) == sent; });
        };
        charger.send("I03E8\r");
        ASSERT_TRUE(sendFrames(10));

        charger.unplug();
        // The loss must be noticed before the device returns; otherwise isOpen() could still be
        // true from before the unplug, and the wait after plugIn() would prove nothing.
        ASSERT_TRUE(waitFor([&] { return program.link().port().waiting(); }));
        charger.plugIn();
        ASSERT_TRUE(waitFor([&] { return program.link().port().isOpen(); }));
        ASSERT_TRUE(sendFrames(10));

        testing::controlsOf(window).startButton->click(); // a new connection, the same charge
        ASSERT_TRUE(reports.empty()) << reports.front();
        ASSERT_TRUE(sendFrames(10));
        EXPECT_TRUE(window.close());
    }
    const auto rows = readChargeLog(onlyLog(".bdf.csv")).rows;
    ASSERT_EQ(rows.size(), 30u);
    const std::string last = chargeFrame(29);
    // The log keeps a frame without its leading LF and closing CR, hence the cut of one character
    // at either end. Frames are numbered from 0, so row 29 is chargeFrame(29).
    EXPECT_EQ(rows[29].frame, last.substr(1, last.size() - 2));
    const auto sidecar = readSidecar(onlyLog(".json"));
    ASSERT_EQ(sidecar.gaps.size(), 2u);
    // Gaps stand in the order they arose: the unplug first, then the Start click that closed the
    // line and opened it again.
    EXPECT_EQ(sidecar.gaps[0].reason, kDeviceLostGap);
    EXPECT_EQ(sidecar.gaps[1].reason, kLineClosedGap);
    ASSERT_TRUE(sidecar.summary.has_value());
    EXPECT_EQ(sidecar.summary->end.kind, ChargeEndKind::ProgramExit);
    EXPECT_EQ(sidecar.portLabel, "COM1");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

// A device under a kernel name is not waited for: its loss closes the port
// with a box, and the charge has a gap from there, not an integral across
// the time it was away.
TEST_F(ProgramChargeLog, ADeviceOfAKernelNameThatGoesAwayLeavesAGapInTheCharge) {
    // A terminal's own name, which no board keeps.
    FakeCharger charger;
    {
        BrevantProgram program(environment);
        MainWindow& window = testing_support::startedOn(program, charger);
        ASSERT_TRUE(reports.empty()) << reports.front();
        charger.send("I03E8\r");
        for (int k = 0; k < 5; ++k) {
            charger.send(chargeFrame(k));
        }
        ASSERT_TRUE(waitFor([&] { return rowsLogged(program) == 5; }));
        charger.unplug();
        // The box is the sign that the loss was handled, so the port's state is read only after
        // it. Neither open nor waiting means that the program has given the device up.
        ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
        EXPECT_FALSE(program.link().port().isOpen());
        EXPECT_FALSE(program.link().port().waiting());
        EXPECT_TRUE(window.close());
    }
    const auto sidecar = readSidecar(onlyLog(".json"));
    ASSERT_EQ(sidecar.gaps.size(), 1u);
    EXPECT_EQ(sidecar.gaps[0].reason, kDeviceLostGap);
}

TEST_F(ProgramChargeLog, AnOpenErrorBoxDoesNotHoldTheLogBack) {
    FakeCharger charger;
    BrevantProgram program(environment);
    MainWindow& window = testing_support::startedOn(program, charger);
    charger.send("I03E8\r");
    charger.send(chargeFrame(0));
    ASSERT_TRUE(waitFor([&] { return rowsLogged(program) == 1; }));

    // A frame whose current field is no number raises a box; while it is
    // open, the frames behind it are logged at once.
    bool logKeptUp = false;
    // Runs while the box is open, so the wait inside it shows whether logging goes on behind the
    // box. It must be set before the bad frame is sent.
    onReport = [&](const std::string&) {
        for (int k = 1; k <= 5; ++k) {
            charger.send(chargeFrame(k));
        }
        // Seven rows: the first frame, the one with the bad current field, which the log keeps,
        // and the five sent from here.
        logKeptUp = waitFor([&] { return rowsLogged(program) == 7; });
        onReport = nullptr;
    };
    charger.send("\n200XYZ004000100\r");
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    EXPECT_TRUE(logKeptUp);
    // One fewer than the log's seven, as the chart leaves out the frame without a readable
    // current. It gets a wait of its own because it may reach the count later than the log.
    ASSERT_TRUE(
        waitFor([&] { return window.recorder()->chart(ChartId::Current).series[0].count() == 6; }));
}

TEST_F(ProgramChargeLog, LogChargesAndTheLogFolderAreChosenInTheMenuKeptAndAppliedToTheNextCharge) {
    // Written before the program is built, so that it starts with logging off.
    folder.writeSettings("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Log]\n"
                         "\"Enabled\"=dword:00000000\n");
    FakeCharger charger;
    const auto chosen = root / "lab charges";
    {
        BrevantProgram program(environment);
        MainWindow& window = testing_support::startedOn(program, charger);
        auto* logCharges = window.findChild<QAction*>("logChargesAction");
        ASSERT_NE(logCharges, nullptr);
        EXPECT_TRUE(logCharges->isCheckable());
        EXPECT_FALSE(logCharges->isChecked()) << "as the settings say";
        int sent = 0;
        auto charge = [&](int frames) {
            charger.send("I03E8\r");
            for (int k = 0; k < frames; ++k) {
                charger.send(chargeFrame(sent++));
            }
            // The count is that of the running charge, since every call sends a StartFrame: 3,
            // then 4, not 7. As the second charge is longer, the first one's 3 rows cannot satisfy
            // its wait. Rows are counted even while logging is off.
            return waitFor([&] {
                const ChargeAccumulator* running = program.chargeLogger()->accumulator();
                return running != nullptr && running->checkpoint().rows == frames;
            });
        };
        ASSERT_TRUE(charge(3));
        EXPECT_FALSE(std::filesystem::exists(root / "charges")) << "logging is off";

        logCharges->trigger();
        EXPECT_NE(folder.readSettings().find("\"Enabled\"=dword:00000001"), std::string::npos)
            << "kept at once";
        // Stands in for the folder dialog and must be set before the action is triggered. It is
        // handed the folder in use, still the default one.
        program.programMenu().setFolderChooser([&](const QString& current) {
            EXPECT_EQ(current.toStdString(), (root / "charges").string());
            return QString::fromStdString(chosen.string());
        });
        window.findChild<QAction*>("chooseLogFolderAction")->trigger();
        EXPECT_FALSE(std::filesystem::exists(chosen)) << "the running charge is not logged halfway";
        ASSERT_TRUE(charge(4));
        EXPECT_TRUE(window.close());
    } // the charge ends with the program

    std::filesystem::path csv;
    for (const auto& entry : std::filesystem::directory_iterator(chosen)) {
        if (entry.path().string().ends_with(".bdf.csv")) {
            csv = entry.path();
        }
    }
    ASSERT_FALSE(csv.empty());
    // Only the second charge is here; the three frames taken before the menu was used stay
    // unlogged.
    EXPECT_EQ(readChargeLog(csv).rows.size(), 4u);
    // Read again after the program has gone, to show that its shutdown did not undo either choice.
    const std::string settings = folder.readSettings();
    EXPECT_NE(settings.find("\"Enabled\"=dword:00000001"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"Folder\"=\"" + chosen.string() + "\""), std::string::npos)
        << settings;
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
} // namespace brevant

// The window and the logbook: Cell… names the cell of the running charge in
// one action (its sidecar, its row, the header, the port's setting), the
// Logbook window lists the charges, a past charge's cell is written to its
// own sidecar and row, and a log moved to the trash leaves the logbook while
// the running one may not go.

#include "chargelog/logged_charge.h"
#include "gui/cell_dialog.h"
#include "gui/logbook_menu.h"
#include "gui/logbook_model.h"
#include "logbook/logbook.h"
#include "pipeline/logbook_writer.h"
#include "program_logbook.h"
#include "program_test_support.h"
#include "store/port_cells.h"
#include "testing/event_loop.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace brevant {
namespace {

using testing::chargeFrame;
using testing::FakeCharger;
using testing::waitFor;

// Runs a whole BrevantProgram against a FakeCharger under the test's root, with the logbook in the
// test's own folder. Frames the charger sends become rows of a log; a test waits for the row
// count, then acts through the menu, the cell dialog or the logbook window, and reads the outcome
// back from sidecar, logbook, header and settings. Sidecars and logbook rows of the running charge
// are written behind the program's back, so waitForFiles and waitUntilWritten have to come before
// they are read.
class ProgramLogbookTest : public testing_support::ProgramTest {
  protected:
    // The logbook's path has to be in the environment before a test builds its program from it,
    // and after the base has done its own set-up.
    void SetUp() override {
        ProgramTest::SetUp();
        environment.logbookFile = folder / "logbook.sqlite";
    }

    // A charge of `frames` rows on COM1.
    static void charge(FakeCharger& board, int frames) {
        // This frame begins a new log even while a charge is running: a second call moves the
        // logger on to another csv, and its rows count from 0 again.
        board.send("I03E8\r");
        for (int k = 0; k < frames; ++k) {
            board.send(chargeFrame(k));
        }
    }

    static bool rowsTaken(BrevantProgram& program, std::int64_t rows) {
        // Equality, not "at least": after a charge of 3 rows, a wait for the 2 rows of the next
        // one would otherwise hold at once.
        return program.chargeLogger()->rowsTaken() == rows;
    }

    // Made with the fixture, so the device is there before a test builds its program and outlives
    // that program.
    FakeCharger charger{root / "dev" / "ttyUSB0"};
};

TEST_F(ProgramLogbookTest, CellNamesTheRunningChargesCellInOneActionAndThePortKeepsIt) {
    BrevantProgram program(environment);
    testing_support::startedOn(program, charger);
    charge(charger, 3);
    ASSERT_TRUE(waitFor([&] { return rowsTaken(program, 3); }));

    // The runner gets the dialog the action made, fills it in and returns its result, so the
    // choice is complete when trigger() returns. A dialog of another type makes the reference cast
    // throw, which fails the test.
    program.logbookMenu().setDialogRunner([](QDialog& dialog) {
        auto& cells = dynamic_cast<CellDialog&>(dialog);
        // The filter's text becomes the new cell's id: "A17" is typed nowhere else.
        QTest::keyClicks(cells.filterEdit, "A17");
        cells.newCellGroup->setChecked(true);
        QTest::keyClicks(cells.nameEdit, "spare pack");
        cells.noteEdit->setPlainText("new contacts");
        cells.okButton->click();
        return cells.result();
    });
    testing::namedChild<QAction>(program.mainWindow(), "cellAction")->trigger();

    // Kept as the key of the logbook row, and to tell the next charge's log from this one.
    const std::filesystem::path csv = program.chargeLogger()->currentLog()->csv;
    program.chargeLogger()->waitForFiles();
    const ChargeSidecar sidecar = readSidecar(sidecarPathOf(csv));
    ASSERT_TRUE(sidecar.cell);
    EXPECT_EQ(sidecar.cell->id, "A17");
    EXPECT_EQ(sidecar.cell->name, "spare pack");
    EXPECT_EQ(sidecar.note, "new contacts");
    EXPECT_EQ(testing::controlsOf(program.mainWindow()).cellLabel->text(), "Cell A17 (spare pack)");
    EXPECT_EQ(rememberedCell(environment.settingsFile, "COM1"), "A17");
    // The row goes through the logbook's own writer, so it needs a wait besides the one for the
    // sidecar.
    program.logbook().writer().waitUntilWritten();
    const std::optional<IndexedCharge> row = program.logbook().writer().reader()->chargeAt(csv);
    ASSERT_TRUE(row && row->cell);
    EXPECT_EQ(row->cell->id, "A17");
    EXPECT_EQ(row->note, "new contacts");

    // The next charge on the port names it too.
    charge(charger, 2);
    // There may be no current log, so that is asked before its path is compared.
    ASSERT_TRUE(waitFor([&] {
        const auto log = program.chargeLogger()->currentLog();
        return log && log->csv != csv && rowsTaken(program, 2);
    }));
    EXPECT_EQ(program.chargeLogger()->runningSidecar()->cell->id, "A17");
    EXPECT_TRUE(program.mainWindow().close());
    EXPECT_TRUE(reports.empty()) << reports.front();
}

// The user names the cell first and presses Start after: the port opened
// then is the charger's, and the cell is its.
TEST_F(ProgramLogbookTest, ACellChosenBeforeStartIsThatOfThePortOpenedNext) {
    // A different cell is remembered first, so the test shows that the choice made before Start
    // wins over it and replaces it.
    rememberCell(environment.settingsFile, "COM1", "OLD");
    BrevantProgram program(environment);
    program.logbookMenu().setDialogRunner([](QDialog& dialog) {
        auto& cells = dynamic_cast<CellDialog&>(dialog);
        QTest::keyClicks(cells.filterEdit, "A17");
        cells.newCellGroup->setChecked(true);
        cells.okButton->click();
        return cells.result();
    });
    // No port is open yet: the choice has to be held until startedOn opens one, and only then can
    // it be stored for COM1.
    testing::namedChild<QAction>(program.mainWindow(), "cellAction")->trigger();
    testing_support::startedOn(program, charger);
    charge(charger, 2);
    ASSERT_TRUE(waitFor([&] { return rowsTaken(program, 2); }));

    ASSERT_TRUE(program.chargeLogger()->runningSidecar()->cell);
    EXPECT_EQ(program.chargeLogger()->runningSidecar()->cell->id, "A17");
    // No name was typed, so the header shows the id alone, without brackets.
    EXPECT_EQ(testing::controlsOf(program.mainWindow()).cellLabel->text(), "Cell A17");
    EXPECT_EQ(rememberedCell(environment.settingsFile, "COM1"), "A17");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ProgramLogbookTest,
       TheLogbookListsTheChargesAndAPastOneIsChangedOrTrashedButNotTheRunningOne) {
    BrevantProgram program(environment);
    testing_support::startedOn(program, charger);
    charge(charger, 3);
    ASSERT_TRUE(waitFor([&] { return rowsTaken(program, 3); }));
    const std::filesystem::path past = program.chargeLogger()->currentLog()->csv;
    charge(charger, 2);
    ASSERT_TRUE(waitFor([&] {
        const auto log = program.chargeLogger()->currentLog();
        return log && log->csv != past && rowsTaken(program, 2);
    }));
    const std::filesystem::path running = program.chargeLogger()->currentLog()->csv;
    // Both charges have to be on disk and in the logbook before the window is opened, or its model
    // could have fewer than two rows.
    program.chargeLogger()->waitForFiles();
    program.logbook().writer().waitUntilWritten();

    program.logbookMenu().showLogbook();
    LogbookWindow* window = program.logbookMenu().logbookWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->model->rowCount(), 2);

    // Newest first: the running charge, then the past one.
    const auto selectLog = [&](const std::filesystem::path& csv) {
        // Tries each row until the selected charge has the wanted log, so the callers do not
        // depend on the order. The match stays selected for the button clicked next.
        for (int row = 0; row < window->model->rowCount(); ++row) {
            window->table->selectRow(row);
            if (window->selectedCharge() && window->selectedCharge()->log == csv) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(selectLog(past));
    program.logbookMenu().setDialogRunner([](QDialog& dialog) {
        auto& cells = dynamic_cast<CellDialog&>(dialog);
        QTest::keyClicks(cells.filterEdit, "B02");
        cells.newCellGroup->setChecked(true);
        cells.okButton->click();
        return cells.result();
    });
    window->setCellButton->click();
    // Read without a wait: a past charge's sidecar and row have to be changed by the time the
    // click returns.
    EXPECT_EQ(readSidecar(sidecarPathOf(past)).cell->id, "B02");
    EXPECT_EQ(program.logbook().writer().reader()->chargeAt(past)->cell->id, "B02");
    // The running charge and the port keep theirs.
    EXPECT_FALSE(program.chargeLogger()->cell());
    EXPECT_FALSE(rememberedCell(environment.settingsFile, "COM1"));

    ASSERT_TRUE(selectLog(running));
    window->trashButton->click();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "The running charge's log cannot be moved to the trash.");
    EXPECT_TRUE(std::filesystem::exists(running));

    // The refused attempt left the running charge selected, so the past one is chosen again.
    ASSERT_TRUE(selectLog(past));
    window->trashButton->click();
    EXPECT_FALSE(std::filesystem::exists(past));
    EXPECT_FALSE(std::filesystem::exists(sidecarPathOf(past)));
    EXPECT_FALSE(program.logbook().writer().reader()->chargeAt(past));
    EXPECT_EQ(window->model->rowCount(), 1);
    // Still the one report from the refusal: moving the past log added none.
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(program.mainWindow().close());
}

} // namespace
} // namespace brevant

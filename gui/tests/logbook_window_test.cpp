// The Logbook window: its cells and their counts, the filters that narrow
// the table, and what its buttons ask of the program.

#include "gui/cell_dialog.h"
#include "gui/error_report.h"
#include "gui/logbook_model.h"
#include "logbook_window_fixture.h"
#include "testing/event_loop.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::LogbookWindowFixture;

// 300 divides evenly by the six values of n % 6, which gives 50 charges to each of C0 to C4 and 50
// without a cell. It also gives six unreadable charges (n = 17, 67, 117, 167, 217 and 267) and 30
// with a note. Tests below state some of these counts as plain numbers, so a new value here means
// new numbers there.
constexpr int kCharges = 300;

// Each test has a logbook of its own, a window made when it is first asked for, and error reports
// gathered in reports_ instead of shown.
class LogbookWindowTest : public ::testing::Test {
  protected:
    // The presenter is set through a static function and its lambda holds this, so the destructor
    // has to take it out again. Left in place, a report made during a later test would write to a
    // reports_ that is gone.
    LogbookWindowTest() {
        DefaultErrorReport::setPresenter(
            [this](const QString&, const QString& text) { reports_ << text; });
    }
    ~LogbookWindowTest() override { DefaultErrorReport::setPresenter(nullptr); }

    // The logs of the synthetic charges that `keep` keeps, newest first.
    static std::vector<std::string>
    expected(const std::function<bool(const IndexedCharge&)>& keep) {
        // The list comes from the generator and not from the logbook, so it does not depend on the
        // filter under test.
        std::vector<std::string> logs;
        // Start times grow by three hours with n, so counting down from 299 gives newest first,
        // the order the table is expected to have before a header is clicked.
        for (int n = kCharges - 1; n >= 0; --n) {
            const IndexedCharge charge = testing::syntheticCharge(n);
            if (keep(charge)) {
                logs.push_back(charge.log.string());
            }
        }
        return logs;
    }

    // Chooses the first row whose text starts as given. Callers put a space after an id, as in "C2
    // ", because the row reads "C2 (50)"; without the space a cell named C21 would match as well.
    static void chooseCellsRow(LogbookWindow& window, const QString& startsWith) {
        for (int row = 0; row < window.cells->count(); ++row) {
            if (window.cells->item(row)->text().startsWith(startsWith)) {
                window.cells->setCurrentRow(row);
                return;
            }
        }
        // FAIL returns from this helper and not from the test that called it, so the test is
        // marked as failed but runs on with the former row chosen.
        FAIL() << "no cell " << startsWith.toStdString();
    }

    // The row is looked up by log, not by a fixed number, so a test can go on using it whatever
    // the table's order is.
    void selectRowOf(const std::string& log) {
        const std::vector<std::string> logs = fixture_.listedLogs();
        const auto at = std::find(logs.begin(), logs.end(), log);
        // Without this stop a log that is not listed would turn end() into a row number one past
        // the last.
        ASSERT_NE(at, logs.end()) << log;
        fixture_.window().table->selectRow(static_cast<int>(at - logs.begin()));
    }

    LogbookWindowFixture fixture_{kCharges};
    QStringList reports_;
};

TEST_F(LogbookWindowTest, ListsEveryCellWithItsCountAndNamesItsControls) {
    LogbookWindow& window = fixture_.window();
    EXPECT_EQ(window.windowTitle(), "Logbook");
    QStringList items;
    for (int row = 0; row < window.cells->count(); ++row) {
        items << window.cells->item(row)->text();
    }
    // Two fixed rows come first, then the cells by id. The six groups of 50 add up to the 300 of
    // the first row.
    EXPECT_EQ(items, QStringList({"All charges (300)", "No cell (50)", "C0 (50)", "C1 (50)",
                                  "C2 (50)", "C3 (50)", "C4 (50)"}));
    EXPECT_EQ(window.model->rowCount(), kCharges);
    // findChild goes by object name, so renaming one of these widgets in the window breaks this
    // test even if nothing else changes.
    for (const char* name :
         {"logbookCells", "logbookTable", "openButton", "setCellButton", "noteButton",
          "trashButton", "otherFileButton", "reindexButton", "reindexProgress", "filterEdit",
          "fromDate", "toDate", "portChoice", "endChoice", "trendChart", "trendFigureChart",
          "trendFigureChoice", "exportTrendDataButton", "saveTrendPictureButton"}) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
    // Nothing to act on before a row is chosen.
    EXPECT_FALSE(window.openButton->isEnabled());
    // A file picked by hand needs no row, so this button is usable from the start.
    EXPECT_TRUE(window.otherFileButton->isEnabled());
}

TEST_F(LogbookWindowTest, EachFilterNarrowsTheTableToTheChargesItNames) {
    // At three hours apart a full day holds eight charges and the 300 cover about 37 days. The
    // first day may begin part-way through, but the fourth is full and has charges before and
    // after it. The date is the local one, here and in startDate.
    const QDate fourthDay =
        QDateTime::fromSecsSinceEpoch(testing::kFirstStartUnixS).date().addDays(3);
    const auto startDate = [](const IndexedCharge& c) {
        return QDateTime::fromSecsSinceEpoch(c.startUnixS).date();
    };
    // Each case pairs what a user does in the window with the rule that picks the same charges
    // from the generator.
    const struct {
        const char* name;
        std::function<void(LogbookWindow&)> choose;
        std::function<bool(const IndexedCharge&)> keep;
    } cases[] = {
        {"a cell", [](LogbookWindow& w) { chooseCellsRow(w, "C2 "); },
         [](const auto& c) { return c.cell && c.cell->id == "C2"; }},
        {"no cell", [](LogbookWindow& w) { chooseCellsRow(w, "No cell"); },
         [](const auto& c) { return !c.cell; }},
        {"text typed, in another case",
         [](LogbookWindow& w) { QTest::keyClicks(w.filterEdit, "CONTACTS"); },
         [](const auto& c) { return !c.note.empty(); }},
        {"a day",
         [&](LogbookWindow& w) {
             // Both ends are set to the same day, so the case holds only if the range includes its
             // first and its last day.
             w.fromDate->setDate(fourthDay);
             w.toDate->setDate(fourthDay);
         },
         [&](const auto& c) { return startDate(c) == fourthDay; }},
        {"from a day on", [&](LogbookWindow& w) { w.fromDate->setDate(fourthDay); },
         [&](const auto& c) { return startDate(c) >= fourthDay; }},
        {"a port", [](LogbookWindow& w) { w.portChoice->setCurrentText("COM3"); },
         [](const auto& c) { return c.port == "COM3"; }},
        {"an end", [](LogbookWindow& w) { w.endChoice->setCurrentText("interrupted"); },
         [](const auto& c) { return c.endText == "interrupted"; }},
        {"a cell's charges on a port",
         [](LogbookWindow& w) {
             // C1 needs n % 6 == 1 and COM2 needs n % 4 == 1, together n % 12 == 1: the 25 charges
             // 1, 13, 25 and so on. C1 alone would list 50 and COM2 alone 75, so losing either
             // filter shows.
             chooseCellsRow(w, "C1 ");
             w.portChoice->setCurrentText("COM2");
         },
         [](const auto& c) { return c.cell && c.cell->id == "C1" && c.port == "COM2"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case keeps the filters of one case from narrowing the next.
        LogbookWindowFixture fixture(kCharges);
        LogbookWindow& window = fixture.window();
        c.choose(window);
        // The rule reads the finished charge and not n. Charge 67 has 67 % 9 == 4, which would
        // make it interrupted, but it is one of the unreadable ones, so the case for interrupted
        // charges leaves it out.
        const std::vector<std::string> logs = expected(c.keep);
        // The filter has to keep some charges and drop some; otherwise a filter that does nothing,
        // or one that empties the table, could pass.
        ASSERT_FALSE(logs.empty());
        ASSERT_LT(logs.size(), static_cast<std::size_t>(kCharges));
        // Typing settles before the logbook is asked.
        EXPECT_TRUE(testing::waitFor([&] { return window.model->rowCount() == int(logs.size()); }));
        // The count alone would accept the wrong rows, so the logs are compared too, order
        // included.
        EXPECT_EQ(fixture.listedLogs(), logs);
    }
}

TEST_F(LogbookWindowTest, ALogWhoseSidecarCannotBeReadIsListedWithTheReason) {
    LogbookWindow& window = fixture_.window();
    window.endChoice->setCurrentText("unreadable");
    ASSERT_EQ(window.model->rowCount(), 6);
    // Row 0 is the newest unreadable charge, n = 267. Its End cell joins the end text and the
    // problem, while the tooltip gives the problem alone.
    const QModelIndex end = window.model->index(0, LogbookModel::End);
    EXPECT_EQ(end.data().toString(),
              "unreadable: Not a charge log sidecar: syntax error at line 1");
    EXPECT_EQ(end.data(Qt::ToolTipRole).toString(),
              "Not a charge log sidecar: syntax error at line 1");
    // syntheticCharge returns before it sets any figure for such a charge, and a missing figure
    // has to show as empty text, not as a zero.
    EXPECT_EQ(window.model->index(0, LogbookModel::Capacity).data().toString(), "");
}

TEST_F(LogbookWindowTest, OpenAndADoubleClickOpenTheRowsChargeAndOtherFileTheChosenOne) {
    LogbookWindow& window = fixture_.window();
    window.show();
    // The mouse events below aim at a row's place on the screen, so the table has to be shown and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::vector<std::string> logs = fixture_.listedLogs();
    window.table->selectRow(2);
    window.openButton->click();
    const QRect fifth = window.table->visualRect(window.model->index(4, LogbookModel::Port));
    // visualRect is in the viewport's coordinates, which is why the clicks go to the viewport.
    // This single click must open nothing: the list checked below holds the fifth row's log once,
    // for the double click.
    QTest::mouseClick(window.table->viewport(), Qt::LeftButton, {}, fifth.center());
    QTest::mouseDClick(window.table->viewport(), Qt::LeftButton, {}, fifth.center());

    QString answer;
    // The chooser reads answer by reference, so one chooser serves both clicks: first an empty
    // name, which counts as cancelled, then a path.
    window.setFileChooser([&](const QString&, const QString& filter) {
        EXPECT_TRUE(filter.contains("*.bdf.csv"));
        return answer;
    });
    window.otherFileButton->click(); // cancelled
    answer = "/elsewhere/kept.bdf.csv";
    window.otherFileButton->click();
    EXPECT_EQ(fixture_.actions.opened,
              (std::vector<std::filesystem::path>{logs[2], logs[4], "/elsewhere/kept.bdf.csv"}));
    // A listed log may have been put there by anyone; a named one is the user's.
    EXPECT_EQ(fixture_.actions.openedLinks,
              (std::vector<LinkRule>{LinkRule::Refuse, LinkRule::Refuse, LinkRule::Follow}));
}

TEST_F(LogbookWindowTest, SetCellAndNoteGiveTheProgramWhatTheDialogsGave) {
    LogbookWindow& window = fixture_.window();
    const std::string log = testing::syntheticCharge(7).log.string(); // C1, no note
    // The cases run in this order on one row, each starting from what the last one left: C1
    // becomes C3, then no cell, then B07. The checks after the loop need the new cell to come
    // last.
    const struct {
        const char* name;
        std::function<void(CellDialog&)> fill;
        std::optional<CellInfo> cell;
    } cases[] = {
        {"a cell found by typing", [](CellDialog& d) { QTest::keyClicks(d.filterEdit, "c3"); },
         CellInfo{"C3", {}, {}, {}, {}}},
        {"no cell", [](CellDialog& d) { d.cellList->setCurrentRow(0); }, std::nullopt},
        {"a new cell",
         [](CellDialog& d) {
             // The id goes into the filter field; checking the group takes it over as the new
             // cell's id, so it is not typed again.
             QTest::keyClicks(d.filterEdit, "B07");
             d.newCellGroup->setChecked(true); // its id the one typed
             QTest::keyClicks(d.nameEdit, "spare pack");
             QTest::keyClicks(d.ratedCapacityEdit, "1500");
         },
         CellInfo{"B07", "spare pack", {}, 1500.0, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded calls are cleared so that a size of 1 below means one call for this case.
        fixture_.actions.cells.clear();
        fixture_.actions.notes.clear();
        selectRowOf(log);
        // The runner stands in for showing the dialog: it fills the dialog in, presses OK and
        // hands back the result. It holds c by reference, which is sound because it is replaced in
        // the next round and again after the loop.
        window.setDialogRunner([&](QDialog& dialog) {
            // A cast to a reference throws if the button brought up another kind of dialog.
            auto& cellDialog = dynamic_cast<CellDialog&>(dialog);
            c.fill(cellDialog);
            // The note differs from case to case, so a note left from the case before cannot pass
            // for this one.
            cellDialog.noteEdit->setPlainText(QString("note: ") + c.name);
            cellDialog.okButton->click();
            return cellDialog.result();
        });
        window.setCellButton->click();
        ASSERT_EQ(fixture_.actions.cells.size(), 1u);
        EXPECT_EQ(fixture_.actions.cells[0].first, log);
        EXPECT_EQ(fixture_.actions.cells[0].second, c.cell);
        ASSERT_EQ(fixture_.actions.notes.size(), 1u);
        EXPECT_EQ(fixture_.actions.notes[0].second, std::string("note: ") + c.name);
    }
    // The table and the cells show the change, and the row stays chosen.
    EXPECT_EQ(window.selectedCharge()->log, log);
    EXPECT_EQ(window.cells->findItems("B07 (1)", Qt::MatchExactly).size(), 1);

    fixture_.actions.notes.clear();
    window.setDialogRunner([](QDialog& dialog) {
        auto& noteDialog = dynamic_cast<NoteDialog&>(dialog);
        // The dialog has to open with the note the last case stored, which shows that the change
        // reached the logbook and came back.
        EXPECT_EQ(noteDialog.noteEdit->toPlainText(), "note: a new cell");
        noteDialog.noteEdit->setPlainText("retested");
        noteDialog.okButton->click();
        return noteDialog.result();
    });
    window.noteButton->click();
    window.setDialogRunner([](QDialog& dialog) {
        dynamic_cast<NoteDialog&>(dialog).noteEdit->setPlainText("not kept");
        dialog.reject();
        return dialog.result();
    });
    window.noteButton->click();
    // Two clicks on the note button but one entry: the rejected dialog's text never reached the
    // program.
    EXPECT_EQ(fixture_.actions.notes,
              (std::vector<std::pair<std::filesystem::path, std::string>>{{log, "retested"}}));
    EXPECT_EQ(window.model->index(window.table->currentIndex().row(), LogbookModel::Note)
                  .data()
                  .toString(),
              "retested");
}

TEST_F(LogbookWindowTest, WhatTheProgramRefusesIsReportedAndTheWindowGoesOn) {
    LogbookWindow& window = fixture_.window();
    window.table->selectRow(0);
    // setNote now throws after recording the call and before it touches the logbook.
    fixture_.actions.failNote = true;
    window.setDialogRunner([](QDialog& dialog) {
        dynamic_cast<NoteDialog&>(dialog).noteEdit->setPlainText("lost?");
        dialog.accept();
        return dialog.result();
    });
    window.noteButton->click();
    // The thrown text has no full stop at its end; the reported one does.
    EXPECT_EQ(reports_, QStringList({"The note cannot be written: the disk is full."}));
    EXPECT_EQ(window.model->rowCount(), kCharges);
    EXPECT_TRUE(window.openButton->isEnabled());
}

TEST_F(LogbookWindowTest, MoveToTrashAsksTheProgramAndTheRowLeavesTheNextTakingItsPlace) {
    LogbookWindow& window = fixture_.window();
    const std::vector<std::string> before = fixture_.listedLogs();
    window.table->selectRow(3);
    window.trashButton->click();
    EXPECT_EQ(fixture_.actions.trashed, std::vector<std::filesystem::path>{before[3]});
    std::vector<std::string> after = before;
    // Taking out index 3 moves before[4] into the place of the trashed row, and that is the charge
    // expected to be selected next.
    after.erase(after.begin() + 3);
    EXPECT_EQ(fixture_.listedLogs(), after);
    EXPECT_EQ(window.selectedCharge()->log, before[4]);
    EXPECT_EQ(window.cells->item(0)->text(), "All charges (299)");
}

TEST_F(LogbookWindowTest, AClickOnAColumnsHeaderSortsByItAChargeWithoutTheFigureLast) {
    LogbookWindow& window = fixture_.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QHeaderView* header = window.table->horizontalHeader();
    // Ten pixels into the section keeps the click clear of its left edge, where a press would
    // start resizing the column.
    const int x = header->sectionViewportPosition(LogbookModel::Capacity) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    ASSERT_EQ(window.model->query().sortBy, ChargeColumn::Capacity);
    // The test leaves open which direction the first click gives; it reads it and checks the arrow
    // and the rows against it.
    const bool descending = window.model->query().descending;
    EXPECT_EQ(header->sortIndicatorOrder(), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    std::vector<double> capacities;
    int withoutFigure = 0;
    for (int row = 0; row < window.model->rowCount(); ++row) {
        const PagedCharge* charge = window.model->chargeAt(row);
        ASSERT_NE(charge, nullptr);
        if (!charge->charge.capacityMah) {
            ++withoutFigure;
        } else {
            // A figure may not follow a row without one, whichever way the column is sorted.
            EXPECT_EQ(withoutFigure, 0) << "row " << row;
            capacities.push_back(*charge->charge.capacityMah);
        }
    }
    // These are the six unreadable charges; the generator gives all others a capacity.
    EXPECT_EQ(withoutFigure, 6);
    if (descending) {
        // Reversing a descending list lets one check serve both directions. Equal capacities are
        // allowed: charges 0 and 60 both have 2000.
        std::reverse(capacities.begin(), capacities.end());
    }
    EXPECT_TRUE(std::is_sorted(capacities.begin(), capacities.end()));
}

} // namespace
} // namespace brevant

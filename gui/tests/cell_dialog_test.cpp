// The Cell dialog: a cell picked from the logbook's (typing narrows the
// list), a new one described and checked as a sidecar would keep it, or no
// cell; and the charge's note.

#include "gui/cell_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace brevant {
namespace {

// The cells differ in which fields are filled, so the item texts show how missing parts are left
// out: one has all five fields, one the id alone, one no capacity or voltage. The number after
// each cell is the one its item shows in brackets.
std::vector<LoggedCell> loggedCells() {
    return {
        {CellInfo{"A17", "Samsung 30Q", "Li-ion", 3000.0, 3.6}, 12, "2026-12-01T08:00:00+01:00"},
        {CellInfo{"A18", {}, {}, {}, {}}, 3, {}},
        {CellInfo{"B02", "spare pack", "NiMH", {}, {}}, 1, {}}};
}

// The list's count includes rows the filter has hidden, so those are skipped here.
QStringList shownItems(const CellDialog& dialog) {
    QStringList shown;
    for (int row = 0; row < dialog.cellList->count(); ++row) {
        if (!dialog.cellList->item(row)->isHidden()) {
            shown << dialog.cellList->item(row)->text();
        }
    }
    return shown;
}

TEST(CellDialog, ListsTheLogbooksCellsTheChargesOneChosenAndTypingNarrowsTheList) {
    CellDialog dialog(loggedCells(), CellInfo{"A18", {}, {}, {}, {}}, "old note");
    EXPECT_EQ(shownItems(dialog),
              QStringList({"No cell", "A17 \u2014 Samsung 30Q, Li-ion, 3000 mAh (12)", "A18 (3)",
                           "B02 \u2014 spare pack, NiMH (1)"}));
    EXPECT_EQ(dialog.cellList->currentItem()->text(), "A18 (3)");
    EXPECT_EQ(dialog.noteEdit->toPlainText(), "old note");

    // Matching ignores case and looks at more than the id. It hides A18, chosen until now, and the
    // choice has to move to the one cell left, as the accepted result shows.
    QTest::keyClicks(dialog.filterEdit, "li-ION");
    EXPECT_EQ(shownItems(dialog), QStringList({"A17 \u2014 Samsung 30Q, Li-ion, 3000 mAh (12)"}));
    EXPECT_TRUE(dialog.okButton->isEnabled());
    dialog.okButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenCell(), loggedCells()[0].cell);

    // With no row left there is nothing to choose, so OK must be disabled; the "No cell" row is
    // hidden like the others.
    dialog.filterEdit->setText("nothing like it");
    EXPECT_EQ(shownItems(dialog), QStringList());
    EXPECT_FALSE(dialog.okButton->isEnabled());
    EXPECT_EQ(dialog.problemLabel->text(), "Choose a cell, or describe a new one");
    dialog.filterEdit->clear();
    // Row 0 is the "No cell" entry, which is a valid choice and yields an empty optional.
    dialog.cellList->setCurrentRow(0);
    EXPECT_EQ(dialog.chosenCell(), std::nullopt);
}

TEST(CellDialog, ACellTheLogbookHasNotSeenYetIsOfferedAsTheCurrentOne) {
    const CellInfo running{"C9", "new pack", {}, 2200.0, {}};
    CellDialog dialog(loggedCells(), running, "");
    EXPECT_EQ(dialog.cellList->currentItem()->text(), "C9 \u2014 new pack, 2200 mAh");
    EXPECT_EQ(dialog.chosenCell(), running);
}

TEST(CellDialog, ANewCellIsCheckedAsTheSidecarWouldKeepItAndOkWaitsForIt) {
    const std::string longName(300, 'n');
    // Each row gives the typed texts, the expected problem and the cell expected when there is
    // none. The long name has 300 bytes against a limit of 256; the row with a padded id and name
    // shows that spaces are trimmed.
    const struct {
        const char* id;
        std::string name;
        const char* rated;
        const char* nominal;
        QString problem;
        std::optional<CellInfo> cell;
    } cases[] = {
        {"", "", "", "", "The cell's id is empty", std::nullopt},
        {"  ", "", "", "", "The cell's id is empty", std::nullopt},
        {"B07", longName, "", "", "The cell's name is longer than 256 bytes", std::nullopt},
        {"B07", "", "abc", "", "The rated capacity \"abc\" is no number", std::nullopt},
        {"B07", "", "-5", "", "The cell's ratedCapacityMah is not a positive number", std::nullopt},
        {"B07", "", "", "0", "The cell's nominalVoltage is not a positive number", std::nullopt},
        {" B07 ", " spare ", "1500", "3.2", "", CellInfo{"B07", "spare", {}, 1500.0, 3.2}},
        {"B07", "", "", "", "", CellInfo{"B07", {}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        // The inner brackets join a literal to a std::string first; without them two char pointers
        // would be added, which does not compile.
        SCOPED_TRACE(c.id + (" / " + c.name.substr(0, 8)) + " / " + c.rated + " / " + c.nominal);
        CellDialog dialog(loggedCells(), std::nullopt, "");
        dialog.newCellGroup->setChecked(true);
        dialog.idEdit->setText(c.id);
        dialog.nameEdit->setText(QString::fromStdString(c.name));
        dialog.ratedCapacityEdit->setText(c.rated);
        dialog.nominalVoltageEdit->setText(c.nominal);
        EXPECT_EQ(dialog.problemLabel->text(), c.problem);
        EXPECT_EQ(dialog.okButton->isEnabled(), c.problem.isEmpty());
        // A click on a disabled button does nothing, so the result stays at its initial Rejected
        // in the failing cases.
        dialog.okButton->click();
        EXPECT_EQ(dialog.result(), c.problem.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        if (c.cell) {
            EXPECT_EQ(dialog.chosenCell(), c.cell);
        }
    }
}

TEST(CellDialog, ACellLookedForAndNotFoundIsTheNewOnesIdAndTheNoteIsCheckedToo) {
    CellDialog dialog(loggedCells(), std::nullopt, "");
    EXPECT_EQ(dialog.cellList->currentItem()->text(), "No cell");
    QTest::keyClicks(dialog.filterEdit, "Z01");
    // The filter text becomes the id when the group is checked, so the typing has to come first.
    dialog.newCellGroup->setChecked(true);
    EXPECT_EQ(dialog.idEdit->text(), "Z01");
    EXPECT_FALSE(dialog.cellList->isEnabled());
    // Each x is one byte in UTF-8, so 70,000 of them exceed the 65,536 allowed.
    dialog.noteEdit->setPlainText(QString(70'000, 'x'));
    EXPECT_EQ(dialog.problemLabel->text(), "The note is longer than 65536 bytes");
    EXPECT_FALSE(dialog.okButton->isEnabled());
    dialog.noteEdit->setPlainText("fine");
    EXPECT_TRUE(dialog.okButton->isEnabled());
    // The extra brackets keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(dialog.chosenCell(), (CellInfo{"Z01", {}, {}, {}, {}}));
    EXPECT_EQ(dialog.note(), "fine");
}

} // namespace
} // namespace brevant

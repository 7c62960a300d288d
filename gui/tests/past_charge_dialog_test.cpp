// The dialog that lists the charge logs to open one.

#include "gui/past_charge_dialog.h"
#include "gui/status_line.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace brevant {
namespace {

// Gives the three kinds of entry the list must cope with: a charge still running, with no duration
// or capacity set, a finished one with every column filled, and one that could not be read, with a
// problem instead of an end reason. The tests address them by position, so the finished log has to
// stay at index 1.
std::vector<ChargeLogEntry> sampleEntries() {
    ChargeLogEntry running;
    running.csv = "/charges/2026-12-17T09-30-00_COM2.bdf.csv";
    running.started = "2026-12-17 09:30:00";
    running.port = "COM2";
    running.endReason = "running";
    ChargeLogEntry finished;
    finished.csv = "/charges/2026-12-16T10-00-00_COM1.bdf.csv";
    finished.started = "2026-12-16 10:00:00";
    finished.port = "COM1";
    // 3725.4 s is 3600 + 120 + 5.4, shown as 1:02:05, and the 812.46 mAh below are rounded to
    // 812.5.
    finished.durationSeconds = 3725.4;
    finished.capacityMah = 812.46;
    finished.endReason = "completed";
    ChargeLogEntry broken;
    broken.csv = "/charges/2026-12-15T08-00-00_COM1.bdf.csv";
    broken.started = "2026-12-15 08:00:00";
    broken.problem = "Not a charge log sidecar: syntax error";
    return {running, finished, broken};
}

QString cellText(const PastChargeDialog& dialog, int row, int column) {
    const QTableWidgetItem* item = dialog.table->item(row, column);
    return item ? item->text() : QString("<none>");
}

TEST(PastChargeDialog, ListsTheLogsInTheOrderGivenWithTheirColumns) {
    PastChargeDialog dialog("Open past charge", sampleEntries());
    EXPECT_EQ(dialog.objectName(), "pastChargeDialog");
    ASSERT_EQ(dialog.table->rowCount(), 3);
    const QStringList expected[] = {
        {"2026-12-17 09:30:00", "COM2", "", "", "running"},
        {"2026-12-16 10:00:00", "COM1", "1:02:05", "812.5 mAh", "completed"},
        {"2026-12-15 08:00:00", "", "", "", "unreadable: Not a charge log sidecar: syntax error"},
    };
    for (int row = 0; row < 3; ++row) {
        // Each expected row holds five strings, so a column added to the dialog needs a string in
        // each row here, or the index runs past the list.
        for (int column = 0; column < PastChargeDialog::ColumnCount; ++column) {
            EXPECT_EQ(cellText(dialog, row, column), expected[row][column])
                << "row " << row << ", column " << column;
        }
    }
    EXPECT_EQ(dialog.table->currentRow(), 0);
}

TEST(PastChargeDialog, OpenTakesTheSelectedLog) {
    PastChargeDialog dialog("Open past charge", sampleEntries());
    // open() returns at once, where exec() would block the test before it could click.
    dialog.open();
    // Row 1 is not the row selected at the start, so the path checked below proves that the
    // selection is read.
    dialog.table->selectRow(1);
    dialog.openButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenLog(), "/charges/2026-12-16T10-00-00_COM1.bdf.csv");
}

TEST(PastChargeDialog, OtherFileTakesTheChosenPathAndACancelledChoiceKeepsTheDialogOpen) {
    PastChargeDialog dialog("Compare with", sampleEntries());
    QString answer;
    // The chooser captures answer by reference: while it is empty the choice counts as cancelled,
    // and once it is set below the same chooser returns a path.
    dialog.setFileChooser([&](const QString&, const QString&) { return answer; });
    dialog.open();
    dialog.otherFileButton->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.chosenLog().empty());

    answer = "/elsewhere/kept.bdf.csv";
    dialog.otherFileButton->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenLog(), "/elsewhere/kept.bdf.csv");
}

TEST(PastChargeDialog, WithoutLogsOnlyAnotherFileCanBeOpened) {
    PastChargeDialog dialog("Open past charge", {});
    EXPECT_FALSE(dialog.openButton->isEnabled());
    EXPECT_TRUE(dialog.otherFileButton->isEnabled());
}

TEST(PastChargeDialog, WhileTheFolderIsReadItSaysSoAndOnlyAnotherFileCanBeOpened) {
    // Without a list of entries the dialog starts in its reading state, which setEntries ends.
    PastChargeDialog dialog("Open past charge");
    // A child widget counts as visible only once its window is shown, so the label's check needs
    // this.
    dialog.show();
    EXPECT_FALSE(dialog.listed());
    EXPECT_TRUE(dialog.readingLabel->isVisible());
    EXPECT_EQ(dialog.readingLabel->text(), "Reading the charges folder\u2026");
    EXPECT_EQ(dialog.table->rowCount(), 0);
    EXPECT_FALSE(dialog.openButton->isEnabled());
    EXPECT_TRUE(dialog.otherFileButton->isEnabled());

    dialog.setEntries(sampleEntries());
    EXPECT_TRUE(dialog.listed());
    EXPECT_FALSE(dialog.readingLabel->isVisible());
    EXPECT_EQ(dialog.table->rowCount(), 3);
    EXPECT_EQ(dialog.table->currentRow(), 0);
    EXPECT_TRUE(dialog.openButton->isEnabled());
}

// Fractions are cut off, not rounded (59.6 gives 59 s), hours are neither padded nor wrapped into
// days, and a negative duration counts as zero. A huge one is capped: 2500000000000000 h are 9e18
// s, just within a signed 64-bit integer.
TEST(DurationText, GivesWholeHoursMinutesAndSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00:00"},      {59.6, "0:00:59"}, {3725.4, "1:02:05"},
        {36000, "10:00:00"}, {-1, "0:00:00"},   {1e300, "2500000000000000:00:00"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(durationText(seconds), text) << seconds;
    }
}

} // namespace
} // namespace brevant

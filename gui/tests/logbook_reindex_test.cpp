// The Logbook window's Reindex: the logs walked on a thread of their own
// while the window goes on, the progress shown, the table read again after.

#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "gui/logbook_model.h"
#include "logbook_window_fixture.h"
#include "testing/event_loop.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::LogbookWindowFixture;

// A charge log of `hour` o'clock in `folder`; with a sidecar naming `cell`,
// or none when `cell` is empty (the log is then unreadable).
std::filesystem::path writeLog(const std::filesystem::path& folder, int hour,
                               const std::string& cell) {
    // The finished name has 32 characters, so it fits with room to spare. The hour is padded to
    // two digits, which keeps the names in order of time.
    char name[64];
    std::snprintf(name, sizeof name, "2026-12-01T%02d-00-00_COM3.bdf.csv", hour);
    const std::filesystem::path csv = folder / name;
    testing::writeFile(csv, "rows are not read\n");
    if (!cell.empty()) {
        ChargeSidecar sidecar;
        sidecar.programVersion = "test";
        sidecar.portLabel = "COM3";
        sidecar.cell = CellInfo{cell, {}, {}, {}, {}};
        // The sidecar's path is derived from the log's, which is how the two belong together; the
        // log's own content plays no part.
        writeSidecarAtomically(sidecarPathOf(csv), sidecar);
    }
    return csv;
}

TEST(LogbookWindowReindex, ShowsItsProgressWhileTheWindowGoesOnThenListsTheLogs) {
    LogbookWindowFixture fixture(0);
    const std::filesystem::path charges = fixture.folder / "charges";
    writeLog(charges, 8, "A17");
    writeLog(charges, 9, "A17");
    const std::filesystem::path broken = writeLog(charges / "old", 10, "");
    fixture.actions.folders = {charges};
    LogbookWindow& window = fixture.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Connected before the click, so the signal cannot be missed.
    QSignalSpy finished(&window, &LogbookWindow::reindexFinished);

    // Another writer holds the logbook: the reindex reads every log, then
    // waits to write their rows.
    auto writer = std::make_unique<sqlite::Database>(fixture.logbook.file());
    // On the heap, so that the test chooses the moment the transaction ends. As long as it lives
    // the reindex cannot finish, which makes the state in between steady enough to check.
    auto held = std::make_unique<sqlite::Transaction>(*writer);
    window.reindexButton->click();
    EXPECT_TRUE(window.reindexing());
    EXPECT_FALSE(window.reindexButton->isEnabled());
    // Three counts the log in the `old` subfolder too, so the walk goes below the folder it was
    // given.
    ASSERT_TRUE(testing::waitFor([&] { return window.reindexProgress->value() == 3; }));
    EXPECT_TRUE(window.reindexProgress->isVisible());
    EXPECT_EQ(window.reindexProgress->maximum(), 3);
    // The window answers meanwhile.
    QTest::keyClicks(window.filterEdit, "A17");
    EXPECT_EQ(window.filterEdit->text(), "A17");
    window.filterEdit->clear();
    // Still held up by the other writer, although all logs have been read.
    EXPECT_EQ(finished.count(), 0);

    // The transaction goes before the connection it was opened on; its end is what lets the
    // reindex write.
    held.reset();
    writer.reset();
    ASSERT_TRUE(testing::waitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(window.reindexing());
    EXPECT_FALSE(window.reindexProgress->isVisible());
    EXPECT_TRUE(window.reindexButton->isEnabled());
    // The unreadable log is counted twice, among the three added and as the one unreadable, since
    // it gets a row as well.
    EXPECT_EQ(window.statusLabel->text(),
              "Reindexed 3 logs: 3 added, 0 updated, 1 unreadable, 0 gone missing");
    EXPECT_EQ(window.cells->item(0)->text(), "All charges (3)");
    ASSERT_EQ(window.model->rowCount(), 3);
    // Newest first: the unreadable one, with its reason.
    EXPECT_EQ(window.model->index(0, 0).data(LogbookModel::LogRole).toString().toStdString(),
              broken.string());
    EXPECT_TRUE(
        window.model->index(0, LogbookModel::End).data().toString().startsWith("unreadable: "));
}

TEST(LogbookWindowReindex, AFolderThatCannotBeListedIsToldAndTheWindowGoesOn) {
    LogbookWindowFixture fixture(5);
    const std::filesystem::path notAFolder = fixture.folder / "charges";
    // A regular file stands at the path the reindex is told to list, so the listing fails however
    // the machine is set up.
    testing::writeFile(notAFolder, "a file where the folder should be");
    fixture.actions.folders = {notAFolder};
    LogbookWindow& window = fixture.window();
    QSignalSpy finished(&window, &LogbookWindow::reindexFinished);
    window.reindexButton->click();
    ASSERT_TRUE(testing::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(window.statusLabel->text().toStdString(),
              "Cannot list " + notAFolder.string() + ": Not a directory");
    // The five charges already in the logbook stay listed after the failed run.
    EXPECT_EQ(window.model->rowCount(), 5);
    EXPECT_TRUE(window.reindexButton->isEnabled());
}

TEST(LogbookWindowReindex, AWindowClosedWhileItReindexesStopsAndTheNextReindexEndsTheWork) {
    LogbookWindowFixture fixture(0);
    for (int hour = 0; hour < 24; ++hour) {
        writeLog(fixture.folder / "charges", hour, "B02");
    }
    fixture.actions.folders = {fixture.folder / "charges"};
    fixture.window().reindexButton->click();
    // No events are processed between the click and the close, so the window goes away without
    // having handled the end of its reindex.
    fixture.closeWindow();

    LogbookWindow& again = fixture.window();
    // Watches the second window only, so the count of one belongs to its own run.
    QSignalSpy finished(&again, &LogbookWindow::reindexFinished);
    again.reindexButton->click();
    ASSERT_TRUE(testing::waitFor([&] { return finished.count() == 1; }));
    // Exactly one row per log, whatever the stopped run had already written: none is missing and
    // none is doubled.
    EXPECT_EQ(again.model->rowCount(), 24);
    ASSERT_EQ(again.cells->count(), 3);
    EXPECT_EQ(again.cells->item(2)->text(), "B02 (24)");
}

} // namespace
} // namespace brevant

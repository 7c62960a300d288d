// The Logbook window's table: a hundred thousand charges read as they are
// shown, a page at a time, and each charge's columns as the user reads
// them, its flagged figures marked.

#include "gui/logbook_model.h"
#include "logbook_window_fixture.h"

#include <QScrollBar>
#include <QTableView>
#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::LogbookWindowFixture;

TEST(LogbookModel, AHundredThousandChargesAreReadAsTheyAreShownAPageAtATime) {
    // A thousand charges and 99 later copies of them.
    LogbookWindowFixture fixture(1000);
    testing::copyCharges(fixture.logbook, 99, 1000 * 3 * testing::kHourS);
    LogbookWindow& window = fixture.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.table->viewport()->repaint();
    LogbookModel& model = *window.model;
    EXPECT_EQ(model.rowCount(), 100'000);
    // The view asked for the rows it shows, and the first page held them.
    EXPECT_GT(model.rowsRead(), 0);
    EXPECT_LE(model.rowsRead(), LogbookModel::kPageRows);
    EXPECT_EQ(model.index(0, 0).data(LogbookModel::LogRole).toString(),
              "/logs/99/charge-000999.bdf.csv");

    window.table->scrollToBottom();
    QCoreApplication::processEvents();
    window.table->viewport()->repaint();
    EXPECT_LE(model.rowsRead(), 3 * LogbookModel::kPageRows);
    EXPECT_EQ(model.index(99'999, 0).data(LogbookModel::LogRole).toString(),
              "/logs/charge-000000.bdf.csv");

    // Scrolling through the whole of it keeps a few pages, not all.
    const std::int64_t before = model.rowsRead();
    QScrollBar& bar = *window.table->verticalScrollBar();
    for (int step = 0; step <= 5; ++step) {
        bar.setValue(bar.maximum() * step / 5);
        window.table->viewport()->repaint();
    }
    EXPECT_LE(model.rowsRead() - before, 2 * 6 * LogbookModel::kPageRows);
    EXPECT_LE(model.pagesKept(), LogbookModel::kCachedPages);
}

TEST(LogbookModel, ShowsEachColumnAndMarksTheFlaggedFiguresOnTheSideTheyLie) {
    LogbookWindowFixture fixture(100);
    LogbookModel model(fixture.logbook);
    // Charge 67 is unreadable, 30 lost a third of its capacity, 13 has
    // a note of two lines, 12 no resistance measured: C0, C1, C0.
    const auto rowOf = [&](int n) {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.chargeAt(row)->charge.log == testing::syntheticCharge(n).log) {
                return row;
            }
        }
        return -1;
    };
    const auto texts = [&](int n) {
        QStringList columns;
        for (int column = 0; column < LogbookModel::ColumnCount; ++column) {
            columns << model.index(rowOf(n), column).data().toString();
        }
        return columns;
    };
    const QString start30 =
        QString::fromStdString(testing::syntheticCharge(30).startTime).left(19).replace('T', ' ');
    EXPECT_EQ(texts(30), QStringList({start30, "C0", "COM3", "1:00:30", "\u25bc 1300.0", "7.40",
                                      "50.0", "completed", ""}));
    EXPECT_EQ(texts(13).mid(1), QStringList({"C1", "COM2", "1:01:29", "2001.0", "7.43", "51.0",
                                             "interrupted", "contacts cleaned\u2026"}));
    EXPECT_EQ(texts(12)[LogbookModel::InternalResistance], "");
    EXPECT_EQ(texts(67).mid(3),
              QStringList({"", "", "", "",
                           "unreadable: Not a charge log sidecar: syntax error at "
                           "line 1",
                           ""}));

    const QModelIndex flagged = model.index(rowOf(30), LogbookModel::Capacity);
    EXPECT_TRUE(flagged.data(LogbookModel::FlaggedRole).toBool());
    EXPECT_TRUE(flagged.data(Qt::ToolTipRole).toString().startsWith("1300 mAh, below its usual "))
        << flagged.data(Qt::ToolTipRole).toString().toStdString();
    EXPECT_FALSE(
        model.index(rowOf(30), LogbookModel::Energy).data(LogbookModel::FlaggedRole).toBool());
    EXPECT_FALSE(
        model.index(rowOf(31), LogbookModel::Capacity).data(LogbookModel::FlaggedRole).toBool());
    EXPECT_EQ(model.index(rowOf(13), LogbookModel::Note).data(Qt::ToolTipRole).toString(),
              "contacts cleaned\nsecond line");
    EXPECT_EQ(model.index(rowOf(13), LogbookModel::Start).data(Qt::ToolTipRole).toString(),
              "/logs/charge-000013.bdf.csv");
}

} // namespace
} // namespace brevant

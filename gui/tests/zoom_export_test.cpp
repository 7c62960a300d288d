// Export chart data… of a zoomed chart: the rows of the stretch in view at
// full resolution, or beyond the limit the envelope drawn, in the files'
// usual layout, and the recorder's points for a chart not zoomed.

#include "gui/chart_export.h"
#include "gui/zoom_export.h"
#include "zoom_test_charge.h"

#include <QStringList>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace brevant {
namespace {

using testing_support::ZoomTestCharge;

// std::getline drops each "\n" and adds no empty entry after a final one, so the size is the
// header plus the data lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct ZoomedExport : ::testing::Test {
    ZoomTestCharge charge;
    std::vector<std::string> titles = {"Ich", "Iact", "Irap", "Iterm", "Imax"};

    ZoomedStretch stretch(double from, double to) const {
        return {
            charge.pyramid, LodChannel::Current, {defaultChargeParameters(), {}}, from, to, 450};
    }
};

TEST_F(ZoomedExport, WritesEveryRowOfTheStretchWithItsThresholds) {
    const double at = ZoomTestCharge::timeOf(ZoomTestCharge::kSpikeRow);
    ZoomReferences references{defaultChargeParameters(), {{at, "Imax", 0.72, 0.8}}};
    // Rows lie 0.1 s apart, so the extra 0.05 s keeps both ends half a row away from any row:
    // 1204.45 to 1264.55 takes rows 12045 to 12645, 300 on either side of the spike and the spike
    // itself, 601 in all.
    ZoomedStretch view = stretch(at - 30.05, at + 30.05);
    view.references = references;
    const std::optional<ChartData> data = zoomedChartCsv(view, titles);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->kind, ChartDataKind::EveryRow);
    const std::vector<std::string> lines = linesOf(data->csv);
    ASSERT_EQ(lines.size(), 1u + 601u);
    EXPECT_EQ(lines[0], "t,Ich,Iact,Irap,Iterm,Imax");
    EXPECT_EQ(data->rowsInView, 601u);
    // Each row once, in order, the spike at its own row and the changed
    // threshold from its time on.
    for (std::size_t k = 0; k < 601; ++k) {
        const std::size_t row = ZoomTestCharge::kSpikeRow - 300 + k;
        const QStringList cells = QString::fromStdString(lines[1 + k]).split(',');
        ASSERT_EQ(cells.size(), 6) << lines[1 + k];
        // 0.1 * row is not exact in binary, so the expected time is rounded just as the fixture
        // rounded it before writing; only then can the doubles be compared for equality.
        EXPECT_EQ(cells[0].toDouble(), roundToMillisecond(ZoomTestCharge::timeOf(row)));
        EXPECT_EQ(cells[1], row == ZoomTestCharge::kSpikeRow ? "0.705" : "0.6") << row;
        EXPECT_EQ(cells[5], row >= ZoomTestCharge::kSpikeRow ? "0.8" : "0.72") << row;
    }
}

TEST_F(ZoomedExport, BeyondTheLimitWritesTheEnvelopeDrawnWithItsSpike) {
    // The last row is at 0.1 * 19999 + 30 = 2029.9 s, so 0 to 3000 takes in the whole log, and its
    // 20000 rows are far beyond the limit of 1000.
    const std::optional<ChartData> data =
        zoomedChartCsv(stretch(0, 3000), titles, {}, {}, /*everyRowLimit=*/1000);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->kind, ChartDataKind::Envelope);
    EXPECT_EQ(data->rowsInView, ZoomTestCharge::kRows);
    // Each of the 450 columns gives at most its first, least, greatest and last value.
    EXPECT_LE(data->linesWritten, 4u * 450u);
    // A column is 3000 / 450, about 6.7 s, or some 67 rows wide, so the spike survives as its
    // column's greatest value. The commas make the match a whole cell.
    EXPECT_NE(data->csv.find(",0.705,"), std::string::npos);
}

TEST_F(ZoomedExport, AStopGivesNothing) {
    EXPECT_FALSE(zoomedChartCsv(stretch(0, 3000), titles, {}, [] { return true; }));
}

TEST_F(ZoomedExport, TheZoomedChartsFileHoldsItsRowsAndTheOtherTheRecordersPoints) {
    const QString chosen = QString::fromStdString((charge.folder / "data.csv").string());
    // Rows at both ends count: 10000 to 10100, hence the 101 in the summary.
    const ZoomedStretch view = stretch(1000, 1010);
    const ChartExportOutcome outcome =
        exportChartsWithProgress(nullptr, chosen, {&charge.current, view}, {&charge.voltage, {}});
    ASSERT_FALSE(outcome.cancelled);
    EXPECT_EQ(testing::readFile(outcome.paths.current.toStdString()),
              zoomedChartCsv(view, titles)->csv);
    EXPECT_EQ(testing::readFile(outcome.paths.voltage.toStdString()), chartCsv(charge.voltage));
    EXPECT_TRUE(outcome.summary.contains("Current: 101 rows of the log, every frame from 1000.0 s "
                                         "to 1010.0 s."))
        << outcome.summary.toStdString();
    // The fixture records every 40th of its 20000 rows.
    EXPECT_TRUE(outcome.summary.contains("Voltage: the recorder's 500 points."))
        << outcome.summary.toStdString();
}

} // namespace
} // namespace brevant

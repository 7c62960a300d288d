// A cell's trend under the Logbook window's table: what its charts are fed
// (a point per charge, flagged and hollow ones), a click on a point opening
// its charge, and the trend's export.

#include "gui/error_report.h"
#include "gui/trend_panel.h"
#include "logbook_window_fixture.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QListWidget>
#include <QPushButton>
#include <QToolTip>
#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace brevant {
namespace {

using testing::LogbookWindowFixture;

// Builds one charge for day `n`, with figures round enough to check by hand. `n` must be a single
// digit, as the date text puts a fixed 0 before it.
TrendEntry entryOf(int n, double capacityMah, bool completed) {
    TrendEntry entry;
    IndexedCharge& charge = entry.charge;
    charge.log = "/logs/" + std::to_string(n) + ".bdf.csv";
    charge.startUnixS = testing::kFirstStartUnixS + n * 86400;
    charge.startTime = "2026-06-0" + std::to_string(n) + "T08:00:00+02:00";
    charge.port = "COM3";
    charge.completed = completed;
    charge.endText = completed ? "completed" : "interrupted";
    charge.capacityMah = capacityMah;
    charge.irOhm = 0.050;
    charge.rapidS = 3000;
    charge.durationS = 3600;
    // Only a completed charge has a time of completion, a minute before its end; an interrupted
    // one leaves it unset, and its duration must then come from `durationS`.
    if (completed) {
        charge.completionDurationS = 3540;
    }
    // One percent is 20 mAh: 2000 mAh gives 100 % and 1300 mAh gives 65 %.
    entry.capacityPercent = capacityMah / 20;
    return entry;
}

TEST(TrendSeries, APointPerChargeThatGaveTheFigureFlaggedOrHollowAsTheTrendTells) {
    std::vector<TrendEntry> trend{entryOf(1, 2000, true), entryOf(2, 1300, true),
                                  entryOf(3, 800, false)};
    // The second charge alone is flagged, its 1300 lying below the usual range of 1900 to 2100.
    trend[1].outliers = {{fences::Figure::Capacity, 1300, {1900, 2100}}};
    // Without a resistance the charge must drop out of that figure's series, yet stay in the
    // series of the others.
    trend[1].charge.irOhm.reset();

    const TrendSeries capacity = trendSeries(trend, TrendFigure::Capacity, ".");
    ASSERT_EQ(capacity.points.size(), 3u);
    const bool flagged[] = {false, true, false};
    const bool completed[] = {true, true, false};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(capacity.points[i].flagged, flagged[i]) << i;
        EXPECT_EQ(capacity.points[i].completed, completed[i]) << i;
        EXPECT_EQ(capacity.points[i].log, trend[i].charge.log) << i;
        EXPECT_EQ(capacity.points[i].startUnixS, double(trend[i].charge.startUnixS)) << i;
    }
    EXPECT_EQ(capacity.points[1].value, 1300);
    // The inverse of 20 mAh per percent, so the series can turn its values into percent.
    EXPECT_EQ(capacity.percentPerUnit, 0.05);
    EXPECT_EQ(capacity.points[1].toolTip,
              "Charge of 2026-06-02 08:00:00 on COM3\nCapacity 1300.0 mAh (65.0 %)\n"
              "Flagged: 1300 mAh, below its usual 1900\u20132100 mAh\n"
              "completed\n/logs/2.bdf.csv");

    const TrendSeries ir = trendSeries(trend, TrendFigure::InternalResistance, ".");
    ASSERT_EQ(ir.points.size(), 2u);     // the second charge measured none
    EXPECT_EQ(ir.points[0].value, 50.0); // mΩ
    EXPECT_FALSE(ir.points[0].flagged);
    EXPECT_FALSE(ir.percentPerUnit);

    // To the first completion, else to the end; in minutes.
    const TrendSeries duration = trendSeries(trend, TrendFigure::Duration, ".");
    ASSERT_EQ(duration.points.size(), 3u);
    // 3540 s to completion make 59 minutes; the third charge never completed, so its whole 3600 s
    // count and make 60.
    EXPECT_EQ(duration.points[0].value, 59.0);
    EXPECT_EQ(duration.points[2].value, 60.0);
    EXPECT_EQ(trendSeries(trend, TrendFigure::TimeInRapid, ".").points[0].value, 50.0);
}

class LogbookTrendTest : public ::testing::Test {
  protected:
    LogbookTrendTest() {
        // The presenter is shared by the whole program and this one writes to `reports_`, so it
        // must be taken back before the fixture dies.
        DefaultErrorReport::setPresenter(
            [this](const QString&, const QString& text) { reports_ << text; });
        window_.show();
        // `ASSERT_TRUE` cannot be used in a constructor, because it returns from the function; a
        // failure here is recorded and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    // Runs before the members are destroyed, so no report can reach a list that is already gone.
    ~LogbookTrendTest() override { DefaultErrorReport::setPresenter(nullptr); }

    // Selects by the start of the entry's text. Callers end a cell's name with a space, so that
    // "C1 " cannot match a longer name such as C10. Without a match the selection stays as it was.
    void chooseCell(const QString& startsWith) {
        for (int row = 0; row < window_.cells->count(); ++row) {
            if (window_.cells->item(row)->text().startsWith(startsWith)) {
                window_.cells->setCurrentRow(row);
            }
        }
    }

    // Must stay above `window_`, which is initialised from it and refers to a window it provides.
    LogbookWindowFixture fixture_{300};
    LogbookWindow& window_ = fixture_.window();
    QStringList reports_;
};

// Charges of one morning spread over the date axis with their times;
// charges of months with their days.
TEST(TrendPanelAxis, TheDateAxisSpansTheChargesAndLabelsThemByTheirSpan) {
    const struct {
        double spacingS;
        const char* format;
    } cases[] = {{75, "MM-dd hh:mm"}, {86400, "yyyy-MM-dd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<TrendEntry> trend;
        for (int n = 0; n < 6; ++n) {
            trend.push_back(entryOf(n, 2000 - n, true));
            // Replaces the daily start given by `entryOf`, so that the spacing comes from the
            // case.
            trend.back().charge.startUnixS = testing::kFirstStartUnixS + n * c.spacingS;
        }
        TrendPanel panel;
        panel.setTrend("C1", trend);
        const QCPAxis& axis = *panel.plot(TrendPanel::Chart::Capacity).xAxis;
        const double span = 5 * c.spacingS;
        EXPECT_LE(axis.range().lower, testing::kFirstStartUnixS);
        EXPECT_GE(axis.range().upper, testing::kFirstStartUnixS + span);
        // The margin on each side is a tenth of the span but at least 300 s. Six charges 75 s
        // apart span 375 s, so the axis may cover up to 975 s; a day apart they span 432000 s, and
        // it may cover up to 518400 s.
        EXPECT_LE(axis.range().size(), span + 2 * std::max(300.0, 0.1 * span));
        const auto ticker = axis.ticker().dynamicCast<QCPAxisTickerDateTime>();
        // The cast gives null for a ticker of another type, which the next line would dereference.
        ASSERT_TRUE(ticker);
        EXPECT_EQ(ticker->dateTimeFormat(), c.format);
    }
}

TEST_F(LogbookTrendTest, ACellsTrendShowsEachChargeFlaggedOrHollowAndAClickOpensTheCharge) {
    EXPECT_FALSE(window_.trend->isVisible());
    chooseCell("C1 ");
    ASSERT_TRUE(window_.trend->isVisible());
    const std::vector<TrendEntry> expected = cellTrend(fixture_.logbook, "C1");
    const TrendSeries& capacity = window_.trend->series(TrendPanel::Chart::Capacity);
    // Charges without a capacity have no point, so the expected entries are filtered the same way
    // before being compared by index. The pointers refer into `expected`, which must stay
    // unchanged.
    std::vector<const TrendEntry*> withCapacity;
    for (const TrendEntry& entry : expected) {
        if (entry.charge.capacityMah) {
            withCapacity.push_back(&entry);
        }
    }
    ASSERT_EQ(capacity.points.size(), withCapacity.size());
    int flagged = 0;
    int hollow = 0;
    for (std::size_t i = 0; i < capacity.points.size(); ++i) {
        const TrendPoint& point = capacity.points[i];
        const TrendEntry& entry = *withCapacity[i];
        EXPECT_EQ(point.log, entry.charge.log);
        EXPECT_EQ(point.completed, entry.charge.completed);
        // Looks at the first outlier only, so a flagged capacity has to come first in an entry's
        // list.
        EXPECT_EQ(point.flagged,
                  !entry.outliers.empty() && entry.outliers[0].figure == fences::Figure::Capacity);
        flagged += point.flagged ? 1 : 0;
        hollow += point.completed ? 0 : 1;
    }
    // These two keep the loop from passing on data that has neither flagged nor hollow points.
    EXPECT_GE(flagged, 1);
    EXPECT_GE(hollow, 5);
    EXPECT_TRUE(capacity.percentPerUnit.has_value());

    window_.trend->figureChoice->setCurrentText("Internal resistance");
    EXPECT_EQ(window_.trend->series(TrendPanel::Chart::Figure).figure,
              TrendFigure::InternalResistance);

    // A hollow point, on top of no other.
    const auto point = std::find_if(capacity.points.begin(), capacity.points.end(),
                                    [](const TrendPoint& p) { return !p.completed; });
    const std::size_t at = static_cast<std::size_t>(point - capacity.points.begin());
    QCustomPlot& plot = window_.trend->plot(TrendPanel::Chart::Capacity);
    // Brings the plot's layout up to date, since the pixel of a point depends on it.
    plot.replot();
    const QPoint pixel = window_.trend->pixelOf(TrendPanel::Chart::Capacity, at);
    // Stands in for the mouse resting on the point: the event carries the position within the plot
    // and on the screen, and is handled before `sendEvent` returns.
    QHelpEvent help(QEvent::ToolTip, pixel, plot.mapToGlobal(pixel));
    QCoreApplication::sendEvent(&plot, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), point->toolTip);
    EXPECT_NE(point->toolTip.find(point->log.string()), std::string::npos);
    QTest::mouseClick(&plot, Qt::LeftButton, {},
                      window_.trend->pixelOf(TrendPanel::Chart::Capacity, at));
    EXPECT_EQ(fixture_.actions.opened, std::vector<std::filesystem::path>{point->log});
    // Off every point: nothing.
    QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(2, 2));
    // Still the one charge from the click before, so a click far from the points opens nothing.
    EXPECT_EQ(fixture_.actions.opened.size(), 1u);

    chooseCell("All charges");
    EXPECT_FALSE(window_.trend->isVisible());
}

TEST_F(LogbookTrendTest, TheTrendIsExportedAsCsvAndAsAPictureOfBothCharts) {
    chooseCell("C0 ");
    QString answer;
    // Takes the place of the file dialog. `answer` is captured by reference, so assigning to it
    // decides what the next export is given.
    window_.trend->setFileChooser([&](const QString&, const QString&) { return answer; });

    answer = QString::fromStdString((fixture_.folder / "trend.csv").string());
    window_.trend->exportDataButton->click();
    const std::string csv = testing::readFile(fixture_.folder / "trend.csv");
    const std::size_t lines = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
    // One line for the header and one per charge, each ended by a newline, the last one included.
    EXPECT_EQ(lines, 1 + cellTrend(fixture_.logbook, "C0").size());
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "start,log,port,completed,capacity_mAh,capacity_percent,energy_Wh,ir_ohm,rapid_s,"
              "duration_s,flagged");
    // Charge 30 of the cell lost a third of its capacity.
    const std::string start30 = testing::syntheticCharge(30).startTime;
    // The start time picks out the charge's row, being its first column; the row is then cut at
    // its newline.
    const std::string row30 = csv.substr(csv.find(start30));
    const std::string line30 = row30.substr(0, row30.find('\n'));
    // The 1 before the capacity is the completed column. This check ends at the capacity and the
    // next begins at the energy, so the percentage between them is left open.
    EXPECT_TRUE(line30.starts_with(start30 + ",/logs/charge-000030.bdf.csv,COM3,1,1300,"))
        << line30;
    EXPECT_TRUE(line30.ends_with(",7.4,0.05,3030,3570,capacity_mAh")) << line30;

    answer = QString::fromStdString((fixture_.folder / "trend.png").string());
    window_.trend->savePictureButton->click();
    // The first four bytes of the PNG signature, which show that the suffix chose the picture's
    // format.
    EXPECT_EQ(testing::readFile(fixture_.folder / "trend.png").substr(0, 4), "\x89PNG");
    answer = QString::fromStdString((fixture_.folder / "trend.txt").string());
    window_.trend->savePictureButton->click();
    // The list holds this message alone, so the two exports before it reported nothing.
    EXPECT_EQ(reports_, QStringList({"Cannot save a picture as \"trend.txt\": the file name must "
                                     "end in .png, .svg or .pdf."}));
    EXPECT_FALSE(std::filesystem::exists(fixture_.folder / "trend.txt"));
}

} // namespace
} // namespace brevant

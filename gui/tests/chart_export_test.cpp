/*
 * Tests the CSV text made from a recorded chart and the pair of files an export writes. The text
 * is compared whole, so column order, row merging, number format and quoting are all pinned at
 * once. The export tests work in temporary folders and read the results back from disk, or check
 * the error raised when the target folder does not exist.
 */
#include "common/errors.h"
#include "gui/chart_export.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace brevant {
namespace {

// Makes one empty series for each title, in the given order, which is also the order of the CSV
// columns.
RecordedChart chartOf(std::initializer_list<const char*> titles) {
    RecordedChart chart;
    for (const char* title : titles) {
        chart.series.emplace_back(title);
    }
    return chart;
}

// A failed open is recorded without ending the test; the caller then compares against an empty
// string.
std::string readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

TEST(ChartCsv, SeriesSharingTheirTimesShareRowsInShortestExactNumbers) {
    RecordedChart chart = chartOf({"Ich", "Iact"});
    // Both series get the same times, so each time yields one full row. The values cover a
    // fraction that needs sixteen digits, a negative exponent and a number large enough to be
    // written as 1e+20.
    chart.series[0].append(0, 0.1);
    chart.series[1].append(0, 1);
    chart.series[0].append(1.5, 1.0 / 3.0);
    chart.series[1].append(1.5, -2e-7);
    chart.series[0].append(86400.25, 1e20);
    chart.series[1].append(86400.25, 0);
    EXPECT_EQ(chartCsv(chart), "t,Ich,Iact\n"
                               "0,0.1,1\n"
                               "1.5,0.3333333333333333,-2e-07\n"
                               "86400.25,1e+20,0\n");
}

TEST(ChartCsv, DifferentTimesGiveTheUnionWithEmptyCellsAndRepeatedTimesTheirOwnRows) {
    RecordedChart chart = chartOf({"Vb", "Vact", "Vrs"});
    // At time 2 Vb has two points and Vact one: the first row pairs 2 with 5, the second holds 3
    // and an empty cell. Vrs has no points, yet keeps its column, hence the trailing comma in each
    // row.
    chart.series[0].append(0, 1);
    chart.series[0].append(2, 2);
    chart.series[0].append(2, 3); // a second point at the same time
    chart.series[1].append(1, 4);
    chart.series[1].append(2, 5);
    chart.series[1].append(3, 6);
    EXPECT_EQ(chartCsv(chart), "t,Vb,Vact,Vrs\n"
                               "0,1,,\n"
                               "1,,4,\n"
                               "2,2,5,\n"
                               "2,3,,\n"
                               "3,,6,\n");
}

TEST(ChartCsv, AnEmptyChartIsItsHeaderAndTitlesAreQuotedWhenTheyMustBe) {
    // The comma and the quotes force quoting, and each inner quote is doubled; the plain title
    // beside it stays bare.
    EXPECT_EQ(chartCsv(chartOf({"Ich", "I, \"max\""})), "t,Ich,\"I, \"\"max\"\"\"\n");
    EXPECT_EQ(chartCsv(RecordedChart{}), "t\n");
}

TEST(ChartCsv, APointIsWrittenWithAFullStopUnderACommaLocale) {
    // The name is copied into a string because the next setlocale call may overwrite the buffer
    // behind the returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German locale";
    }
    RecordedChart chart = chartOf({"Vb"});
    chart.series[0].append(2.5, 3.75);
    const std::string csv = chartCsv(chart);
    // The locale is process-wide, so it is put back before the check and later tests do not
    // inherit it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(csv, "t,Vb\n2.5,3.75\n");
}

TEST(ChartExport, WritesOneFileForEachChartBesideTheChosenName) {
    // Only a .csv ending, in either case, is taken off before the suffix is added; other endings
    // count as part of the name, so run.1.txt becomes run.1.txt_current.csv.
    const struct {
        const char* chosen;
        const char* current;
        const char* voltage;
    } cases[] = {
        {"/d/charge.csv", "/d/charge_current.csv", "/d/charge_voltage.csv"},
        {"/d/charge.CSV", "/d/charge_current.csv", "/d/charge_voltage.csv"},
        {"/d/charge", "/d/charge_current.csv", "/d/charge_voltage.csv"},
        {"/d/run.1.txt", "/d/run.1.txt_current.csv", "/d/run.1.txt_voltage.csv"},
    };
    for (const auto& c : cases) {
        const ChartExportPaths paths = chartExportPaths(c.chosen);
        EXPECT_EQ(paths.current, c.current) << c.chosen;
        EXPECT_EQ(paths.voltage, c.voltage) << c.chosen;
    }

    QTemporaryDir dir;
    RecordedChart current = chartOf({"Ich"});
    current.series[0].append(1, 2);
    RecordedChart voltage = chartOf({"Vb"});
    voltage.series[0].append(3, 4);
    // The old file is longer than the new content, so an export that overwrote without truncating
    // would leave a tail and fail the comparison.
    QFile old(dir.filePath("charge_current.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older, longer export that must be gone entirely\n");
    old.close();

    exportChartData(dir.filePath("charge.csv"), current, voltage);
    EXPECT_EQ(readFile(dir.filePath("charge_current.csv")), "t,Ich\n1,2\n");
    EXPECT_EQ(readFile(dir.filePath("charge_voltage.csv")), "t,Vb\n3,4\n");
    // No temporary files left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(ChartExport, AFolderThatCannotBeWrittenIsReportedWithThePath) {
    QTemporaryDir dir;
    // The subfolder is never created, so opening the target fails even for empty charts. The
    // message must name the derived current-chart path, not the chosen one.
    const QString chosen = dir.filePath("missing/charge.csv");
    try {
        exportChartData(chosen, RecordedChart{}, RecordedChart{});
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_NE(e.message().find(dir.filePath("missing/charge_current.csv").toStdString()),
                  std::string::npos)
            << e.message();
    }
}

} // namespace
} // namespace brevant

/*
 * Checks the CSV text made from recorded charts and the files an export leaves on disk. Charts
 * come from a recorder fed with frames or from its empty charts with points appended by hand, so
 * titles and column order are the recorder's own, apart from a few charts built bare. The text
 * tests mostly compare whole strings; the file tests use temporary folders and read the results
 * back.
 */
#include "charger/charge_recorder.h"
#include "charger/text_header.h"
#include "common/errors.h"
#include "gui/chart_export.h"
#include "testing/charger_frames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::bytesOf;

// A recorder after a StartFrame: the charts exported are its own, their
// series titled and ordered as it makes them.
struct Recording {
    Recording() { recorder.onStartFrame(bytesOf(testing::startFrame())); }

    // Members are built in the order declared, so parameters, header and nowMs must stay above the
    // recorder that is built from them. Its clock captures this, so a copied Recording would still
    // read the first one's time.
    ChargeParameters parameters = defaultChargeParameters();
    TextHeader header;
    std::int64_t nowMs = 0;
    ChargeRecorder recorder{parameters, header, [this] { return nowMs; }, "."};
};

// One of the recorder's charts, its series still empty.
RecordedChart emptyChart(ChartId id) {
    // Returned by value, because the temporary Recording is gone when the function returns.
    return Recording().recorder.chart(id);
}

// Splits a CSV line of plain cells.
std::vector<std::string> cellsOf(const std::string& line) {
    // Starts with one empty cell, so n commas give n + 1 cells and empty ones are kept: 1,,4
    // becomes 1, an empty cell and 4. Quoting is not understood.
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back().push_back(c);
        }
    }
    return cells;
}

std::string readFile(const QString& path) {
    QFile file(path);
    // EXPECT, since ASSERT needs a function returning void. If the open fails, the text comes back
    // empty and the caller's comparison fails as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

TEST(ChartCsv, EveryPointTheRecorderPlottedIsACellOfItsFramesRowUnderItsSeriesTitle) {
    Recording recording;
    for (int k = 0; k < 3; ++k) {
        recording.nowMs += 500;
        recording.recorder.onStatusFrame(bytesOf(testing::statusFrame('2', '0', 0x0200 + k)));
    }
    const struct {
        ChartId id;
        const char* header;
    } charts[] = {{ChartId::Current, "t,Ich,Iact,Irap,Iterm,Imax"},
                  {ChartId::Voltage, "t,Vb,Vact,Vrs,Vfull,Vbmax,Vre_ch"}};
    for (const auto& c : charts) {
        const RecordedChart& chart = recording.recorder.chart(c.id);
        std::istringstream csv(chartCsv(chart));
        std::string line;
        ASSERT_TRUE(std::getline(csv, line));
        EXPECT_EQ(line, c.header);
        ASSERT_EQ(chart.series[0].count(), 3);
        std::size_t row = 0;
        for (; std::getline(csv, line); ++row) {
            SCOPED_TRACE(line);
            // Guards the indexing below: a fourth row would read past the three recorded points.
            ASSERT_LT(row, 3u) << "a row of no plotted point";
            const std::vector<std::string> cells = cellsOf(line);
            ASSERT_EQ(cells.size(), chart.series.size() + 1);
            // Exact equality holds because numbers are written so that reading them back gives the
            // same double. An empty cell would make std::stod throw, so every series needs a value
            // in each row.
            EXPECT_EQ(std::stod(cells[0]), chart.series[0].xs()[row]);
            for (std::size_t i = 0; i < chart.series.size(); ++i) {
                EXPECT_EQ(std::stod(cells[i + 1]), chart.series[i].ys()[row])
                    << chart.series[i].title();
            }
        }
        EXPECT_EQ(row, 3u);
    }
}

TEST(ChartCsv, SeriesSharingTheirTimesShareRowsInShortestExactNumbers) {
    RecordedChart chart = emptyChart(ChartId::Current);
    chart.series[0].append(0, 0.1);
    chart.series[1].append(0, 1);
    chart.series[0].append(1.5, 1.0 / 3.0);
    chart.series[1].append(1.5, -2e-7);
    chart.series[0].append(86400.25, 1e20);
    chart.series[1].append(86400.25, 0);
    // 1/3 needs sixteen digits to read back as the same double, while 0.1 needs one. Series
    // without points still keep their columns, hence the trailing commas.
    EXPECT_EQ(chartCsv(chart), "t,Ich,Iact,Irap,Iterm,Imax\n"
                               "0,0.1,1,,,\n"
                               "1.5,0.3333333333333333,-2e-07,,,\n"
                               "86400.25,1e+20,0,,,\n");
}

TEST(ChartCsv, DifferentTimesGiveTheUnionWithEmptyCellsAndRepeatedTimesTheirOwnRows) {
    RecordedChart chart = emptyChart(ChartId::Voltage);
    chart.series[0].append(0, 1);
    chart.series[0].append(2, 2);
    chart.series[0].append(2, 3); // a second point at the same time
    chart.series[1].append(1, 4);
    chart.series[1].append(2, 5);
    chart.series[1].append(3, 6);
    // At time 2 the first series has two points and the second has one: the first two to meet
    // share a row, and the repeat gets a row with the second series empty.
    EXPECT_EQ(chartCsv(chart), "t,Vb,Vact,Vrs,Vfull,Vbmax,Vre_ch\n"
                               "0,1,,,,,\n"
                               "1,,4,,,,\n"
                               "2,2,5,,,,\n"
                               "2,3,,,,,\n"
                               "3,,6,,,,\n");
}

TEST(ChartCsv, AnEmptyChartIsItsHeaderAndTitlesAreQuotedWhenTheyMustBe) {
    EXPECT_EQ(chartCsv(emptyChart(ChartId::Current)), "t,Ich,Iact,Irap,Iterm,Imax\n");
    // No series of the recorder's needs quoting: a title made up for it.
    RecordedChart quoted;
    quoted.series.emplace_back("I, \"max\"");
    EXPECT_EQ(chartCsv(quoted), "t,\"I, \"\"max\"\"\"\n");
    EXPECT_EQ(chartCsv(RecordedChart{}), "t\n");
}

TEST(ChartCsv, APointIsWrittenWithAFullStopUnderACommaLocale) {
    // Copied into a string, because a later setlocale call may overwrite what the returned pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German locale";
    }
    RecordedChart chart = emptyChart(ChartId::Voltage);
    chart.series[0].append(2.5, 3.75);
    const std::string csv = chartCsv(chart);
    // Restored before the check, since the locale is shared by the whole process and std::stod in
    // other tests follows it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(csv, "t,Vb,Vact,Vrs,Vfull,Vbmax,Vre_ch\n2.5,3.75,,,,,\n");
}

TEST(ChartExport, WritesOneFileForEachChartBesideTheChosenName) {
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
    // A .csv ending is dropped in upper or lower case, while another ending is kept as part of the
    // name: run.1.txt gives run.1.txt_current.csv.
    for (const auto& c : cases) {
        const ChartExportPaths paths = chartExportPaths(c.chosen);
        EXPECT_EQ(paths.current, c.current) << c.chosen;
        EXPECT_EQ(paths.voltage, c.voltage) << c.chosen;
    }

    QTemporaryDir dir;
    RecordedChart current = emptyChart(ChartId::Current);
    current.series[0].append(1, 2);
    RecordedChart voltage = emptyChart(ChartId::Voltage);
    voltage.series[0].append(3, 4);
    // The old text is longer than the new, so a write that failed to replace the whole file would
    // leave a visible tail.
    QFile old(dir.filePath("charge_current.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older, longer export that must be gone entirely\n");
    old.close();

    exportChartData(dir.filePath("charge.csv"), current, voltage);
    EXPECT_EQ(readFile(dir.filePath("charge_current.csv")),
              "t,Ich,Iact,Irap,Iterm,Imax\n1,2,,,,\n");
    EXPECT_EQ(readFile(dir.filePath("charge_voltage.csv")),
              "t,Vb,Vact,Vrs,Vfull,Vbmax,Vre_ch\n3,4,,,,,\n");
    // No temporary files left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(ChartExport, AFolderThatCannotBeWrittenIsReportedWithThePath) {
    QTemporaryDir dir;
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

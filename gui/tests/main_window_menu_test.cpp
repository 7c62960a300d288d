/*
 * Tests the menu in the main window's header: where its button sits, its two entries and their
 * shortcuts, and the files that saving a picture and exporting chart data write. Charges are
 * played by handing frames straight to the recorder attached to the window, so no port is opened.
 * The file dialog is replaced by a function that notes the caption and returns a prepared answer,
 * and error reports are collected. The exported files are then compared with text built from the
 * recorder's own series.
 */
#include "fake_port.h"
#include "gui/chart_view.h"
#include "gui/error_report.h"
#include "gui/main_window.h"
#include "live_recorder.h"
#include "testing/charger_frames.h"
#include "testing/main_window_controls.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <charconv>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::bytesOf;
using testing_support::FakePort;

// A window with the file dialog replaced by a list of answers.
class MainWindowMenuTest : public ::testing::Test {
  protected:
    // The port's list is filled before the window is shown, since showing it is what lists the
    // ports. The window has to be active at the end because the tests send it keyboard shortcuts.
    void SetUp() override {
        DefaultErrorReport::setPresenter(
            [this](const QString&, const QString& text) { reports.push_back(text.toStdString()); });
        parameters = defaultChargeParameters();
        port.openable = {7};
        window = std::make_unique<MainWindow>(port);
        liveRecorder = testing_support::attachLiveRecorder(*window, dialog, parameters);
        // An empty answer counts as a cancelled dialog. The answer is read at each call, so a test
        // can change it between two key presses.
        window->setFileChooser([this](const QString& caption, const QString&) {
            asked.push_back(caption.toStdString());
            return answer;
        });
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The presenter's lambda writes to reports, so it is taken out while that member still exists.
    void TearDown() override { DefaultErrorReport::setPresenter(nullptr); }

    // Plays a running charge: one start frame, then the given number of status frames with a
    // slowly rising voltage code.
    void charge(int statusFrames) {
        liveRecorder->onStartFrame(bytesOf("I03E8\r"));
        for (int i = 0; i < statusFrames; ++i) {
            // The voltage's digits count in decimal from 1000.
            const int voltageCode = std::stoi(std::to_string(1000 + i % 9000), nullptr, 16);
            liveRecorder->onStatusFrame(
                bytesOf(testing::statusFrame('2', '0', 0x0200, voltageCode)));
        }
    }

    // Members go in reverse order, so the port, the parameters and the dialog are still there when
    // the window and the recorder that were given them are destroyed.
    FakePort port;
    ChargeParameters parameters;
    QDialog dialog;
    std::unique_ptr<ChargeRecorder> liveRecorder; // outlives the window
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> reports;
    std::vector<std::string> asked;
    QString answer;
    QTemporaryDir dir;
};

TEST_F(MainWindowMenuTest, TheMenuButtonSitsRightOfSettingsInTheHeaderAndNothingElseMoved) {
    QToolButton* button = window->findChild<QToolButton*>("menuButton");
    ASSERT_EQ(button, testing::controlsOf(*window).menuButton);
    EXPECT_EQ(button->parentWidget(), testing::controlsOf(*window).headerPanel);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_TRUE(button->isVisible());
    const QRect settings = testing::controlsOf(*window).settingsButton->geometry();
    // right() is the last pixel inside, 722 + 103 - 1 = 824, so the menu button has to begin at
    // 825 or later.
    EXPECT_GT(button->geometry().left(), settings.right());
    EXPECT_TRUE(
        testing::controlsOf(*window).headerPanel->contentsRect().contains(button->geometry()));
    // The fixed places hold the header's older controls where they were: the list ends at 601,
    // Start runs from 610 to 713 and Settings begins at 722, with gaps of 9 pixels.
    EXPECT_EQ(settings, QRect(722, 19, 103, 22));
    EXPECT_EQ(testing::controlsOf(*window).startButton->geometry(), QRect(610, 19, 103, 22));
    EXPECT_EQ(testing::controlsOf(*window).portList->geometry(), QRect(528, 20, 73, 21));
    EXPECT_EQ(testing::controlsOf(*window).headerPanel->geometry(), QRect(0, 0, 899, 73));
    EXPECT_EQ(window->size(), QSize(899, 649 + 22));

    const QList<QAction*> entries = button->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), "Save picture\u2026");
    EXPECT_EQ(entries[0]->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(entries[1]->text(), "Export chart data\u2026");
    EXPECT_EQ(entries[1]->shortcut(), QKeySequence("Ctrl+E"));
}

TEST_F(MainWindowMenuTest, CtrlSSavesAPictureOfBothChartsTitledWithStartAndPort) {
    charge(50);
    answer = dir.filePath("charge.png");
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    // The dialog's caption is the menu entry's text without the ellipsis.
    EXPECT_EQ(asked, std::vector<std::string>{"Save picture"});
    EXPECT_TRUE(reports.empty());
    const QImage image(answer);
    ASSERT_FALSE(image.isNull());
    // The picture has a size of its own, not that of the window, which is 899 by 671.
    EXPECT_EQ(image.size(), QSize(1600, 1000));

    // The title line is kept for the SVG's text to be read back.
    answer = dir.filePath("charge.svg");
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QFile svg(answer);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(svg.readAll());
    EXPECT_TRUE(text.contains("port 7 \u2014 running")) << "no port in the title";
    // The start comes from the clock, so only the form of the date and time is checked.
    EXPECT_TRUE(text.contains(QRegularExpression("Charge started \\d{4}-\\d\\d-\\d\\d "
                                                 "\\d\\d:\\d\\d:\\d\\d")));
}

TEST_F(MainWindowMenuTest, AnUnknownExtensionIsReportedAndACancelDoesNothing) {
    answer = dir.filePath("charge.jpg");
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(reports.size(), 1u);
    // The message names the file without its folder, and the wrong extension is found after the
    // user has answered, so asked already has one entry here.
    EXPECT_EQ(reports[0], "Cannot save a picture as \"charge.jpg\": the file name must end in "
                          ".png, .svg or .pdf.");

    answer.clear();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    // One question for the .jpg and one for each of the two cancelled commands.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(reports.size(), 1u);
    // Neither the refused name nor the cancelled commands may leave a file behind.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// The shown points are the recording's series, which the charts draw; a
// charge long enough to be thinned shows every other point of its start.
std::string shownCsv(const RecordedChart& chart) {
    // Builds the expected file: a header with "t" and the series titles, then a line for each
    // point. It needs at least one series, as the first one supplies the times and the number of
    // lines.
    std::string out;
    const auto number = [](double v) {
        // Without a precision to_chars writes the shortest text that reads back as the same
        // double, at most 24 characters, so 32 are enough. It adds no terminating zero, hence the
        // end pointer.
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    };
    out = "t";
    for (const RecordedSeries& series : chart.series) {
        out += "," + series.title();
    }
    out += "\n";
    for (int i = 0; i < chart.series[0].count(); ++i) {
        out += number(chart.series[0].xs()[i]);
        for (const RecordedSeries& series : chart.series) {
            // One time column serves all series, so they must agree on it. EXPECT is used because
            // ASSERT cannot return from a function that has a result.
            EXPECT_EQ(series.xs()[i], chart.series[0].xs()[i]);
            out += "," + number(series.ys()[i]);
        }
        out += "\n";
    }
    return out;
}

std::string readFile(const QString& path) {
    QFile file(path);
    // Opened without text mode, so line ends are compared as they stand in the file.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

TEST_F(MainWindowMenuTest, CtrlEExportsThePointsEachChartShows) {
    charge(1200);
    // Makes sure the 1200 frames were enough to thin the plot; otherwise an export of all points
    // would look the same as one of the shown points.
    EXPECT_GT(window->recorder()->plotDivider(), 1);
    testing::controlsOf(*window).currentChart->refresh();
    testing::controlsOf(*window).voltageChart->refresh();
    answer = dir.filePath("run.csv");
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(asked, std::vector<std::string>{"Export chart data"});
    EXPECT_TRUE(reports.empty());
    // One answer gives two files: the chart's name goes in before the extension, so run.csv
    // becomes run_current.csv and run_voltage.csv.
    EXPECT_EQ(readFile(dir.filePath("run_current.csv")),
              shownCsv(window->recorder()->chart(ChartId::Current)));
    EXPECT_EQ(readFile(dir.filePath("run_voltage.csv")),
              shownCsv(window->recorder()->chart(ChartId::Voltage)));
}

} // namespace
} // namespace brevant

#include "chart_fixture.h"
#include "gui/chart_view.h"
#include "gui/series_reading.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace brevant {
namespace {

using testing_support::makeChart;

TEST(SeriesValueAt, GivesTheLastPointAtOrBeforeTheTime) {
    RecordedSeries series("Ich");
    series.append(0.0, 1.0);
    series.append(1.0, 2.0);
    series.append(1.0, 2.5); // equal x: drawn last, so read
    series.append(5.0, 3.0); // after a gap of four seconds
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds;
        std::optional<double> expected;
    } cases[] = {
        {-0.1, std::nullopt},              // before the first point
        {0.0, 1.0},           {0.5, 1.0},  // held, not interpolated towards 2.0
        {1.0, 2.5},           {4.99, 2.5}, // across the gap
        {5.0, 3.0},                        // the last point itself
        {5.01, std::nullopt},              // not recorded yet
        {nan, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.seconds));
        EXPECT_EQ(seriesValueAt(series, c.seconds), c.expected);
    }
    EXPECT_EQ(seriesValueAt(RecordedSeries("Vb"), 0.0), std::nullopt);
}

// One chart's series after a few points: Ich measured, Iact and Imax as
// reference lines, Irap and Iterm still empty.
RecordedChart currentChartWithPoints() {
    RecordedChart chart = makeChart(currentChartStyle());
    const double times[] = {0.0, 4.0, 8.0, 10.0};
    const double currents[] = {0.05, 0.5124, 0.4987, 0.1};
    for (int i = 0; i < 4; ++i) {
        chart.series[0].append(times[i], currents[i]);
        chart.series[1].append(times[i], 0.5);
        chart.series[4].append(times[i], i < 2 ? 0.7 : 0.75); // Imax edited at 8 s
    }
    return chart;
}

TEST(CrosshairReading, ListsTheTimeAndEverySeriesWithAReading) {
    const RecordedChart chart = currentChartWithPoints();
    struct Case {
        double seconds;
        const char* separator;
        const char* expected;
    } cases[] = {
        {5.04, ".", "t = 5.0 s\nIch: 0.512 A\nIact: 0.500 A\nImax: 0.700 A"},
        {9.96, ",", "t = 10,0 s\nIch: 0,499 A\nIact: 0,500 A\nImax: 0,750 A"},
        {-1.0, ".", "t = -1.0 s"},
        {10.5, ".", "t = 10.5 s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            crosshairReading(currentChartStyle(), chart, c.seconds, c.separator).toStdString(),
            c.expected);
    }
    RecordedChart voltage = makeChart(voltageChartStyle());
    voltage.series[5].append(0.0, 4.1);
    EXPECT_EQ(crosshairReading(voltageChartStyle(), voltage, 0.0, ".").toStdString(),
              "t = 0.0 s\nVre_ch: 4.100 V");
}

// A shown current chart over currentChartWithPoints(), its x axis 0 to 10 s.
struct HoveredChart : ::testing::Test {
    RecordedChart chart = currentChartWithPoints();
    ChartView view{currentChartStyle()};

    HoveredChart() {
        view.resize(449, 576);
        view.setSource(&chart);
        view.show();
        // Lets the replot that setSource() queued happen now.
        QCoreApplication::processEvents();
    }

    QPointF pixelAt(double seconds, double amperes) const {
        return {view.xAxis->coordToPixel(seconds), view.yAxis->coordToPixel(amperes)};
    }

    void moveMouse(QPointF pixel) {
        QMouseEvent move(QEvent::MouseMove, pixel, view.mapToGlobal(pixel), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }

    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&view, &event);
    }

    // Pixels of the cross-hair's grey in the upper half of the plot area
    // around the column `x`, which the label beside the mouse leaves clear.
    int greyPixelsAround(double x) {
        const QImage shot = view.grab().toImage();
        const QRect area = view.axisRect()->rect();
        int grey = 0;
        for (int column = static_cast<int>(x) - 1; column <= static_cast<int>(x) + 1; ++column) {
            for (int y = area.top(); y < area.center().y(); ++y) {
                grey += shot.pixel(column, y) == qRgb(128, 128, 128) ? 1 : 0;
            }
        }
        return grey;
    }
};

TEST_F(HoveredChart, ShowsTheReadingUnderTheMouseUntilItLeaves) {
    ASSERT_FALSE(view.crosshair().isVisible());
    const QPointF mouse = pixelAt(5.0, 0.3);
    moveMouse(mouse);
    ASSERT_TRUE(view.crosshair().isVisible());
    EXPECT_EQ(view.crosshair().text().toStdString(),
              "t = 5.0 s\nIch: 0.512 A\nIact: 0.500 A\nImax: 0.700 A");
    // The mouse sits at 0.3 A, below every line at 5 s: the grey above it
    // is the cross-hair's alone.
    EXPECT_GT(greyPixelsAround(mouse.x()), 20);

    leave();
    EXPECT_FALSE(view.crosshair().isVisible());
    EXPECT_EQ(greyPixelsAround(mouse.x()), 0);
}

TEST_F(HoveredChart, HidesOutsideThePlotArea) {
    moveMouse(pixelAt(5.0, 0.3));
    ASSERT_TRUE(view.crosshair().isVisible());
    const QRect legend = view.legend->outerRect();
    moveMouse(legend.center());
    EXPECT_FALSE(view.crosshair().isVisible());
}

TEST_F(HoveredChart, FollowingTheMouseRepaintsOnlyItsOwnLayer) {
    int fullReplots = 0;
    QObject::connect(&view, &QCustomPlot::afterReplot, [&] { ++fullReplots; });
    // Appearing gives the cross-hair's layer a buffer and leaving takes it
    // away, one full replot each; the moves in between repaint the layer.
    for (double seconds : {1.0, 2.0, 3.0, 9.0}) {
        moveMouse(pixelAt(seconds, 0.3));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fullReplots, 1);
    leave();
    QCoreApplication::processEvents();
    EXPECT_EQ(fullReplots, 2);

    // New points do replot in full, once, and the label reads the time now
    // under the mouse that stayed put: 6 s of 0 to 10 s is 12 s of 0 to 20 s,
    // past the reference lines' last points.
    moveMouse(pixelAt(6.0, 0.3));
    QCoreApplication::processEvents();
    EXPECT_EQ(fullReplots, 3);
    chart.series[0].append(20.0, 0.3);
    ASSERT_TRUE(view.refresh());
    QCoreApplication::processEvents();
    EXPECT_EQ(fullReplots, 4);
    EXPECT_EQ(view.crosshair().text().toStdString(), "t = 12.0 s\nIch: 0.100 A");
}

TEST_F(HoveredChart, ZoomPanAndResetStillWorkAndTheLabelReadsTheNewTime) {
    const QPointF mouse = pixelAt(9.0, 0.3);
    const std::string atNine = "t = 9.0 s\nIch: 0.499 A\nIact: 0.500 A\nImax: 0.750 A";
    moveMouse(mouse);
    ASSERT_EQ(view.crosshair().text().toStdString(), atNine);

    QWheelEvent wheel(mouse, view.mapToGlobal(mouse), QPoint(), QPoint(0, -5 * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    ASSERT_TRUE(view.userViewActive());
    EXPECT_GT(view.xAxis->range().size(), 10.0); // zoomed out around the mouse

    // Dragging with the right button pulls the 4.5 s instant under the mouse.
    const QPointF from = pixelAt(4.5, 0.3);
    QMouseEvent press(QEvent::MouseButtonPress, from, view.mapToGlobal(from), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    QMouseEvent drag(QEvent::MouseMove, mouse, view.mapToGlobal(mouse), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, mouse, view.mapToGlobal(mouse), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    EXPECT_NEAR(view.xAxis->pixelToCoord(mouse.x()), 4.5, 1e-9);
    EXPECT_EQ(view.crosshair().text().toStdString(),
              "t = 4.5 s\nIch: 0.512 A\nIact: 0.500 A\nImax: 0.700 A");

    // A double click brings the whole charge back, and 9 s under the mouse.
    QMouseEvent reset(QEvent::MouseButtonDblClick, mouse, view.mapToGlobal(mouse), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &reset);
    EXPECT_FALSE(view.userViewActive());
    EXPECT_EQ(view.crosshair().text().toStdString(), atNine);
}

} // namespace
} // namespace brevant

/*
 * Checks a chart widget from the outside: points are appended to a recorded chart that the view
 * has been given as its source, the view is refreshed, and the resulting axis ranges, ticks,
 * legend entries and pixels are read back. Data reaches the graphs on `refresh()`, while ticks and
 * layout need a `replot()` as well, so tests that read those call both in that order. The legend
 * tests instead build a real window with a font of its own and compare the drawn text with the
 * same text painted freely on a blank image.
 */
#include "chart_fixture.h"
#include "gui/chart_view.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing_support::makeChart;

// A chart inside a window whose font is not the application's, as the main
// window sets its own.
struct ChartInWindow {
    QWidget window;
    // Owned by `window` as its child widget, so nothing here deletes it.
    ChartView* view;

    ChartInWindow(const ChartStyle& style, int fontPixelSize) {
        QFont font = window.font();
        font.setPixelSize(fontPixelSize);
        window.setFont(font);
        window.resize(450, 576);
        // Created after the font is set, so the view inherits the window's font from its
        // construction on.
        view = new ChartView(style, &window);
        view->setGeometry(window.rect());
        window.show();
        // Lays out and paints at once, so that a test can read the legend's rects right after
        // construction.
        view->replot(QCustomPlot::rpImmediateRefresh);
    }
};

// Charts to lay the legend out for: the two of the program and one whose
// titles have every letter that reaches below the baseline.
std::vector<ChartStyle> legendStyles() {
    ChartStyle descenders = voltageChartStyle();
    const char* titles[] = {"Vre_ch", "gypjq", "Vb"};
    // The voltage style has six series, so this cuts the list to three; the fill value would only
    // matter if the list had to grow.
    descenders.series.resize(std::size(titles), descenders.series.front());
    for (size_t i = 0; i < std::size(titles); ++i) {
        descenders.series[i].title = titles[i];
    }
    return {currentChartStyle(), voltageChartStyle(), descenders};
}

constexpr int kWindowFontPixelSizes[] = {11, 12, 14};

// The lowest row of `area` in `image` that holds a dark pixel of text, or -1.
int lowestInkRow(const QImage& image, const QRect& area) {
    // Going from the bottom up makes the first dark pixel found the answer. `area` must lie inside
    // the image, and since `QRect::bottom()` is itself part of the rect, the loop includes it.
    for (int y = area.bottom(); y >= area.top(); --y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Grey runs from 0 for black to 255 for white, so the faint edge pixels of smoothed
            // glyphs count as background.
            if (qGray(image.pixel(x, y)) < 160) {
                return y;
            }
        }
    }
    return -1;
}

// The lowest row of ink of `text` drawn in `font` with nothing cut off,
// counted from the top of the text.
int lowestInkRowOfWholeText(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    // Three text heights tall, so that ink reaching below the font's nominal height still lands in
    // the image and gets counted.
    QImage image(metrics.horizontalAdvance(text) + 4, 3 * metrics.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The rect is only one text height tall and the text starts at its top; `TextDontClip` lets
    // descenders run past it.
    painter.drawText(QRect(0, 0, image.width(), metrics.height()), Qt::TextDontClip, text);
    painter.end();
    return lowestInkRow(image, image.rect());
}

TEST(ChartView, LegendListsEverySeriesInOrderBeforeAnyPoint) {
    ChartView view(voltageChartStyle());
    RecordedChart chart = makeChart(voltageChartStyle());
    view.setSource(&chart);
    // Asserted, since the loop below dereferences a graph for each of the six titles.
    ASSERT_EQ(view.legend->itemCount(), 6);
    const char* titles[] = {"Vb", "Vact", "Vrs", "Vfull", "Vbmax", "Vre_ch"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view.graph(i)->name(), titles[i]);
        EXPECT_TRUE(view.legend->hasItemWithPlottable(view.graph(i)));
    }
    EXPECT_EQ(view.graph(0)->pen().style(), Qt::SolidLine);
    EXPECT_EQ(view.graph(0)->pen().color(), QColor(0, 0, 255));
    EXPECT_EQ(view.graph(5)->pen().style(), Qt::CustomDashLine);
    EXPECT_EQ(view.graph(5)->pen().color(), QColor(128, 128, 64));
}

// Changes only mark the view as due. The first `refresh()` takes in all 500 rounds and returns
// true; the second finds nothing new, returns false and leaves the count alone.
TEST(ChartView, ManyChangesBetweenTwoTicksCostOneRefresh) {
    ChartView view(currentChartStyle());
    RecordedChart chart = makeChart(currentChartStyle());
    view.setSource(&chart);
    // Read after `setSource()`, so that a refresh caused by attaching the chart is not counted.
    const int before = view.refreshCount();
    for (int i = 0; i < 500; ++i) {
        for (auto& s : chart.series) {
            s.append(i, 0.1 * i);
        }
    }
    EXPECT_TRUE(view.refresh());
    EXPECT_FALSE(view.refresh());
    EXPECT_EQ(view.refreshCount(), before + 1);
    EXPECT_EQ(view.graph(0)->data()->size(), 500);
}

TEST(ChartView, VoltageAxisStaysFixedWhileCurrentAxisFollowsAllSeries) {
    ChartView voltage(voltageChartStyle());
    RecordedChart v = makeChart(voltageChartStyle());
    voltage.setSource(&v);
    // Above the axis's upper end of 5.0, so an axis that followed its data would have to grow.
    v.series[0].append(0, 5.2);
    v.series[0].append(1, 3.7);
    voltage.refresh();
    EXPECT_EQ(voltage.yAxis->range().lower, 0.0);
    EXPECT_EQ(voltage.yAxis->range().upper, 5.0);

    ChartView current(currentChartStyle());
    RecordedChart c = makeChart(currentChartStyle());
    current.setSource(&c);
    // The first series spans only 0.1 to 0.12. An axis fitted to it alone would end far below the
    // 0.72 of the fifth series and fail the check.
    c.series[0].append(0, 0.1);
    c.series[0].append(10, 0.12);
    c.series[4].append(0, 0.72); // Imax reference line
    c.series[4].append(10, 0.72);
    current.refresh();
    EXPECT_LE(current.yAxis->range().lower, 0.1);
    EXPECT_GE(current.yAxis->range().upper, 0.72);
    EXPECT_GE(current.xAxis->range().upper, 10.0);
}

TEST(ChartView, AZoomedViewIsNotMovedByNewPointsUntilReset) {
    ChartView view(currentChartStyle());
    RecordedChart chart = makeChart(currentChartStyle());
    view.setSource(&chart);
    chart.series[0].append(0, 1);
    chart.series[0].append(10, 2);
    view.refresh();
    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user.
    // `sendEvent` delivers it before returning, so the zoom is in place on the next line.
    QWheelEvent wheel(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    ASSERT_TRUE(view.userViewActive());
    const QCPRange zoomed = view.xAxis->range();
    // Ten times as far out as the last point, so a view that still followed its data would visibly
    // change its range.
    chart.series[0].append(100, 3);
    view.refresh();
    EXPECT_EQ(view.xAxis->range(), zoomed);
    view.resetView();
    EXPECT_GE(view.xAxis->range().upper, 100.0);
}

// The wheel zooms time, so that whatever stands out of the line stays in
// view however far in; Ctrl+wheel zooms the values.
TEST(ChartView, TheWheelZoomsTimeAndWithCtrlTheValues) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        bool timeZoomed;
    } cases[] = {{Qt::NoModifier, true}, {Qt::ControlModifier, false}};
    // Each case gets a view of its own, so the zoom of one cannot show in the ranges of the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeZoomed ? "wheel" : "Ctrl+wheel");
        ChartView view(currentChartStyle());
        view.resize(449, 576);
        RecordedChart chart = makeChart(currentChartStyle());
        view.setSource(&chart);
        chart.series[0].append(0, 0.1);
        chart.series[0].append(10, 0.7);
        view.refresh();
        view.replot(); // lays the axis rect out, where the wheel acts
        const QCPRange time = view.xAxis->range();
        const QCPRange values = view.yAxis->range();
        const QPointF at = view.axisRect()->rect().center();
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          c.modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
        // Compares two truth values, so it also demands that the axis not meant by the wheel does
        // not shrink: with Ctrl, the time range must not get smaller.
        EXPECT_EQ(view.xAxis->range().size() < time.size(), c.timeZoomed);
        EXPECT_EQ(view.yAxis->range().size() < values.size(), !c.timeZoomed);
    }
}

// The tick step of the current chart's y axis when its points span `lower` to
// `upper`; every tick must lie on a multiple of it.
double currentAxisStep(double lower, double upper) {
    ChartView view(currentChartStyle());
    view.resize(449, 576);
    RecordedChart chart = makeChart(currentChartStyle());
    view.setSource(&chart);
    chart.series[0].append(0, lower);
    chart.series[0].append(10, upper);
    view.refresh();
    // The axis works out its ticks while replotting; without this they would not yet match the
    // refreshed range.
    view.replot(QCustomPlot::rpImmediateRefresh);
    const QVector<double> ticks = view.yAxis->tickVector();
    // The 0 returned here fails the caller's comparison too, as the steps it expects are above
    // zero.
    if (ticks.size() < 2) {
        ADD_FAILURE() << "fewer than two ticks";
        return 0;
    }
    const double step = ticks[1] - ticks[0];
    for (double tick : ticks) {
        // The quotient must be a whole number up to rounding: 0.75 on a step of 0.25 gives 3,
        // while 0.4 would give 1.6 and fail.
        EXPECT_NEAR(tick / step, std::round(tick / step), 1e-6) << tick << " on a step of " << step;
    }
    return step;
}

TEST(ChartAxis, CurrentStepsAreOneTwoTwoAndAHalfOrFiveTimesAPowerOfTen) {
    struct Case {
        double lower, upper, step;
    } cases[] = {
        {0.1, 0.72, 0.1},   {0.0, 0.8, 0.2},  // rather than 0.15
        {0.0, 0.25, 0.05},  {0.0, 1.5, 0.25}, // rather than 0.3
        {0.0, 2.0, 0.5},                      // rather than 0.4
        {0.0, 3.5, 0.5},                      // rather than 0.6
        {0.48, 0.52, 0.01}, {0.0, 12.0, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + " to " + std::to_string(c.upper));
        // The tolerance scales with the step, so 0.01 is held as strictly as 2.5.
        EXPECT_NEAR(currentAxisStep(c.lower, c.upper), c.step, c.step * 1e-9);
    }
}

TEST(ChartLegend, EveryItemHasTheFullHeightOfTheWindowsFont) {
    for (const ChartStyle& style : legendStyles()) {
        for (int pixelSize : kWindowFontPixelSizes) {
            ChartInWindow chart(style, pixelSize);
            // Lets the loop use one index for both the legend items and the style's series.
            ASSERT_EQ(chart.view->legend->itemCount(), static_cast<int>(style.series.size()));
            for (int i = 0; i < chart.view->legend->itemCount(); ++i) {
                const QCPAbstractLegendItem* item = chart.view->legend->item(i);
                SCOPED_TRACE(style.series[i].title.toStdString() + " at " +
                             std::to_string(pixelSize) + " px");
                EXPECT_EQ(item->font().toString().toStdString(),
                          chart.window.font().toString().toStdString());
                // QCustomPlot clips every element one pixel above its rect,
                // so the rect's bottom row is never drawn.
                EXPECT_GE(item->outerRect().height() - 1, QFontMetrics(item->font()).height());
            }
        }
    }
}

TEST(ChartLegend, DrawsUnderscoresAndDescendersWhole) {
    for (const ChartStyle& style : legendStyles()) {
        for (int pixelSize : kWindowFontPixelSizes) {
            ChartInWindow chart(style, pixelSize);
            // Item rects are used below as pixel positions in this image, which holds at a device
            // pixel ratio of 1.
            const QImage shot = chart.view->grab().toImage();
            const QCPLegend& legend = *chart.view->legend;
            for (int i = 0; i < legend.itemCount(); ++i) {
                const QCPAbstractLegendItem* item = legend.item(i);
                const QString& title = style.series[i].title;
                SCOPED_TRACE(title.toStdString() + " at " + std::to_string(pixelSize) + " px");
                // The text follows the line sample; below it lie the
                // legend's margin and frame, never the item's ink.
                const QRect outer = item->outerRect();
                // Starts right of the line sample, whose own dark pixels would otherwise be taken
                // for text.
                const int textLeft =
                    outer.left() + legend.iconSize().width() + legend.iconTextPadding();
                // Reaches below the item down to the row above the legend's last one. An item laid
                // out underneath would add its ink here, so the comparison needs the items side by
                // side.
                const QRect textArea(QPoint(textLeft, outer.top()),
                                     QPoint(outer.right(), legend.outerRect().bottom() - 1));
                const int wholeText = lowestInkRowOfWholeText(item->font(), title);
                ASSERT_GE(wholeText, 0);
                // Both rows count from the top of the text. With the item at row 10 and whole text
                // reaching row 14 of its own, the shot must have ink down to row 24; a clipped
                // descender ends earlier and fails.
                EXPECT_EQ(lowestInkRow(shot, textArea) - outer.top(), wholeText);
            }
        }
    }
}

} // namespace
} // namespace brevant

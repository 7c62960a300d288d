// A chart zoomed into a logged charge: every frame of the stretch in view
// drawn from its pyramid, the recorder's points again once reset, and the
// recorder's points with a note when there are no frames to draw from.

#include "gui/chart_view.h"
#include "gui/drawn_points.h"
#include "lod/lod_format.h"
#include "testing/event_loop.h"
#include "zoom_test_charge.h"

#include <QSignalSpy>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace brevant {
namespace {

using testing_support::ZoomTestCharge;

struct ZoomedChart : ::testing::Test {
    // The charge is declared before the view and so outlives it; the view is given pointers into
    // it.
    ZoomTestCharge charge;
    ChartView view{currentChartStyle()};

    // The view is shown and its events are handled here so that it is laid out before a test turns
    // coordinates into pixels.
    ZoomedChart() {
        view.resize(450, 320);
        view.setSource(&charge.current);
        view.show();
        QCoreApplication::processEvents();
    }
    // Runs before either member is destroyed, so the view lets go of the charge's data while that
    // still exists.
    ~ZoomedChart() override { view.setSource(nullptr); }

    static ZoomReferences defaults() { return {defaultChargeParameters(), {}}; }

    // The user's wheel makes the view the user's; the stretch is then set as
    // a zoom would leave it.
    void zoomTo(double from, double to) {
        const QPointF at = view.axisRect()->rect().center();
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
        // Set after the wheel event, so that this range replaces whatever the wheel itself zoomed
        // to.
        view.xAxis->setRange(from, to);
    }
    // Zooms and waits until the answer is drawn.
    bool zoomAndWait(double from, double to) {
        // The spy is made before the zoom, so a drawing that follows at once is counted too.
        QSignalSpy drawn(&view, &ChartView::zoomDrawn);
        zoomTo(from, to);
        return testing::waitFor([&] { return !drawn.isEmpty(); });
    }

    // Values come back in key order with the NaNs kept, since the gap test counts them.
    std::vector<double> drawnValues(int graph = 0) const {
        std::vector<double> values;
        for (const QCPGraphData& point : *view.graph(graph)->data()) {
            values.push_back(point.value);
        }
        return values;
    }
    double drawnMax(double from, double to) const {
        // Returned as it is when no point lies in the stretch, so an empty graph cannot be
        // mistaken for one drawing a current of zero.
        double greatest = -1;
        for (const QCPGraphData& point : *view.graph(0)->data()) {
            if (point.key >= from && point.key <= to && !std::isnan(point.value)) {
                greatest = std::max(greatest, point.value);
            }
        }
        return greatest;
    }
    // Compares the graph with what drawnPoints() makes of the recorder's series, not with the raw
    // series. NaN is not equal to itself, so a NaN on either side makes the answer false.
    bool drawsTheRecordersPoints() const {
        const DrawnPoints recorded =
            drawnPoints(charge.current.series[0].xs(), charge.current.series[0].ys());
        const std::vector<double> values = drawnValues();
        return values == std::vector<double>(recorded.values.begin(), recorded.values.end()) &&
               view.graph(0)->data()->size() == recorded.keys.size();
    }
};

TEST_F(ZoomedChart, AOneFrameSpikeTheRecorderMissedIsDrawnAtEveryZoom) {
    view.setZoomSource(charge.pyramid, defaults());
    // Unzoomed the chart is the recorder's, which never saw the spike.
    ASSERT_TRUE(drawsTheRecordersPoints());
    // The recorder's points must stay under 0.7 A, or finding the spike later would not show that
    // it came from the pyramid.
    ASSERT_LT(drawnMax(-1e9, 1e9), 0.7);

    const double at = ZoomTestCharge::timeOf(ZoomTestCharge::kSpikeRow);
    // From more than half an hour down to a twentieth of a second. The spike stands a third of the
    // way into each view: for 1.8 s the view runs from 0.6 s before it to 1.2 s after it.
    for (const double span : {2000.0, 44.0, 1.8, 0.05}) {
        SCOPED_TRACE("a view of " + std::to_string(span) + " s");
        ASSERT_TRUE(zoomAndWait(at - span / 3, at + span * 2 / 3));
        EXPECT_TRUE(view.drawsEveryFrame());
        EXPECT_EQ(drawnMax(at - span / 3, at + span * 2 / 3), ZoomTestCharge::kSpikeAmperes);
        EXPECT_EQ(view.zoomNote(), QString());
    }
    // A view of one frame marks it as a point.
    EXPECT_NE(view.graph(0)->scatterStyle().shape(), QCPScatterStyle::ssNone);

    // Resetting must undo the point marks as well as the data, or the recorder's line would keep
    // the dots of the closest zoom.
    view.resetView();
    EXPECT_FALSE(view.drawsEveryFrame());
    EXPECT_TRUE(drawsTheRecordersPoints());
    EXPECT_EQ(view.graph(0)->scatterStyle().shape(), QCPScatterStyle::ssNone);
}

TEST_F(ZoomedChart, TheCrosshairReadsTheFrameDrawnUnderIt) {
    view.setZoomSource(charge.pyramid, defaults());
    const double at = ZoomTestCharge::timeOf(ZoomTestCharge::kSpikeRow);
    ASSERT_TRUE(zoomAndWait(at - 0.9, at + 0.9));
    // Taken after the zoom, because the pixel depends on the axis ranges. The pointer stands at
    // 0.3 A, so a reading of 0.705 A must come from the frame and not from the pointer's height.
    const QPointF pixel(view.xAxis->coordToPixel(at + 0.02), view.yAxis->coordToPixel(0.3));
    QMouseEvent move(QEvent::MouseMove, pixel, view.mapToGlobal(pixel), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_TRUE(view.crosshair().text().contains("Ich: 0.705 A"))
        << view.crosshair().text().toStdString();
}

TEST_F(ZoomedChart, TheLineBreaksAtAGapAndABandMarksItInBothViews) {
    view.setZoomSource(charge.pyramid, defaults());
    // The band is there before any zoom, taken from the source without a call to setGaps().
    ASSERT_EQ(view.bandedGaps().size(), 1u);
    EXPECT_EQ(view.bandedGaps()[0].start, charge.gaps[0].start);

    const double gapStart = charge.gaps[0].start;
    ASSERT_TRUE(zoomAndWait(gapStart - 100, gapStart + 100));
    const std::vector<double> values = drawnValues();
    // A single NaN breaks the line once; a second would mean another break in a stretch that has
    // one gap.
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
              1);
    EXPECT_EQ(view.bandedGaps().size(), 1u);

    // Without a source the bands are those the window gives.
    view.setZoomSource(nullptr);
    // The source's bands go with it, which leaves the view empty until setGaps() fills it.
    EXPECT_TRUE(view.bandedGaps().empty());
    view.setGaps(charge.gaps);
    EXPECT_EQ(view.bandedGaps().size(), 1u);
}

TEST_F(ZoomedChart, TheReferenceLinesStepAtARecordedChange) {
    ZoomReferences references = defaults();
    const double changedAt = ZoomTestCharge::timeOf(ZoomTestCharge::kSpikeRow) + 0.05;
    // Iact goes from 0.08 to 0.125 in the middle of the view, 10 s from either end.
    references.changes.push_back({changedAt, "Iact", 0.08, 0.125});
    view.setZoomSource(charge.pyramid, references);
    ASSERT_TRUE(zoomAndWait(changedAt - 10, changedAt + 10));
    const QCPGraph& iact = *view.graph(1);
    ASSERT_GE(iact.data()->size(), 4);
    // Old up to the change, new from it, with nothing in between.
    for (const QCPGraphData& point : *iact.data()) {
        // At the very moment of the change either value may stand, since an upright step needs a
        // point of each there; the last branch compares the point with itself and so accepts both.
        EXPECT_EQ(point.value, point.key < changedAt   ? 0.08
                               : point.key > changedAt ? 0.125
                                                       : point.value);
    }
    // Four points are enough for one step: the left end and the change at 0.08, the change and the
    // right end at 0.125.
    EXPECT_EQ(iact.data()->size(), 4);
}

TEST_F(ZoomedChart, WithoutASourceTheZoomedViewIsTheRecordersAndSaysSo) {
    view.setZoomSource(nullptr);
    // There is no answer to wait for without a source, so the points and the note are checked
    // straight after the zoom.
    zoomTo(100, 200);
    EXPECT_TRUE(drawsTheRecordersPoints());
    EXPECT_EQ(view.zoomNote(), "Zoomed: the recorder's points; logging is off");
    view.resetView();
    EXPECT_EQ(view.zoomNote(), QString());
}

// A source whose CSV changed under it.
class StaleSource : public LodSource {
  public:
    // The row count and the times answer normally, so the failure shows only when the view asks
    // for data.
    std::uint32_t rowCount() const override { return 10; }
    double firstTime() const override { return 0; }
    double lastTime() const override { return 1000; }
    std::vector<ChargeGap> gaps() const override { return {}; }
    // This and rows() both throw, so the test does not depend on which of them the view asks.
    std::vector<LodColumn> columns(LodChannel, double, double, std::uint32_t) const override {
        throw LodStaleError("test.bdf.csv changed since its pyramid was made");
    }
    LodRows rows(double, double, std::size_t) const override {
        throw LodStaleError("test.bdf.csv changed since its pyramid was made");
    }
};

TEST_F(ZoomedChart, ASourceThatCannotAnswerLeavesTheRecordersPointsWithANote) {
    // A good source is drawn first, so the checks below show the view falling back from every
    // frame to the recorder's points.
    view.setZoomSource(charge.pyramid, defaults());
    ASSERT_TRUE(zoomAndWait(1000, 1100));
    ASSERT_TRUE(view.drawsEveryFrame());
    view.setZoomSource(std::make_shared<StaleSource>(), defaults());
    // The wait relies on zoomDrawn being emitted for a failed answer too.
    ASSERT_TRUE(zoomAndWait(1000, 1050));
    EXPECT_FALSE(view.drawsEveryFrame());
    EXPECT_TRUE(drawsTheRecordersPoints());
    EXPECT_EQ(view.zoomNote(), "Zoomed: the recorder's points; the log cannot be read: "
                               "test.bdf.csv changed since its pyramid was made");
}

// The pyramid, whose first question waits until the test lets it go on.
class HeldSource : public LodSource {
  public:
    explicit HeldSource(std::shared_ptr<const LodSource> inner) : inner_(std::move(inner)) {}
    std::uint32_t rowCount() const override { return inner_->rowCount(); }
    double firstTime() const override { return inner_->firstTime(); }
    double lastTime() const override { return inner_->lastTime(); }
    std::vector<ChargeGap> gaps() const override { return inner_->gaps(); }
    std::vector<LodColumn> columns(LodChannel channel, double from, double to,
                                   std::uint32_t n) const override {
        // Must run on another thread than the test's, which is the one that calls release(); on
        // the same thread the wait would not end.
        std::unique_lock lock(mutex_);
        if (!entered_) {
            entered_ = true;
            // Waiting gives up the mutex, so entered() and release() can take it meanwhile. The
            // predicate covers a release that comes before the wait and wake-ups without cause.
            released_.wait(lock, [this] { return open_; });
        }
        // Only the flags need the lock; holding it during the inner query would make entered()
        // wait for that query.
        lock.unlock();
        return inner_->columns(channel, from, to, n);
    }
    // Does not wait, so a test that wants the source held must zoom to a stretch wide enough to be
    // asked for in columns.
    LodRows rows(double from, double to, std::size_t limit) const override {
        return inner_->rows(from, to, limit);
    }
    bool entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void release() {
        {
            // Set under the lock, so the change cannot fall between the waiter's check and its
            // sleep and be missed.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }

  private:
    std::shared_ptr<const LodSource> inner_;
    // Mutable because columns() is const and still has to lock, wait and note that it was entered.
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    mutable bool entered_ = false;
    bool open_ = false;
};

TEST_F(ZoomedChart, OnlyTheNewestViewIsDrawn) {
    const auto held = std::make_shared<HeldSource>(charge.pyramid);
    view.setZoomSource(held, defaults());
    // The stretch of each drawing, as it is drawn.
    std::vector<std::pair<double, double>> drawings;
    QObject::connect(&view, &ChartView::zoomDrawn, [&] {
        const auto& data = *view.graph(0)->data();
        // Recorded at once, as a later drawing replaces the graph's data. An empty graph gives 0
        // and 0, which fails the lower bound at the end.
        drawings.emplace_back(data.isEmpty() ? 0 : data.constBegin()->key,
                              data.isEmpty() ? 0 : (data.constEnd() - 1)->key);
    });
    zoomTo(100, 1900);
    // The first view's answer is on its way when the user zooms again.
    ASSERT_TRUE(testing::waitFor([&] { return held->entered(); }));
    // The wheel in zoomTo() has already made the view the user's, so setting the range is enough
    // for a second zoom.
    view.xAxis->setRange(500, 510);
    QCoreApplication::processEvents();
    // Let go only after the second zoom is handled, so that the first answer arrives when it is
    // already out of date.
    held->release();
    ASSERT_TRUE(testing::waitFor([&] { return !drawings.empty(); }));
    // One drawing means the first answer was dropped, not drawn and then replaced.
    ASSERT_EQ(drawings.size(), 1u);
    // A second of slack on either side of 500 to 510 allows for points just outside the view; the
    // first view's points would start near 100.
    EXPECT_GE(drawings[0].first, 499.0);
    EXPECT_LE(drawings[0].second, 511.0);
}

} // namespace
} // namespace brevant

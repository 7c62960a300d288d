// The frame path decodes each StatusFrame once for the log, the observers
// and the recorder, and ends with what separate decodes would give: the
// same rows, points and errors, also for frames that waited behind a box.

#include "common/errors.h"
#include "pipeline/frame_path.h"
#include "testing/charger_frames.h"
#include "testing/manual_time.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::bytesOf;
using testing::startFrame;
using testing::statusFrame;

// What the path told: the rows logged, the failures.
class Told : public BoardObserver {
  public:
    // Keeps a copy of the row. A null `logged` means the frame gave no row, so `rows` may hold
    // fewer entries than there were frames.
    void statusFrameCut(const DecodedStatusFrame&, const ChargeRow* logged) override {
        if (logged != nullptr) {
            rows.push_back(*logged);
        }
    }
    void frameFailed(std::exception_ptr error) override { failures.push_back(messageOf(error)); }

    std::vector<ChargeRow> rows;
    std::vector<std::string> failures;
};

// The same frames through a recorder and a logger of their own, each of
// which decodes by itself: what the path must match.
struct SeparateDecodes {
    // The recorder's clock holds `time` by reference, so the ManualTime must outlive this object.
    // Handing in the path's own one gives both sides the same wall clock, without which their
    // points could differ for no reason of decoding.
    explicit SeparateDecodes(testing::ManualTime& time, const ChargeParameters& parameters)
        : recorder(
              parameters, header, [&time] { return time.localWallClockMs(time.unixMs()); }, "."),
          logger(ChargeLogSetup{{}, "test", chargeLogClockOn(time), {}, false}, parameters, {}) {
        recorder.resetDecimation();
    }
    void start(const std::string& frame) {
        logger.onStartFrame(bytesOf(frame));
        deliver([&] { recorder.onStartFrame(bytesOf(frame)); });
    }
    // The logger goes first and its row is kept before the recorder sees the frame, so a frame the
    // recorder refuses still counts as a row. Only the recorder runs inside deliver(); an
    // exception from the logger would fail the test.
    void status(const std::string& frame) {
        logger.onStatusFrame(bytesOf(frame));
        if (const ChargeRow* row = logger.latestRow()) {
            rows.push_back(*row);
        }
        deliver([&] { recorder.onStatusFrame(bytesOf(frame)); });
    }
    // Turns whatever `f` throws into text with messageOf(), just as Told does, so that the two
    // failure lists can be compared entry by entry.
    template <typename F> void deliver(F&& f) {
        try {
            f();
        } catch (...) {
            failures.push_back(messageOf(std::current_exception()));
        }
    }

    // Stands ahead of `recorder` because members are built in the order of declaration and the
    // recorder's constructor is given this header.
    struct NoHeader : RecorderHeader {
        void readoutChanged(const HeaderReadout&) override {}
        void hideWarning() override {}
    } header;
    ChargeRecorder recorder;
    ChargeLogger logger;
    std::vector<ChargeRow> rows;
    std::vector<std::string> failures;
};

// Each test starts with an open port and with failures caught, so a bad frame ends in
// told.failures instead of leaving receive() as an exception.
class FramePathTest : public ::testing::Test {
  protected:
    FramePathTest() {
        FramePathSetup setup;
        setup.time = &time;
        setup.log.logging = false;
        path = std::make_unique<FramePath>(setup, parameters);
        path->addObserver(told);
        path->catchFrameFailures(true);
        path->extraction().portOpened();
    }

    // The size check is fatal because the loop indexes both vectors with one counter; it leaves
    // only this helper, and the calling test goes on. Values are compared exactly, without
    // tolerance, and an empty voltage matches only another empty one.
    static void expectSameRows(const std::vector<ChargeRow>& got,
                               const std::vector<ChargeRow>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].frame, want[i].frame);
            EXPECT_EQ(got[i].current, want[i].current);
            EXPECT_EQ(got[i].voltage, want[i].voltage);
            EXPECT_EQ(got[i].thermistorResistance, want[i].thermistorResistance);
            EXPECT_EQ(got[i].chargingCapacity, want[i].chargingCapacity);
        }
    }

    // Compares the points series by series. The size check keeps the index `s` inside both lists,
    // and the frame counters must agree as well as the points.
    void expectSamePoints(const ChargeRecorder& got, const ChargeRecorder& want) {
        for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
            const auto& a = got.chart(id).series;
            const auto& b = want.chart(id).series;
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t s = 0; s < a.size(); ++s) {
                EXPECT_EQ(a[s].xs(), b[s].xs());
                EXPECT_EQ(a[s].ys(), b[s].ys());
            }
        }
        EXPECT_EQ(got.frameCounter(), want.frameCounter());
    }

    testing::ManualTime time;
    ChargeParameters parameters = defaultChargeParameters();
    Told told;
    // Declared last so that it is destroyed first: the path was given `time`, `parameters` and
    // `told`, which must still exist while it goes.
    std::unique_ptr<FramePath> path;
};

TEST_F(FramePathTest, DecodesEachStatusFrameOnceForTheLogTheObserversAndTheRecorder) {
    SeparateDecodes want(time, parameters);
    std::vector<std::string> frames{startFrame("0700")};
    // The current field runs from 0x100 to 0x127, a different value for each frame, so a decode
    // handed to the wrong frame shows up as a wrong row or point.
    for (int i = 0; i < 40; ++i) {
        frames.push_back(statusFrame('2', '0', 0x100 + i, 0x0700, 0x0123));
    }
    frames.push_back(
        statusFrame('Z', '0', 0x200, 0x0700, 0x0123)); // a bad state field fails the recorder
    frames.push_back(startFrame("07x0"));              // a bad correction: the log's Vb empty
    for (int i = 0; i < 5; ++i) {
        frames.push_back(statusFrame('2', '0', 0x300 + i, 0x0700, 0x0123));
    }

    std::uint64_t decodes = 0;
    for (const std::string& frame : frames) {
        time.advance(std::chrono::milliseconds(250));
        // The counter belongs to the thread, and the separate decodes below run on the same one.
        // Reading it just before and after receive() keeps their decodes out of the sum.
        const std::uint64_t before = statusFramesDecodedOnThisThread();
        path->extraction().receive(bytesOf(frame));
        decodes += statusFramesDecodedOnThisThread() - before;
        if (frame.front() == 'I') {
            want.start(frame);
        } else {
            want.status(frame);
        }
    }
    // 40 good frames, 1 with the bad state field and 5 after the second start frame make 46; the
    // two start frames do not count. A second decode for any consumer would raise the number.
    EXPECT_EQ(decodes, 46U);
    expectSameRows(told.rows, want.rows);
    expectSamePoints(path->recorder(), want.recorder);
    EXPECT_EQ(told.failures, want.failures);
    ASSERT_FALSE(told.rows.empty());
    // Equal rows alone would not show that the bad correction took effect. The last row comes from
    // one of the five frames behind it and must have no voltage.
    EXPECT_FALSE(told.rows.back().voltage.has_value());
}

TEST_F(FramePathTest, AFrameThatWaitedBehindABoxKeepsItsDecode) {
    path->extraction().receive(bytesOf(startFrame("0700")));
    path->extraction().hold();
    // Read after the start frame and before the first held one, so the difference covers both the
    // arrival of the 30 frames and their later delivery. Decoding again on delivery would give 60.
    const std::uint64_t before = statusFramesDecodedOnThisThread();
    for (int i = 0; i < 30; ++i) {
        path->extraction().receive(bytesOf(statusFrame('2', '0', 0x100 + i, 0x0700, 0x0123)));
    }
    path->extraction().release();
    // An empty receive() brings no new bytes; it gives the frames that waited their turn now that
    // the hold is gone.
    path->extraction().receive({});
    EXPECT_EQ(statusFramesDecodedOnThisThread() - before, 30U);
    EXPECT_EQ(path->recorder().chart(ChartId::Current).series[0].count(), 30);
}

TEST_F(FramePathTest, ParametersChangedWhileFramesWaitReachTheRecorderAsItAlwaysReadsThem) {
    SeparateDecodes want(time, parameters);
    path->extraction().receive(bytesOf(startFrame("0700")));
    want.start(startFrame("0700"));
    path->extraction().hold();
    for (int i = 0; i < 8; ++i) {
        path->extraction().receive(bytesOf(statusFrame('2', '0', 0x100 + i, 0x0700, 0x0123)));
        // Feeds the logger directly instead of through want.status(), which would hand the frame
        // to the recorder too, before the gain changes. The recorder gets the same eight frames
        // after the change.
        want.logger.onStatusFrame(bytesOf(statusFrame('2', '0', 0x100 + i, 0x0700, 0x0123)));
        want.rows.push_back(*want.logger.latestRow());
    }
    // The settings' OK while the frames wait: the log took them with the
    // old gain, the charts show them with the new one.
    parameters.GainI *= 2;
    path->parametersChanged();
    for (int i = 0; i < 8; ++i) {
        want.deliver([&] {
            want.recorder.onStatusFrame(bytesOf(statusFrame('2', '0', 0x100 + i, 0x0700, 0x0123)));
        });
    }
    path->extraction().release();
    path->extraction().receive({});
    expectSameRows(told.rows, want.rows);
    expectSamePoints(path->recorder(), want.recorder);
}

TEST_F(FramePathTest, DecodesOfFramesDroppedFromTheQueueAreNotGivenToLaterFrames) {
    path->extraction().receive(bytesOf(startFrame("0700")));
    path->extraction().hold();
    // The dropped frame carries 0x111 and the later one 0x222. Were the decode of the first left
    // behind in the queue, the second would be drawn with the current of the first.
    path->extraction().receive(bytesOf(statusFrame('2', '0', 0x111, 0x0700, 0x0123)));
    // A close drops the queued frame; the next open starts afresh.
    path->extraction().portClosing();
    path->extraction().release();
    path->extraction().portOpened();
    path->extraction().receive(bytesOf(statusFrame('2', '0', 0x222, 0x0700, 0x0123)));

    // The expected side never sees the 0x111 frame, so its charts and frame counter are those of a
    // recorder that got the start frame and 0x222 alone.
    SeparateDecodes want(time, parameters);
    want.start(startFrame("0700"));
    want.deliver([&] {
        want.recorder.onStatusFrame(bytesOf(statusFrame('2', '0', 0x222, 0x0700, 0x0123)));
    });
    expectSamePoints(path->recorder(), want.recorder);
}

TEST_F(FramePathTest, CountsTheStatusFramesThatFailInTheChargesSummaryCaughtOrNot) {
    const std::string good = statusFrame('2', '0', 0x100, 0x0700, 0x0123);
    const std::string bad = statusFrame('Z', '0', 0x100, 0x0700, 0x0123); // fails the recorder
    path->extraction().receive(bytesOf(startFrame("0700")));
    path->extraction().receive(bytesOf(good));
    path->extraction().receive(bytesOf(bad));
    // Left to the feeder, the failure leaves the extraction; the frames
    // behind it go on with the next receive().
    path->catchFrameFailures(false);
    // The first bad frame throws while the good one and the second bad one are still waiting. The
    // empty receive() below then takes the good one and throws at the last.
    EXPECT_THROW(path->extraction().receive(bytesOf(bad + good + bad)), BrevantError);
    EXPECT_THROW(path->extraction().receive({}), BrevantError);
    path->catchFrameFailures(true);
    path->extraction().receive(bytesOf(good));
    EXPECT_EQ(told.failures.size(), 1u) << "the caught one";

    const auto summary = path->logger().endCharge(ChargeStop::ProgramExit);
    ASSERT_TRUE(summary);
    // One failure was caught and two were thrown, which makes 3 errors. The rows are good, bad,
    // then bad, good, bad, then good: 6 in all.
    EXPECT_EQ(summary->frameErrors, 3);
    EXPECT_EQ(summary->rows, 6) << "a frame that failed is logged all the same";
}

} // namespace
} // namespace brevant

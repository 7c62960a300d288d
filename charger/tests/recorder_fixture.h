/*
 * Feeds a ChargeRecorder with start and status frames and reads back how many points its chart
 * series hold. Time moves only when a test or deliverGoodFrames changes nowMs, which the
 * recorder's clock reads.
 */
#pragma once
// The recorder under test with a settable clock, and the frames it is fed.

#include "charger/charge_recorder.h"
#include "charger/text_header.h"
#include "common/errors.h"
#include "testing/charger_frames.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brevant::recorder_testing {

constexpr double kPrintedPrecision = 5e-7;

using testing::bytesOf;
using testing::hexCode;
using testing::statusFrame;

// Codes 512, 1024 and 256.
inline const std::string kGoodFrame = statusFrame();

class RecorderTest : public ::testing::Test {
  protected:
    void deliverStart(const std::string& frame) { recorder.onStartFrame(bytesOf(frame)); }
    void deliverStatus(const std::string& frame) { recorder.onStatusFrame(bytesOf(frame)); }

    // One good StatusFrame per second of the recording.
    void deliverGoodFrames(int count) {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the delivery: from the initial value, three frames come at
            // 50,001,000, 50,002,000 and 50,003,000 ms.
            nowMs += 1000;
            deliverStatus(kGoodFrame);
        }
    }

    const std::vector<RecordedSeries>& series(ChartId id) const {
        return recorder.chart(id).series;
    }
    // The index is not checked and must be below the number of series in that chart.
    int count(ChartId id, int index) const {
        return series(id)[static_cast<size_t>(index)].count();
    }

    // The point count of every series: Chart_I then Chart_V.
    std::vector<int> counts() const {
        std::vector<int> all;
        for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
            for (const auto& s : series(id)) {
                all.push_back(s.count());
            }
        }
        return all;
    }

    template <typename F> std::string errorOf(F&& deliver) {
        try {
            deliver();
        } catch (const BrevantError& e) {
            return e.message();
        }
        // Differs from every real message, so an unexpected success shows in the comparison.
        return "(no error)";
    }

    ChargeParameters parameters = defaultChargeParameters();
    TextHeader header;
    std::int64_t nowMs = 50'000'000;
    // Must stay declared last: members are initialised in order, and this one uses those above.
    ChargeRecorder recorder{parameters, header, [this] { return nowMs; }, "."};
};

// Matches the order of counts(): five series of Chart_I, then six of Chart_V.
inline std::vector<int> allCounts(int iCount, int vCount) {
    std::vector<int> all(5, iCount);
    all.insert(all.end(), 6, vCount);
    return all;
}

} // namespace brevant::recorder_testing

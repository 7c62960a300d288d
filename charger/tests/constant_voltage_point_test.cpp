#include "charge_fixture.h"
#include "charger/charge_summary.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace brevant {
namespace {

using namespace charge_testing;
using std::nullopt;

constexpr std::int32_t kActivation = 1;
constexpr std::int32_t kRapid = 2;
constexpr std::int32_t kCompleted = 3;
constexpr double kFull = 4.2;
// Inside and just outside the margin below kFull.
constexpr double kAt = kFull - kConstantVoltageMargin / 2;
constexpr double kShort = kFull - kConstantVoltageMargin * 1.5;

// Currents and times that sum exactly, so the figures compare as they are.
ConstantVoltagePoint pointAt(double time, double voltage, double chargeAs, double ccSeconds,
                             double ccChargeAs, double cvSeconds, double cvChargeAs) {
    return {time,      voltage,          chargeAs / 3600, ccSeconds, ccChargeAs / 3600,
            cvSeconds, cvChargeAs / 3600};
}

TEST(ConstantVoltagePoint, IsTheFirstRapidRowAtVfullAndSplitsRapidThere) {
    // Activation at 0.25 A, and its pair into Rapid: 0.875 As before Rapid.
    constexpr double kBefore = 0.25 + 0.625;
    const ChargeEvents activation = {rowAt(0, kActivation, 0.25, 3.6),
                                     rowAt(1, kActivation, 0.25, 3.6)};
    const ChargeEvents rapidToFull = {rowAt(2, kRapid, 1, 4.0),     rowAt(3, kRapid, 1, 4.05),
                                      rowAt(4, kRapid, 1, 4.1),     rowAt(5, kRapid, 1, 4.15),
                                      rowAt(6, kRapid, 1, kAt),     rowAt(7, kRapid, 0.75, kFull),
                                      rowAt(8, kRapid, 0.5, kFull), rowAt(9, kCompleted, 0, 4.1)};
    const struct {
        const char* name;
        std::optional<double> fullVoltage;
        ChargeEvents events;
        std::optional<ConstantVoltagePoint> expected;
    } cases[] = {
        {"reached, then topped up in Rapid again", kFull,
         joined({activation,
                 rapidToFull,
                 {rowAt(10, kCompleted, 0, 4.1), rowAt(11, kRapid, 1, kAt),
                  rowAt(12, kRapid, 1, kFull), rowAt(13, kCompleted, 0, 4.1)}}),
         // CC: 2 s to 6 s at 1 A; CV: 6 to 7 at 0.875, 7 to 8 at 0.625, 8 to
         // the completion at 0.25 A.
         pointAt(6, kAt, kBefore + 4, 4, 4, 3, 0.875 + 0.625 + 0.25)},
        {"never reached", kFull,
         joined({activation,
                 {rowAt(2, kRapid, 1, 4.0), rowAt(3, kRapid, 1, kShort),
                  rowAt(4, kRapid, 1, kShort), rowAt(5, kCompleted, 0, 4.1)}}),
         nullopt},
        {"reached after a gap in Rapid", kFull,
         joined({activation,
                 {rowAt(2, kRapid, 1, 4.0), rowAt(3, kRapid, 1, 4.05), gapOf(3, 10),
                  rowAt(10, kRapid, 1, 4.1), rowAt(11, kRapid, 1, 4.15), rowAt(12, kRapid, 1, kAt),
                  rowAt(13, kRapid, 0.5, kFull), rowAt(14, kCompleted, 0, 4.1)}}),
         // The 7 s away count in neither part.
         pointAt(12, kAt, kBefore + 3, 3, 3, 2, 0.75 + 0.25)},
        {"noise that crosses the margin once and falls back", kFull,
         joined({activation,
                 {rowAt(2, kRapid, 1, 4.1), rowAt(3, kRapid, 1, kAt), rowAt(4, kRapid, 1, kShort),
                  rowAt(5, kRapid, 1, kShort), rowAt(6, kRapid, 1, kAt),
                  rowAt(7, kCompleted, 0, 4.1)}}),
         pointAt(3, kAt, kBefore + 1, 1, 1, 4, 3 + 0.5)},
        {"Vfull not known", nullopt, joined({activation, rapidToFull}), nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeFeed feed;
        if (c.fullVoltage) {
            feed.accumulator.setFullVoltage(*c.fullVoltage);
        }
        feed.add(c.events);
        const ChargeSummary summary = feed.summary();
        EXPECT_EQ(summary.constantVoltage, c.expected);
        if (c.expected) {
            // Rapid happened once before the completion: its two parts are
            // all of it, and the figures at completion are the same.
            ASSERT_TRUE(summary.atCompletion);
            EXPECT_EQ(summary.atCompletion->constantVoltage, c.expected);
        }
    }
}

TEST(ConstantVoltagePoint, AVfullThatIsNoNumberFindsNoPoint) {
    ChargeFeed feed;
    feed.accumulator.setFullVoltage(std::numeric_limits<double>::quiet_NaN());
    feed.add({rowAt(0, kRapid, 1, kFull), rowAt(1, kRapid, 1, kFull)});
    EXPECT_EQ(feed.summary().constantVoltage, nullopt);
}

TEST(ConstantVoltagePoint, TheFiguresAtAnErrorInRapidStayWhileRapidGoesOn) {
    // The charger reports an error and stays in Rapid: the figures at the
    // error keep the constant-voltage part as it stood then.
    ChargeFeed feed;
    feed.accumulator.setFullVoltage(kFull);
    ChargeRow error = rowAt(3, kRapid, 1, kFull);
    error.errorCode = 4;
    feed.add(
        {rowAt(0, kRapid, 1, 4.0), rowAt(2, kRapid, 1, kAt), error, rowAt(5, kRapid, 1, kFull)});
    const ChargeSummary summary = feed.summary();
    EXPECT_EQ(summary.constantVoltage, pointAt(2, kAt, 2, 2, 2, 3, 3));
    ASSERT_TRUE(summary.atCompletion);
    EXPECT_EQ(summary.atCompletion->end, (ChargeEnd{ChargeEndKind::ChargerError, 4}));
    EXPECT_EQ(summary.atCompletion->constantVoltage, pointAt(2, kAt, 2, 2, 2, 1, 1));
}

TEST(ChargeFrameErrors, AreCountedIntoTheSummaryAndTheFiguresAtCompletion) {
    ChargeFeed feed;
    feed.accumulator.addFrameError();
    feed.add(rowAt(0, kRapid, 1, 4.0));
    feed.accumulator.addFrameError();
    feed.add(rowAt(1, kCompleted, 0, 4.1));
    feed.accumulator.addFrameError(); // in the top-up
    const ChargeSummary summary = feed.summary();
    EXPECT_EQ(summary.frameErrors, 3);
    ASSERT_TRUE(summary.atCompletion);
    EXPECT_EQ(summary.atCompletion->frameErrors, 2);
}

} // namespace
} // namespace brevant

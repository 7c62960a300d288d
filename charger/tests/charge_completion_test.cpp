// The figures at completion: taken at the row with which the charger first
// said "Charge completed" (or, until it does, at its first error), and kept
// apart from the totals that top-up charges go on adding to.

#include "charge_fixture.h"
#include "charger/charge_summary.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace charge_testing;
using std::nullopt;

struct Report {
    std::optional<std::int32_t> state;
    std::optional<std::int32_t> error;
};

// A row a second, the current rising with every row so that the capacity
// tells the rows apart.
ChargeEvents rowsOf(const std::vector<Report>& reports) {
    ChargeEvents events;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        ChargeRow row = rowAt(static_cast<double>(i), reports[i].state, 0.1 * (i + 1), 4.0);
        row.errorCode = reports[i].error;
        events.push_back(row);
    }
    return events;
}

// What the summary said right after the row at `index`.
ChargeFiguresAtCompletion figuresAfterRow(const ChargeEvents& events, std::size_t index,
                                          ChargeEnd end) {
    const ChargeFeed upTo =
        fed(ChargeEvents(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(index) + 1));
    const ChargeSummary then = upTo.summary();
    return {end,           then.durationSeconds, then.capacityAh,  then.capacityMah,
            then.energyWh, then.states,          then.frameErrors, then.constantVoltage};
}

TEST(ChargeFiguresAtCompletion, AreTheFiguresAtTheChargersFirstWordOnTheEnd) {
    const ChargeEnd completed{ChargeEndKind::Completed, 0};
    struct Case {
        const char* name;
        std::vector<Report> rows;
        std::optional<std::size_t> takenAt; // the row; none: not taken
        ChargeEnd takenWith;
        const char* endText; // of the summary
    };
    const Case cases[] = {
        {"completed, then topped up and completed again",
         {{2, 0}, {2, 0}, {3, 0}, {3, 0}, {2, 0}, {2, 0}, {3, 0}},
         2,
         completed,
         "completed"},
        {"an error after completing",
         {{2, 0}, {3, 0}, {3, 0}, {4, 5}},
         1,
         completed,
         "error 5 Full Timeout Error"},
        {"completed after an error it recovered from",
         {{2, 0}, {4, 2}, {2, 0}, {3, 0}, {3, 0}},
         3,
         completed,
         "completed"},
        {"two errors and no completion",
         {{1, 0}, {4, 3}, {4, 6}, {4, 6}},
         1,
         {ChargeEndKind::ChargerError, 3},
         "error 6 Activation Start Timeout Error"},
        {"an error code outranks state 3 in one frame",
         {{2, 0}, {3, 4}, {3, 0}},
         2,
         completed,
         "completed"},
        {"state Error without an error code", {{2, 0}, {4, 0}}, nullopt, {}, "program exit"},
        {"a state that did not decode", {{2, 0}, {nullopt, 0}}, nullopt, {}, "program exit"},
        {"still charging", {{1, 0}, {2, 0}}, nullopt, {}, "program exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChargeEvents events = rowsOf(c.rows);
        const ChargeSummary summary = fed(events).summary();
        EXPECT_EQ(chargeEndText(summary.end), c.endText);
        ASSERT_EQ(summary.atCompletion.has_value(), c.takenAt.has_value());
        if (c.takenAt) {
            EXPECT_EQ(*summary.atCompletion, figuresAfterRow(events, *c.takenAt, c.takenWith));
        }
    }
}

TEST(ChargeFiguresAtCompletion, StayWhileTopUpChargesAddToTheTotals) {
    ChargeFeed feed = fed(rowsOf({{2, 0}, {2, 0}, {3, 0}}));
    const ChargeSummary atCompletion = feed.summary();
    ASSERT_TRUE(atCompletion.atCompletion);
    // Top-up charges: the charger leaves state 3 and comes back to it.
    for (int i = 0; i < 20; ++i) {
        ChargeRow row = rowAt(3.0 + i, i % 10 < 5 ? 2 : 3, 0.3);
        feed.add(row);
    }
    const ChargeSummary atTheEnd = feed.summary();
    EXPECT_GT(atTheEnd.capacityAh, atCompletion.capacityAh);
    EXPECT_GT(atTheEnd.durationSeconds, atCompletion.durationSeconds);
    EXPECT_EQ(atTheEnd.atCompletion, atCompletion.atCompletion);
    EXPECT_EQ(atTheEnd.atCompletion->capacityAh, atCompletion.capacityAh);
    EXPECT_EQ(atTheEnd.atCompletion->durationSeconds, 2.0);
    EXPECT_EQ(atTheEnd.atCompletion->states, atCompletion.states);
}

TEST(ChargeFiguresAtCompletion, AreNotMadeUpFromACheckpointThatHasAReportWithoutThem) {
    // An older program's checkpoint: the charger had completed, the totals
    // then were not kept.
    ChargeFeed before = fed(rowsOf({{2, 0}, {3, 0}}));
    ChargeCheckpoint older = before.accumulator.checkpoint();
    older.atCompletion.reset();
    ChargeFeed after{ChargeAccumulator::resume(older), {}};
    after.add(rowAt(2, 2, 0.3));
    after.add(rowAt(3, 3, 0.3));
    const ChargeSummary summary = after.summary();
    EXPECT_EQ(chargeEndText(summary.end), "completed");
    EXPECT_FALSE(summary.atCompletion) << "the totals at a later row would pass for them";
}

} // namespace
} // namespace brevant

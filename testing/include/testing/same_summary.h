/*
 * Compares the figures with gtest's exact equality, with no tolerance for rounding, and goes on
 * after a mismatch so that one run lists the other differing figures too; only a different number
 * of gaps ends the comparison early.
 */
#pragma once
// Two charge summaries alike in every figure, told field by field so that a
// failure names the figure that differs.

#include "charger/charge_summary.h"

#include <gtest/gtest.h>

namespace brevant::testing {

inline void expectSameSummary(const ChargeSummary& got, const ChargeSummary& want) {
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.steps, want.steps);
    EXPECT_EQ(got.durationSeconds, want.durationSeconds);
    EXPECT_EQ(got.capacityAh, want.capacityAh);
    EXPECT_EQ(got.capacityMah, want.capacityMah);
    EXPECT_EQ(got.energyWh, want.energyWh);
    EXPECT_EQ(got.startVoltage, want.startVoltage);
    EXPECT_EQ(got.endVoltage, want.endVoltage);
    EXPECT_EQ(got.states, want.states);
    EXPECT_EQ(got.maxCurrent, want.maxCurrent);
    EXPECT_EQ(got.maxVoltage, want.maxVoltage);
    EXPECT_EQ(got.minThermistorVoltage, want.minThermistorVoltage);
    EXPECT_EQ(got.maxThermistorVoltage, want.maxThermistorVoltage);
    // Fatal, unlike the checks around it: with two gaps got and three wanted, the loop would read
    // got.gaps[2], past the end. It returns from this function only, so the calling test runs on.
    ASSERT_EQ(got.gaps.size(), want.gaps.size());
    for (std::size_t i = 0; i < want.gaps.size(); ++i) {
        EXPECT_EQ(got.gaps[i].start, want.gaps[i].start);
        EXPECT_EQ(got.gaps[i].end, want.gaps[i].end);
        EXPECT_EQ(got.gaps[i].reason, want.gaps[i].reason);
    }
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.internalResistance, want.internalResistance);
    EXPECT_EQ(got.constantVoltage, want.constantVoltage);
    EXPECT_EQ(got.frameErrors, want.frameErrors);
    EXPECT_EQ(got.atCompletion, want.atCompletion);
    EXPECT_EQ(got.isFinal, want.isFinal);
}

} // namespace brevant::testing

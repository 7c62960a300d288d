#pragma once
// Two programs' logs of the same charge compared in what does not depend on
// when the frames arrived: every column of the rows but the times and the
// capacity and energy integrated over them, the sidecar but the device's
// name, and the summary but its seconds, capacities and energies. The gaps
// are left to the caller, who knows where the line was away.

#include "chargelog/log_naming.h"
#include "chargelog/log_reader.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace brevant::testing_support {

struct LoggedCharge {
    std::vector<ChargeRow> rows;
    ChargeSidecar sidecar;
};

// The charges logged in `folder`, by their StartFrame's voltage code.
inline std::map<std::int32_t, LoggedCharge> chargesIn(const std::filesystem::path& folder) {
    std::map<std::int32_t, LoggedCharge> charges;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.path().string().ends_with(".bdf.csv")) {
            continue;
        }
        LoggedCharge charge{readChargeLog(entry.path()).rows,
                            readSidecar(sidecarPathOf(entry.path()))};
        const std::int32_t code = charge.sidecar.startVoltageCode.value_or(-1);
        EXPECT_FALSE(charges.contains(code)) << "two logs of one StartFrame in " << folder;
        charges[code] = std::move(charge);
    }
    return charges;
}

inline void expectSameRows(const std::vector<ChargeRow>& got, const std::vector<ChargeRow>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " " + want[i].frame);
        EXPECT_EQ(got[i].frame, want[i].frame);
        EXPECT_EQ(got[i].voltage, want[i].voltage);
        EXPECT_EQ(got[i].current, want[i].current);
        EXPECT_EQ(got[i].stepCount, want[i].stepCount);
        EXPECT_EQ(got[i].state, want[i].state);
        EXPECT_EQ(got[i].errorCode, want[i].errorCode);
        EXPECT_EQ(got[i].currentCode, want[i].currentCode);
        EXPECT_EQ(got[i].voltageCode, want[i].voltageCode);
        EXPECT_EQ(got[i].thermistorCode, want[i].thermistorCode);
        EXPECT_EQ(got[i].thermistorVoltage, want[i].thermistorVoltage);
        EXPECT_EQ(got[i].thermistorResistance, want[i].thermistorResistance);
    }
}

inline std::vector<std::int32_t> statesOf(const std::vector<ChargeStateSummary>& states) {
    std::vector<std::int32_t> codes;
    for (const ChargeStateSummary& s : states) {
        codes.push_back(s.state);
    }
    return codes;
}

inline std::vector<std::string> reasonsOf(const std::vector<ChargeGap>& gaps) {
    std::vector<std::string> reasons;
    for (const ChargeGap& gap : gaps) {
        reasons.push_back(gap.reason);
    }
    return reasons;
}

// The summary's figures that do not depend on the times (the gaps apart):
// the seconds, capacities and energies, per state too, and the step's time
// of the resistance estimate are left out. The estimate takes frames
// within seconds of the step, which all of the stream's are.
inline void expectSameTimelessSummary(const ChargeSummary& got, const ChargeSummary& want) {
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.steps, want.steps);
    EXPECT_EQ(got.startVoltage, want.startVoltage);
    EXPECT_EQ(got.endVoltage, want.endVoltage);
    EXPECT_EQ(statesOf(got.states), statesOf(want.states));
    EXPECT_EQ(got.maxCurrent, want.maxCurrent);
    EXPECT_EQ(got.maxVoltage, want.maxVoltage);
    EXPECT_EQ(got.minThermistorVoltage, want.minThermistorVoltage);
    EXPECT_EQ(got.maxThermistorVoltage, want.maxThermistorVoltage);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.isFinal, want.isFinal);
    ASSERT_EQ(got.atCompletion.has_value(), want.atCompletion.has_value());
    if (want.atCompletion) {
        EXPECT_EQ(got.atCompletion->end, want.atCompletion->end);
        EXPECT_EQ(statesOf(got.atCompletion->states), statesOf(want.atCompletion->states));
    }
    ASSERT_EQ(got.internalResistance.has_value(), want.internalResistance.has_value());
    if (want.internalResistance) {
        const InternalResistanceEstimate& a = *got.internalResistance;
        const InternalResistanceEstimate& b = *want.internalResistance;
        EXPECT_EQ(a.resistance, b.resistance);
        EXPECT_EQ(a.currentBefore, b.currentBefore);
        EXPECT_EQ(a.currentAfter, b.currentAfter);
        EXPECT_EQ(a.voltageBefore, b.voltageBefore);
        EXPECT_EQ(a.voltageAfter, b.voltageAfter);
        EXPECT_EQ(a.framesBefore, b.framesBefore);
        EXPECT_EQ(a.framesAfter, b.framesAfter);
    }
}

// The same charge in two programs' logs; the gaps are compared by the
// caller, who knows where the line was away.
inline void expectSameCharge(const LoggedCharge& got, const LoggedCharge& want) {
    expectSameRows(got.rows, want.rows);
    const ChargeSidecar& a = got.sidecar;
    const ChargeSidecar& b = want.sidecar;
    EXPECT_EQ(a.programVersion, b.programVersion);
    EXPECT_EQ(a.startVoltageCode, b.startVoltageCode);
    EXPECT_EQ(a.voltageCorrection, b.voltageCorrection);
    for (const ParameterInfo& p : kChargeParameterTable) {
        if (p.floatField) {
            EXPECT_EQ(a.parameters.*p.floatField, b.parameters.*p.floatField) << p.name;
        } else {
            EXPECT_EQ(a.parameters.*p.intField, b.parameters.*p.intField) << p.name;
        }
    }
    EXPECT_EQ(a.parametersKnown, b.parametersKnown);
    EXPECT_EQ(a.parameterChanges.size(), b.parameterChanges.size());
    EXPECT_EQ(a.checkpoint.rows, b.checkpoint.rows);
    ASSERT_TRUE(a.summary.has_value());
    ASSERT_TRUE(b.summary.has_value());
    expectSameTimelessSummary(*a.summary, *b.summary);
}

} // namespace brevant::testing_support

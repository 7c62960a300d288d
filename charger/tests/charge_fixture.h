#pragma once
// Rows and gaps of made-up charges, fed to an accumulator in order.

#include "charger/charge_summary.h"

#include <gtest/gtest.h>
#include <optional>
#include <variant>
#include <vector>

namespace brevant::charge_testing {

inline ChargeRow rowAt(double testTime, std::optional<std::int32_t> state,
                       std::optional<double> current,
                       std::optional<double> voltage = std::nullopt) {
    ChargeRow row;
    row.testTime = testTime;
    row.state = state;
    row.errorCode = 0;
    row.current = current;
    row.voltage = voltage;
    return row;
}

inline ChargeGap gapOf(double start, double end) {
    return {start, end, "device away"};
}

// A charge as it reaches the accumulator: rows, and gaps between them.
using ChargeEvent = std::variant<ChargeRow, ChargeGap>;
using ChargeEvents = std::vector<ChargeEvent>;

inline ChargeEvents joined(std::initializer_list<ChargeEvents> parts) {
    ChargeEvents all;
    for (const ChargeEvents& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The accumulator and the rows as it filled them in.
struct ChargeFeed {
    void add(const ChargeEvent& event) {
        if (const auto* gap = std::get_if<ChargeGap>(&event)) {
            accumulator.addGap(*gap);
            return;
        }
        ChargeRow row = std::get<ChargeRow>(event);
        accumulator.addRow(row);
        rows.push_back(row);
    }
    void add(const ChargeEvents& events) {
        for (const ChargeEvent& event : events) {
            add(event);
        }
    }
    ChargeSummary summary(ChargeStop otherwise = ChargeStop::ProgramExit) const {
        return accumulator.summary(otherwise);
    }

    ChargeAccumulator accumulator;
    std::vector<ChargeRow> rows;
};

inline ChargeFeed fed(const ChargeEvents& events) {
    ChargeFeed feed;
    feed.add(events);
    return feed;
}

} // namespace brevant::charge_testing

#pragma once
// A charge log for the pyramid's tests: rows at an uneven rate (some in the
// same millisecond), current, voltage and thermistor voltage with one-row
// spikes and empty cells (a stretch of several blocks with no thermistor
// voltage at all), capacity growing, and gaps between rows, one of them at
// the end. The CSV is written as the program writes it; the rows are read
// back from it, as the brute force of the tests reads them.

#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"
#include "charger/charge_row.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace brevant::lod_test {

struct TestLog {
    std::string csv;
    std::vector<ChargeRow> rows; // as read back from csv
    std::vector<ChargeGap> gaps;
};

// `gapBefore`: rows a gap comes before (the line away for a while).
inline TestLog makeTestLog(std::size_t rowCount, std::vector<std::size_t> gapBefore = {},
                           bool gapAtEnd = false, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(0, 600);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    TestLog log;
    log.csv = csvHeaderLine();
    double time = 0.25;
    double capacity = 0;
    std::size_t nextGap = 0;
    for (std::size_t i = 0; i < rowCount; ++i) {
        if (nextGap < gapBefore.size() && gapBefore[nextGap] == i) {
            const double start = time + 0.0004;
            time += 30 + step(random) / 10.0;
            log.gaps.push_back({start, time, "the line went away"});
            ++nextGap;
        }
        ChargeRow row;
        row.testTime = time;
        row.unixTime = 1765900000.0 + time;
        row.stepCount = 1 + static_cast<std::int64_t>(i / 1000);
        const double phase = static_cast<double>(i) / 300.0;
        if (i % 37 != 5) {
            row.current = 1.5 + 0.5 * std::sin(phase) + noise(random) + (i % 997 == 3 ? 4.0 : 0);
        }
        row.voltage = 3.6 + 0.4 * std::cos(phase / 3) + noise(random) - (i % 1499 == 11 ? 2.0 : 0);
        if (i < 300 || i > 360) {
            row.thermistorVoltage = 1.2 + 0.1 * std::sin(phase * 2) + noise(random);
        }
        if (i % 101 != 50) {
            capacity += 0.0001;
            row.chargingCapacity = capacity;
        }
        row.state = 2;
        row.frame = "20" + std::to_string(1000 + i % 9000) + "\x01\\";
        appendCsvRow(log.csv, row);
        // Now and then two rows in one millisecond.
        time += (i % 53 == 0) ? 0.0002 : 0.05 + step(random) / 1000.0;
    }
    if (gapAtEnd) {
        log.gaps.push_back({time + 0.0004, time + 100, "the device was away"});
    }
    log.rows = readChargeLogText(log.csv, "test.bdf.csv").rows;
    return log;
}

// The whole lines of `text` from `from`, as many as make at least `bytes`.
inline std::size_t wholeLinesFrom(const std::string& text, std::size_t from, std::size_t bytes) {
    if (from + bytes >= text.size()) {
        return text.size() - from;
    }
    return text.find('\n', from + bytes) + 1 - from;
}

} // namespace brevant::lod_test

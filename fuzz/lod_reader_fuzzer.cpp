// Arbitrary bytes as the pyramid of a small charge log (made here, with
// gaps and empty cells). Opening either refuses them with a reason, or
// accepts them; then every query answers without a crash, raising at most a
// LodError, and what it answers holds together: the columns' rows follow one
// another, no more than the log has, each column's first and last value lie
// between its least and greatest, the rows of its values among its rows;
// the rows asked for are in order, within the stretch, no more than the
// limit. A file made to pass every check can still hold other values than
// the log's, in blocks whose rows are never read, so the answers are not
// compared with the log's rows here; the tests do that for pyramids the
// log made.
//
// Each input is also tried with its checksums made to match, as a file
// made on purpose would have them: else nearly every input stops there.

#include "chargelog/csv_format.h"
#include "crc32c.h"
#include "lod/lod_pyramid.h"
#include "lod_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using brevant::ChargeGap;
using brevant::ChargeRow;
using brevant::LodColumn;
using brevant::LodPyramid;

struct FuzzLog {
    std::string csv;
    std::vector<double> times;
    std::vector<ChargeGap> gaps;
};

// 60 rows, two of them in one millisecond, a gap before row 20 and one after
// the last, a current missing now and then.
FuzzLog makeFuzzLog() {
    FuzzLog log;
    log.csv = brevant::csvHeaderLine();
    double time = 0.5;
    for (int i = 0; i < 60; ++i) {
        if (i == 20) {
            log.gaps.push_back({time, time + 40, "the line went away"});
            time += 40;
        }
        ChargeRow row;
        row.testTime = time;
        row.unixTime = 1765900000 + time;
        row.stepCount = 1;
        if (i % 7 != 3) {
            row.current = 1.0 + (i % 5) * 0.25 - (i == 33 ? 3 : 0);
        }
        row.voltage = 3.7 + (i % 11) * 0.01;
        row.thermistorVoltage = 1.1 + (i % 3) * 0.05;
        row.chargingCapacity = i * 0.001;
        row.frame = "20012";
        brevant::appendCsvRow(log.csv, row);
        log.times.push_back(brevant::roundToMillisecond(time));
        time += i == 9 ? 0.0002 : 0.25;
    }
    log.gaps.push_back({time, time + 100, "the device was away"});
    return log;
}

const FuzzLog& fuzzLog() {
    static const FuzzLog log = makeFuzzLog();
    return log;
}

void checkColumns(const std::vector<LodColumn>& columns, std::uint32_t rowCount) {
    std::uint64_t next = 0;
    std::size_t rows = 0;
    bool first = true;
    for (const LodColumn& c : columns) {
        if (c.rowCount == 0) {
            continue;
        }
        if (!first && c.firstRow != next) {
            std::abort();
        }
        first = false;
        next = std::uint64_t{c.firstRow} + c.rowCount;
        rows += c.rowCount;
        if (c.hasValue &&
            (!(c.min <= c.first && c.first <= c.max && c.min <= c.last && c.last <= c.max) ||
             c.firstValueRow < c.firstRow || c.lastValueRow >= next || c.minRow < c.firstRow ||
             c.minRow >= next || c.maxRow < c.firstRow || c.maxRow >= next)) {
            std::abort();
        }
    }
    if (rows > rowCount) {
        std::abort();
    }
}

void query(const LodPyramid& pyramid) {
    const std::vector<double>& times = fuzzLog().times;
    const std::pair<double, double> stretches[] = {
        {times.front(), times.back()},
        {times[3] + 0.1, times[50]},
        {times[19] + 1, times[21]},
        {times[9], times[10]},
        {-1e300, 1e300},
    };
    for (const auto& [from, to] : stretches) {
        for (const std::uint32_t width : {1u, 7u, 200u}) {
            for (const auto channel : {brevant::LodChannel::Current, brevant::LodChannel::Voltage,
                                       brevant::LodChannel::ThermistorVoltage}) {
                checkColumns(pyramid.columns(channel, from, to, width), pyramid.rowCount());
            }
        }
        const brevant::LodRows rows = pyramid.rows(from, to, 25);
        if (rows.rows.size() > 25 || (rows.more && rows.rows.size() != 25)) {
            std::abort();
        }
        for (std::size_t i = 0; i < rows.rows.size(); ++i) {
            const double t = rows.rows[i].row.testTime;
            if (t < from || t > to || (i > 0 && rows.rows[i].index <= rows.rows[i - 1].index)) {
                std::abort();
            }
        }
    }
}

void openAndQuery(std::string_view bytes) {
    const brevant::LodOpening opening =
        LodPyramid::open(bytes, brevant::lodCsvText(fuzzLog().csv), fuzzLog().gaps, "fuzz.bdf.lod");
    if (!opening.pyramid) {
        if (opening.problem == brevant::LodProblem::None ||
            opening.reason.find("fuzz.bdf.lod") == std::string::npos) {
            std::abort();
        }
        return;
    }
    try {
        query(*opening.pyramid);
    } catch (const brevant::LodError&) {
        // The pyramid lied about rows the CSV does not hold: refused there.
    }
}

// The header's and the file's checksums where the layout puts them.
std::string withChecksumsMade(std::string_view bytes) {
    std::string made(bytes);
    auto* p = reinterpret_cast<unsigned char*>(made.data());
    brevant::lod::putU32(p + 60, brevant::lod::crc32cOf({made.data(), 60}));
    const std::size_t trailer = made.size() - 64;
    brevant::lod::putU32(p + trailer + 52, brevant::lod::crc32cOf({made.data(), trailer + 52}));
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    openAndQuery(bytes);
    if (size >= 128) {
        openAndQuery(withChecksumsMade(bytes));
    }
    return 0;
}

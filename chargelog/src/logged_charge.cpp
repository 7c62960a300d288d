/*
 * Loads a recorded charge, its rows and its sidecar, and checks the recorded times and the start
 * code before handing it out. Both readers parse the CSV first and then share one path that adds
 * the sidecar and settles when the charge started. The helpers for times, start frames and
 * parameter changes also serve the replay of a charge, so a value accepted here is converted the
 * same way there.
 */
#include "chargelog/logged_charge.h"

#include "chargelog/log_reader.h"

#include <cmath>
#include <cstdio>

namespace brevant {
namespace {

constexpr std::string_view kLogSuffix = ".bdf.csv";

} // namespace

// Reads the local start time from the front of the file name; what follows the "_" is not looked
// at.
std::optional<std::tm> chargeStartInName(const std::filesystem::path& csv) {
    static constexpr std::string_view kPattern = "0000-00-00T00-00-00_";
    const std::string name = csv.filename().string();
    if (name.size() < kPattern.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kPattern.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        // A '0' in the pattern stands for any digit, other characters for themselves. Past this
        // loop std::stoi cannot fail, as it gets nothing but digits.
        if (kPattern[i] == '0' ? !digit : name[i] != kPattern[i]) {
            return std::nullopt;
        }
    }
    auto number = [&](std::size_t at, std::size_t digits) {
        return std::stoi(name.substr(at, digits));
    };
    std::tm start{};
    // std::tm counts years from 1900 and months from 0, so "2024-05" becomes 124 and 4.
    start.tm_year = number(0, 4) - 1900;
    start.tm_mon = number(5, 2) - 1;
    start.tm_mday = number(8, 2);
    start.tm_hour = number(11, 2);
    start.tm_min = number(14, 2);
    start.tm_sec = number(17, 2);
    // Leaves it to mktime() to find out whether summer time applied.
    start.tm_isdst = -1;
    // Hours, minutes and seconds need no lower bound, being made of digits alone; month "00" has
    // become -1. Second 60 is allowed for a leap second.
    if (start.tm_mon < 0 || start.tm_mon > 11 || start.tm_mday < 1 || start.tm_mday > 31 ||
        start.tm_hour > 23 || start.tm_min > 59 || start.tm_sec > 60) {
        return std::nullopt;
    }
    return start;
}

std::filesystem::path sidecarPathOf(const std::filesystem::path& csv) {
    std::string name = csv.filename().string();
    // The suffix has two dots, so replace_extension() alone would turn "x.bdf.csv" into
    // "x.bdf.json". Other names, such as "x.csv", do take that way.
    if (name.ends_with(kLogSuffix)) {
        name.resize(name.size() - kLogSuffix.size());
        return csv.parent_path() / (name + ".json");
    }
    return std::filesystem::path(csv).replace_extension(".json");
}

std::int64_t loggedMilliseconds(double seconds, const std::filesystem::path& source) {
    const double ms = seconds * 1000.0;
    // Beyond 2^50 ms the log keeps no whole milliseconds (see csv_format.h).
    if (!(std::abs(ms) < 0x1p50)) {
        throw ChargeLogError(source.string() + ": a recorded time of " + std::to_string(seconds) +
                             " s is out of range");
    }
    // Rounds to the nearest millisecond: 1.2346 s is 1234.6 ms and gives 1235.
    return std::llround(ms);
}

std::string startFrameWith(const std::optional<std::int32_t>& voltageCode,
                           const std::filesystem::path& sidecar) {
    if (!voltageCode) {
        return "I----\r";
    }
    if (*voltageCode < -32768 || *voltageCode > 32767) {
        throw ChargeLogError(sidecar.string() + ": the start voltage code " +
                             std::to_string(*voltageCode) + " is no 16-bit code");
    }
    char frame[16];
    // The mask keeps the low 16 bits of the two's complement: -2 becomes FFFE and the frame
    // "IFFFE\r". Without it a negative code would print eight digits.
    std::snprintf(frame, sizeof frame, "I%04X\r", static_cast<unsigned>(*voltageCode) & 0xFFFFu);
    return frame;
}

void applyParameterChange(ChargeParameters& parameters, const ParameterChange& change) {
    const ParameterInfo* info = findParameter(change.name);
    if (info == nullptr) {
        return; // the sidecar's reader lets no unknown name through
    }
    // The kind tells which of the two member pointers applies to this parameter.
    if (info->kind == ParameterKind::Int32) {
        parameters.*info->intField = static_cast<std::int32_t>(change.newValue);
    } else {
        parameters.*info->floatField = change.newValue;
    }
}

namespace {

LoggedCharge withSidecar(const std::filesystem::path& csv, std::vector<ChargeRow> rows) {
    LoggedCharge charge;
    charge.csv = csv;
    charge.rows = std::move(rows);
    const std::filesystem::path sidecarPath = sidecarPathOf(csv);
    try {
        charge.sidecar = readSidecar(sidecarPath);
    } catch (const ChargeLogError& e) {
        // A type of its own lets callers tell a sidecar trouble from a bad CSV.
        throw MissingSidecarError(e.message());
    }
    // Called for its range check alone; the frame is dropped.
    startFrameWith(charge.sidecar.startVoltageCode, sidecarPath);

    // Every recorded time is checked here, so that nothing made from the
    // charge stops half-way.
    for (const ChargeRow& row : charge.rows) {
        loggedMilliseconds(row.testTime, csv);
        loggedMilliseconds(row.unixTime, csv);
    }
    for (const ChargeGap& gap : charge.sidecar.gaps) {
        loggedMilliseconds(gap.start, sidecarPath);
        loggedMilliseconds(gap.end, sidecarPath);
    }
    for (const ParameterChange& change : charge.sidecar.parameterChanges) {
        loggedMilliseconds(change.testTime, sidecarPath);
    }

    charge.startInName = chargeStartInName(csv);
    if (!charge.rows.empty()) {
        // The first row need not be at test time 0: a row at Unix time 1700000010 s and test time
        // 10 s puts the start at 1700000000000 ms.
        charge.startUnixMs = loggedMilliseconds(charge.rows[0].unixTime, csv) -
                             loggedMilliseconds(charge.rows[0].testTime, csv);
    } else if (!charge.startInName) {
        throw ChargeLogError(csv.string() +
                             ": neither its name nor a row tells when the charge started");
    }
    return charge;
}

} // namespace

LoggedCharge readLoggedCharge(const std::filesystem::path& csv, std::string_view csvText) {
    return withSidecar(csv, readChargeLogText(csvText, csv.string()).rows);
}

LoggedCharge readLoggedCharge(const std::filesystem::path& csv,
                              const std::function<bool()>& stopRequested) {
    // Skipping 0 rows reads the whole log, but by the variant that can be stopped.
    return withSidecar(csv, readChargeLogRowsAfter(csv, 0, stopRequested).rows);
}

} // namespace brevant

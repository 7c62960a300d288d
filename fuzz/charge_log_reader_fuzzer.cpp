// Arbitrary bytes as a charge log. Reading either fails with a ChargeLogError
// that names the log and a line, or it gives rows; then writing those rows
// out and reading that back gives the same rows, nothing torn, and writing
// those again gives the same bytes. The stream reader, which the file reader
// uses, agrees with the text reader on every input.

#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

namespace {

using brevant::ChargeLogContents;
using brevant::ChargeLogError;
using brevant::ChargeRow;

constexpr std::string_view kSource = "fuzz.csv";

auto fields(const ChargeRow& r) {
    return std::tie(r.testTime, r.unixTime, r.voltage, r.current, r.stepCount, r.chargingCapacity,
                    r.chargingEnergy, r.state, r.errorCode, r.currentCode, r.voltageCode,
                    r.thermistorCode, r.thermistorVoltage, r.thermistorResistance, r.frame);
}

std::string written(const ChargeLogContents& contents) {
    std::string text = brevant::csvHeaderLine();
    for (const ChargeRow& row : contents.rows) {
        brevant::appendCsvRow(text, row);
    }
    return text;
}

// The rows, or the error's text.
struct Outcome {
    std::optional<ChargeLogContents> contents;
    std::string error;
};

template <typename Read> Outcome outcomeOf(Read read) {
    try {
        return {read(), {}};
    } catch (const ChargeLogError& e) {
        return {std::nullopt, e.message()};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Outcome fromText = outcomeOf([&] { return brevant::readChargeLogText(text, kSource); });
    const Outcome fromStream = outcomeOf([&] {
        std::istringstream in{std::string(text)};
        return brevant::readChargeLog(in, kSource);
    });
    if (fromText.error != fromStream.error) {
        std::abort();
    }
    if (!fromText.contents) {
        if (fromText.error.rfind(std::string(kSource) + ", line ", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    const ChargeLogContents& first = *fromText.contents;
    if (written(*fromStream.contents) != written(first) ||
        fromStream.contents->tornLastLineDropped != first.tornLastLineDropped) {
        std::abort();
    }

    const std::string once = written(first);
    const Outcome again = outcomeOf([&] { return brevant::readChargeLogText(once, kSource); });
    if (!again.contents || again.contents->tornLastLineDropped ||
        again.contents->rows.size() != first.rows.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < first.rows.size(); ++i) {
        if (fields(again.contents->rows[i]) != fields(first.rows[i])) {
            std::abort();
        }
    }
    if (written(*again.contents) != once) {
        std::abort();
    }
    return 0;
}

#pragma once
// parseCsvRow with the reason a line is no row, for the reader's message.

#include "charger/charge_row.h"

#include <optional>
#include <string>
#include <string_view>

namespace brevant::csv_row_parse {

struct Outcome {
    std::optional<ChargeRow> row;
    std::string problem; // when there is no row, e.g. "\"Voltage / V\" is not a number"
};

Outcome parse(std::string_view line);

} // namespace brevant::csv_row_parse

#pragma once
// Converting a charge again from its log: the frames of the CSV's rows go
// through the program's ChargeLogger once more, with other parameters or
// with those the sidecar recorded, and make a new log.
//
// What the frames do not carry is taken from the old log: each row's Test
// Time and Unix Time, the start time in the file name, the port's label and
// device path, the gaps (nothing is integrated across them), the StartFrame's
// voltage code and how the charge ended when the charger did not say.
//
// The logger's clock is set to each recorded moment before it is told of
// it. A gap or a parameter change recorded at a row's very millisecond is
// taken as coming after that row, since the live logger read the row's time
// first. A gap ends at the first row after it (the live logger may have read
// its clock a millisecond later for the end).

#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "charger/charge_parameters.h"
#include "charger/charge_row.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::replay {

using brevant::LoggedCharge;
using brevant::sidecarPathOf;

// The log at `csv`, whose text is `csvText`, and its sidecar, as
// brevant::readLoggedCharge reads them; a missing or unreadable sidecar is
// "<csv> cannot be converted again without its sidecar: <why>".
LoggedCharge readLoggedCharge(const std::filesystem::path& csv, std::string_view csvText);

struct ReconvertedLog {
    std::filesystem::path csv; // the new log; empty when none could be made
    std::vector<std::string> problems;
};

// The charge into a new log in `folder`, named as the old one and never
// over it (-2, -3, ... when the name is taken). `parameters` replace the
// recorded ones for the whole charge; without them, the parameters the
// sidecar recorded at the start are used and its changes made at their
// times.
ReconvertedLog reconvertCharge(const LoggedCharge& charge,
                               const std::optional<ChargeParameters>& parameters,
                               const std::filesystem::path& folder);

} // namespace brevant::replay

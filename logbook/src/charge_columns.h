#pragma once
// A charge's columns as the logbook's queries select them, and the charge
// read back from such a row: one list for every query that reads charges.

#include "logbook/indexed_charge.h"
#include "logbook/sqlite_statement.h"

#include <string_view>

namespace brevant::charge_columns {

// In the order chargeFromRow reads them.
inline constexpr std::string_view kList =
    "uuid, log_path, cell_id, start_time, start_unix_s, port, host, duration_s,"
    " completion_duration_s, rows, capacity_mah, energy_wh, final_capacity_mah,"
    " final_energy_wh, ir_ohm, start_voltage_v, cv_start_s, rapid_s, frame_errors, end_text,"
    " completed, note, sidecar_mtime_ns, problem, missing";

IndexedCharge chargeFromRow(const sqlite::Statement& row);

} // namespace brevant::charge_columns

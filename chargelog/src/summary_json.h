#pragma once
// The accumulator's checkpoint and the charge summary in the sidecar, both
// ways, field by field under the names the structs give them.

#include "charger/charge_checkpoint.h"
#include "charger/charge_summary.h"
#include "json_values.h"

#include <vector>

namespace brevant::sidecar_json {

Json gapsJson(const std::vector<ChargeGap>& gaps);
std::vector<ChargeGap> readGaps(const JsonField& field);

Json checkpointJson(const ChargeCheckpoint& checkpoint);
ChargeCheckpoint readCheckpoint(const JsonField& field);

Json summaryJson(const ChargeSummary& summary);
ChargeSummary readSummary(const JsonField& field);

} // namespace brevant::sidecar_json

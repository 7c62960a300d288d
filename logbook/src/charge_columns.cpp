/*
 * Builds an IndexedCharge from the row a statement currently stands on, taking each column by its
 * position alone. The numbers 0 to 24 follow the order of kList, so a column added or moved there
 * has to be added or moved here too, or values land in the wrong fields.
 */
#include "charge_columns.h"

namespace brevant::charge_columns {

// Doesn't step the statement: the caller does, and calls this only after step() has returned true.
IndexedCharge chargeFromRow(const sqlite::Statement& row) {
    IndexedCharge charge;
    charge.uuid = row.text(0);
    charge.log = row.text(1);
    // A NULL cell_id leaves the charge without a cell. Otherwise only the id is filled in, since
    // the row holds nothing else about the cell.
    if (const auto cellId = row.optionalText(2)) {
        charge.cell.emplace();
        charge.cell->id = *cellId;
    }
    charge.startTime = row.text(3);
    charge.startUnixS = row.integer(4);
    charge.port = row.text(5);
    charge.host = row.text(6);
    charge.durationS = row.optionalReal(7);
    charge.completionDurationS = row.optionalReal(8);
    charge.rows = row.optionalInteger(9);
    charge.capacityMah = row.optionalReal(10);
    charge.energyWh = row.optionalReal(11);
    charge.finalCapacityMah = row.optionalReal(12);
    charge.finalEnergyWh = row.optionalReal(13);
    charge.irOhm = row.optionalReal(14);
    charge.startVoltageV = row.optionalReal(15);
    charge.cvStartS = row.optionalReal(16);
    charge.rapidS = row.optionalReal(17);
    charge.frameErrors = row.optionalInteger(18);
    charge.endText = row.text(19);
    charge.completed = row.integer(20) != 0;
    charge.note = row.text(21);
    charge.sidecarMtimeNs = row.optionalInteger(22);
    charge.problem = row.optionalText(23);
    charge.missing = row.integer(24) != 0;
    return charge;
}

} // namespace brevant::charge_columns

// A charge's cell and note, changed after it ran: in its sidecar and its
// row; refused whole when the cell or note cannot be kept.

#include "chargelog/charge_log_error.h"
#include "logbook/charge_edits.h"
#include "logbook/logbook_file.h"
#include "testing/charge_sidecars.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

TEST(ChargeEdits, ACellAndANoteGoIntoTheSidecarAndTheRowAndABadOneChangesNothing) {
    testing::TempFolder folder;
    testing::ManualTime time;
    Logbook logbook(openLogbook(folder / "logbook.sqlite", time).database);
    // Written after the logbook was opened, and the test never puts the charge into the logbook
    // itself.
    const auto csv = testing::writeChargeLog(folder / "charges", 1, testing::sidecarWith({}));

    CellInfo cell{"B02", "spare pack", "LiFePO4", 1500.0, 3.2};
    setChargeCell(logbook, csv, cell);
    setChargeNote(logbook, csv, "contacts cleaned");
    EXPECT_EQ(readSidecar(sidecarPathOf(csv)).cell, cell);
    EXPECT_EQ(readSidecar(sidecarPathOf(csv)).note, "contacts cleaned");
    EXPECT_EQ(logbook.chargeAt(csv)->cell->id, "B02");
    EXPECT_EQ(logbook.chargeAt(csv)->note, "contacts cleaned");
    EXPECT_EQ(logbook.cell("B02")->name, "spare pack");

    // The sidecar's bytes after the accepted edits; the refused ones below must leave them exactly
    // so.
    const std::string before = testing::readFile(sidecarPathOf(csv));
    // Each edit fails for its own reason: no cell id, a note of 70,000 bytes against a limit of
    // 65,536, and a log that was never written.
    const struct {
        const char* name;
        std::function<void()> edit;
        std::string error;
    } refused[] = {
        {"empty id", [&] { setChargeCell(logbook, csv, CellInfo{}); }, "The cell's id is empty"},
        {"note too long", [&] { setChargeNote(logbook, csv, std::string(70'000, 'x')); },
         "The note is longer than 65536 bytes"},
        {"no sidecar", [&] { setChargeNote(logbook, folder / "charges" / "none.bdf.csv", "x"); },
         "Cannot read"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            c.edit();
            // Reached only when the edit did not throw; the loop still goes on to the next case.
            ADD_FAILURE() << "no error";
        } catch (const ChargeLogError& e) {
            // rfind from position 0 matches only at the start, so the message has to begin with
            // the expected words and may go on, for instance with a path.
            EXPECT_EQ(e.message().rfind(c.error, 0), 0u) << e.message();
        }
    }
    EXPECT_EQ(testing::readFile(sidecarPathOf(csv)), before);

    // No cell at all is a valid edit, unlike a cell with an empty id: it clears the cell in the
    // sidecar and in the row.
    setChargeCell(logbook, csv, std::nullopt);
    EXPECT_FALSE(readSidecar(sidecarPathOf(csv)).cell);
    EXPECT_FALSE(logbook.chargeAt(csv)->cell);
}

} // namespace
} // namespace brevant

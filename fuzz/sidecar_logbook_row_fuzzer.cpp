// Arbitrary bytes as a charge log's sidecar, made into its logbook row. A
// sidecar that parses gives a row that the logbook takes, never failing on
// a value of it, and gives back from the database exactly: every figure,
// text and flag as indexedChargeOf made them. The row keeps only the cell's
// id; the cell's description goes to the cells table, and comes back from
// there as the sidecar told it (an empty name or chemistry is none).
//
// One logbook, in a file of its own, serves every input, emptied before
// each: an input that fails fails alone, whatever ran before it.

#include "chargelog/charge_log_error.h"
#include "chargelog/sidecar.h"
#include "logbook/indexed_charge.h"
#include "logbook/logbook.h"
#include "logbook/logbook_schema.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const std::filesystem::path kCsv = "/logs/2026-12-01T08-00-00_COM3.bdf.csv";
constexpr std::int64_t kSidecarMtimeNs = 1'796'108'400'123'456'789;

std::filesystem::path scratchFolder;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder, ignored);
}

brevant::Logbook& logbook() {
    static std::unique_ptr<brevant::Logbook> opened = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "fuzz-logbook-XXXXXX");
        if (::mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        scratchFolder = folder;
        std::atexit(removeScratch);
        brevant::sqlite::Database db(scratchFolder / "logbook.sqlite");
        brevant::applyMigrations(db, brevant::logbookMigrations());
        // Nothing here outlives the run: no input waits for the disk.
        db.execute("PRAGMA synchronous = OFF");
        return std::make_unique<brevant::Logbook>(std::move(db));
    }();
    return *opened;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

void checkCell(brevant::Logbook& book, const brevant::CellInfo& told) {
    const std::optional<brevant::CellInfo> kept = book.cell(told.id);
    if (!kept) {
        fail("the charge's cell is not in the cells table");
    }
    brevant::CellInfo expected = told;
    expected.name = nonEmpty(told.name);
    expected.chemistry = nonEmpty(told.chemistry);
    if (*kept != expected) {
        fail("the cell reads back otherwise than its sidecar told");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brevant::ChargeSidecar sidecar;
    try {
        sidecar = brevant::parseSidecar(text);
    } catch (const brevant::ChargeLogError&) {
        return 0;
    }
    brevant::Logbook& book = logbook();
    book.database().execute("DELETE FROM charges; DELETE FROM cells");
    const brevant::IndexedCharge charge =
        brevant::indexedChargeOf(kCsv, sidecar, kSidecarMtimeNs, 0);
    std::optional<brevant::IndexedCharge> back;
    try {
        book.put(charge);
        back = book.chargeAt(kCsv);
        if (charge.cell) {
            checkCell(book, *charge.cell);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the logbook refused a sidecar that parsed: %s\n", e.what());
        std::abort();
    }
    if (!back) {
        fail("the row put is not there");
    }
    brevant::IndexedCharge expected = charge;
    if (expected.cell) {
        expected.cell = brevant::CellInfo{expected.cell->id, {}, {}, {}, {}};
    }
    if (*back != expected) {
        fail("the row reads back otherwise than it was put");
    }
    return 0;
}

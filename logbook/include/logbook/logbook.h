#pragma once
// The logbook's rows: the charges of every log found, and the cells they
// name. Every write is one transaction; a charge's row is replaced whole.
//
// One charge, two logs: a log converted again keeps its charge's id, so two
// sidecars can name one uuid. The logbook keeps one row for it, that of the
// sidecar changed last (the conversion, made after the log it came from),
// whatever order the two are read in; the other is left out.

#include "logbook/indexed_charge.h"
#include "logbook/sqlite_database.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevant {

struct ChargeFilter {
    std::optional<std::string> cellId;
    bool withoutCell = false; // only the charges that name no cell
    std::optional<std::string> port;
    std::optional<std::int64_t> sinceUnixS;

    static ChargeFilter ofCell(std::string id) {
        ChargeFilter filter;
        filter.cellId = std::move(id);
        return filter;
    }
};

struct LoggedCell {
    CellInfo cell; // as the newest charge that described it told
    std::int64_t charges = 0;
    std::optional<std::string> lastStart; // ISO 8601
};

// What reconciling needs of a row: where its log is, and how old its
// sidecar was when it was read.
struct IndexedLog {
    std::filesystem::path log;
    std::optional<std::int64_t> sidecarMtimeNs;
    bool missing = false;
};

class Logbook {
  public:
    explicit Logbook(sqlite::Database database) : db_(std::move(database)) {}

    const std::filesystem::path& file() const { return db_.file(); }
    sqlite::Database& database() { return db_; }

    // Writes the charges' rows (and the cells they describe) in one
    // transaction: all of them or, when it fails, none.
    void put(std::span<const IndexedCharge> charges);
    void put(const IndexedCharge& charge) { put(std::span(&charge, 1)); }

    // Marks the logs' rows missing (their files are gone), or present again.
    void setMissing(std::span<const std::filesystem::path> logs, bool missing);

    std::optional<IndexedCharge> chargeAt(const std::filesystem::path& log);
    // The charges present (not missing), newest first.
    std::vector<IndexedCharge> charges(const ChargeFilter& filter);
    // Every row, present or not, in no particular order.
    std::vector<IndexedLog> indexedLogs();
    // The cells that present charges name, by id.
    std::vector<LoggedCell> cells();
    std::optional<CellInfo> cell(const std::string& id);

  private:
    void putOne(const IndexedCharge& charge);

    sqlite::Database db_;
};

} // namespace brevant

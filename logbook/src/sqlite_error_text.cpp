#include "sqlite_error_text.h"

#include "common/system_error_text.h"

#include <sqlite3.h>

namespace brevant {

bool SqliteError::busy() const noexcept {
    const int primary = resultCode_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

namespace sqlite {

void raiseSqliteError(sqlite3* db, const std::filesystem::path& file, const std::string& what,
                      int resultCode) {
    // sqlite3_errmsg() tells of the connection's last failure, which is this
    // one; without a connection only the code's own text is left.
    std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    // "unable to open database file" alone does not say why.
    if (db != nullptr) {
        if (const int error = sqlite3_system_errno(db); error != 0) {
            reason += ": " + systemErrorText(error);
        }
    }
    throw SqliteError("Logbook " + file.string() + ": " + what + ": " + reason, reason, resultCode);
}

} // namespace sqlite
} // namespace brevant

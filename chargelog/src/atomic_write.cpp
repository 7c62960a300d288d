/*
 * Turns the error number that replaceFileThroughTemporary returns, 0 meaning success, into a
 * ChargeLogError that names the file and the system's reason.
 */
#include "atomic_write.h"

#include "chargelog/charge_log_error.h"
#include "common/atomic_replace.h"
#include "common/system_error_text.h"

namespace brevant {

void replaceFileAtomically(const std::filesystem::path& file, std::string_view text) {
    if (const int error = replaceFileThroughTemporary(file, text); error != 0) {
        throw ChargeLogError("Cannot write " + file.string() + ": " + systemErrorText(error));
    }
}

} // namespace brevant

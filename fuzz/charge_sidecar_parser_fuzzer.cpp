// Arbitrary bytes as a charge log's sidecar. Parsing either fails with a
// ChargeLogError, never with another exception or a crash, or it gives a
// sidecar; then writing it out and parsing that gives a sidecar that writes
// the same text again.

#include "chargelog/charge_log_error.h"
#include "chargelog/sidecar.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brevant::ChargeSidecar first;
    try {
        first = brevant::parseSidecar(text);
    } catch (const brevant::ChargeLogError& e) {
        if (e.message().rfind("Not a charge log sidecar: ", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    const std::string once = brevant::sidecarJson(first);
    brevant::ChargeSidecar again;
    try {
        again = brevant::parseSidecar(once);
    } catch (const brevant::ChargeLogError&) {
        std::abort();
    }
    if (brevant::sidecarJson(again) != once) {
        std::abort();
    }
    return 0;
}

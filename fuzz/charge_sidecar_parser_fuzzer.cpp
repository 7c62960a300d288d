// Arbitrary bytes as a charge log's sidecar. Parsing either fails with a
// ChargeLogError, never with another exception or a crash, or it gives a
// sidecar; then writing it out and parsing that gives a sidecar that writes
// the same text again.
//
// What is read must also be what its fields can hold: a change of a whole
// parameter is whole and within 32 bits, counts of rows and steps are not
// negative. Each change is applied as a logged charge applies it, so that
// UBSan's float-cast-overflow check sees the conversion too.

#include "chargelog/charge_log_error.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

bool holdsInt32(double value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max() && value == std::trunc(value);
}

void checkRanges(const brevant::ChargeSidecar& sidecar) {
    brevant::ChargeParameters parameters = sidecar.parameters;
    for (const brevant::ParameterChange& change : sidecar.parameterChanges) {
        const brevant::ParameterInfo* info = brevant::findParameter(change.name);
        if (info == nullptr) {
            std::abort();
        }
        if (info->kind == brevant::ParameterKind::Int32 &&
            !(holdsInt32(change.oldValue) && holdsInt32(change.newValue))) {
            std::abort();
        }
        brevant::applyParameterChange(parameters, change);
    }
    if (sidecar.checkpoint.rows < 0 || sidecar.checkpoint.stepCount < 0) {
        std::abort();
    }
    if (sidecar.summary && (sidecar.summary->rows < 0 || sidecar.summary->steps < 0)) {
        std::abort();
    }
}

} // namespace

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
    checkRanges(first);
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

/*
 * Builds the logbook row of one charge log from its sidecar, without opening the log itself. Both
 * indexedChargeOf and unreadableChargeOf start from namedCharge, which settles the path, the start
 * time and a UUID derived from the path. The first then adds what the sidecar tells, from its
 * summary if there is one and otherwise from its last checkpoint; the second records why the
 * sidecar could not be used. Measured figures pass through finite, so a NaN or an infinity becomes
 * an absent value.
 */
#include "logbook/indexed_charge.h"

#include "chargelog/logged_charge.h"
#include "charger/charge_end.h"
#include "charger/internal_resistance.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace brevant {

namespace {

// FNV-1a over the bytes from a given start: two starts give two
// independent-enough halves of the 128 bits.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
    for (const char c : bytes) {
        // Without the cast a byte above 0x7f could be sign-extended where char is signed, and the
        // same path would hash differently from one platform to another.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::optional<double> finite(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> finite(const std::optional<double>& value) {
    return value ? finite(*value) : std::nullopt;
}

// An absent rapid state gives nullopt, not zero seconds. If the state is listed more than once,
// the first entry counts.
std::optional<double> rapidSeconds(const std::vector<ChargeStateSummary>& states) {
    for (const ChargeStateSummary& state : states) {
        if (state.state == internal_resistance::kRapidState) {
            return finite(state.seconds);
        }
    }
    return std::nullopt;
}

// Fills two sets of figures: the final ones from the whole summary, and the main ones from the
// moment of completion where that was recorded. A charge done at 2000 mAh that goes on to 2050 mAh
// gets capacityMah 2000 and finalCapacityMah 2050.
void fillFromSummary(IndexedCharge& charge, const ChargeSummary& summary) {
    charge.durationS = finite(summary.durationSeconds);
    charge.rows = summary.rows;
    charge.finalCapacityMah = finite(summary.capacityMah);
    charge.finalEnergyWh = finite(summary.energyWh);
    charge.startVoltageV = finite(summary.startVoltage);
    if (summary.internalResistance) {
        charge.irOhm = finite(summary.internalResistance->resistance);
    }
    // The summary's own point comes first, the one kept at completion second. The conditional
    // makes a temporary copy, which the reference keeps alive until the function ends.
    const std::optional<ConstantVoltagePoint>& cv =
        summary.constantVoltage
            ? summary.constantVoltage
            : (summary.atCompletion ? summary.atCompletion->constantVoltage : std::nullopt);
    if (cv) {
        charge.cvStartS = finite(cv->testTime);
    }
    charge.frameErrors = summary.frameErrors;
    charge.endText = chargeEndText(summary.end);
    if (const auto& first = summary.atCompletion) {
        charge.completed = first->end.kind == ChargeEndKind::Completed;
        charge.capacityMah = finite(first->capacityMah);
        charge.energyWh = finite(first->energyWh);
        charge.completionDurationS = finite(first->durationSeconds);
        charge.rapidS = rapidSeconds(first->states);
    } else {
        // An older program's summary, or a charge the charger never
        // reported done: its own figures are all there are.
        charge.completed = summary.end.kind == ChargeEndKind::Completed;
        charge.capacityMah = charge.finalCapacityMah;
        charge.energyWh = charge.finalEnergyWh;
        // An unfinished charge gets no completion duration, so that its running time is not
        // mistaken for one.
        if (charge.completed) {
            charge.completionDurationS = charge.durationS;
        }
        charge.rapidS = rapidSeconds(summary.states);
    }
}

// A charge still running, or cut short and not yet finished: the last
// checkpoint's figures, ten seconds old at most.
void fillFromCheckpoint(IndexedCharge& charge, const ChargeCheckpoint& checkpoint) {
    charge.durationS = finite(checkpoint.lastTime);
    charge.rows = checkpoint.rows;
    // 1 mAh is 3.6 As and 1 Wh is 3600 Ws: 7200 As become 2000 mAh, and 26640 Ws become 7.4 Wh.
    charge.capacityMah = finite(checkpoint.chargeAs / 3.6);
    charge.energyWh = finite(checkpoint.energyWs / 3600.0);
    charge.finalCapacityMah = charge.capacityMah;
    charge.finalEnergyWh = charge.energyWh;
    charge.startVoltageV = finite(checkpoint.firstVoltage);
    charge.frameErrors = checkpoint.frameErrors;
    charge.endText = "running";
}

// The normalised absolute path is the key of the row, and Logbook::chargeAt normalises its
// argument the same way. Symbolic links are not resolved, so one log reached through two folder
// names has two keys.
IndexedCharge namedCharge(const std::filesystem::path& csv, std::int64_t fallbackStartUnixS) {
    IndexedCharge charge;
    charge.log = std::filesystem::absolute(csv).lexically_normal();
    const std::optional<std::tm> named = chargeStartInName(charge.log);
    const LocalStart start = named ? localStartOf(*named) : localStartAt(fallbackStartUnixS);
    charge.startTime = start.text;
    charge.startUnixS = start.unixS;
    charge.uuid = derivedChargeUuid(charge.log);
    return charge;
}

} // namespace

// The same path gives the same UUID each time, so indexing a log without an id of its own again
// replaces its row. A log that is moved gets another UUID.
std::string derivedChargeUuid(const std::filesystem::path& csv) {
    const std::string path = std::filesystem::absolute(csv).lexically_normal().string();
    std::uint64_t high = fnv1a(path, 0xcbf29ce484222325ULL);
    std::uint64_t low = fnv1a(path, fnv1a("brevant charge", 0x84222325cbf29ce4ULL));
    // Bits 12 to 15 print as the first digit of the third group: low bits 0xabcd become 0x8bcd.
    high = (high & ~0xf000ULL) | 0x8000ULL;           // version 8
    // The top two bits become 10, so the fourth group starts with 8, 9, a or b: a top byte of 0xff
    // becomes 0xbf.
    low = (low & ~(0xc0ULL << 56)) | (0x80ULL << 56); // RFC 4122 variant
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                  static_cast<unsigned>(high & 0xffff), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

LocalStart localStartOf(std::tm local) {
    // Lets mktime work out whether summer time applies; a wrong flag would move the start by an
    // hour.
    local.tm_isdst = -1;
    const std::time_t at = std::mktime(&local);
    return localStartAt(static_cast<std::int64_t>(at));
}

LocalStart localStartAt(std::int64_t unixS) {
    const auto at = static_cast<std::time_t>(unixS);
    std::tm local{};
    ::localtime_r(&at, &local);
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    // Division is done on the magnitude so that the sign is printed once: -210 minutes give
    // "-03:30".
    const long size = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char offset[40];
    std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', size / 60,
                  size % 60);
    return {std::string(text) + offset, unixS};
}

IndexedCharge indexedChargeOf(const std::filesystem::path& csv, const ChargeSidecar& sidecar,
                              std::optional<std::int64_t> sidecarMtimeNs,
                              std::int64_t fallbackStartUnixS) {
    IndexedCharge charge = namedCharge(csv, fallbackStartUnixS);
    // The recorded id goes with the sidecar when a log is copied, which is how Logbook::putOne
    // sees that two paths hold one charge.
    if (sidecar.chargeId) {
        charge.uuid = *sidecar.chargeId;
    }
    charge.cell = sidecar.cell;
    charge.port = sidecar.portLabel;
    charge.host = sidecar.host;
    charge.note = sidecar.note;
    charge.sidecarMtimeNs = sidecarMtimeNs;
    if (sidecar.summary) {
        fillFromSummary(charge, *sidecar.summary);
    } else {
        fillFromCheckpoint(charge, sidecar.checkpoint);
    }
    return charge;
}

IndexedCharge unreadableChargeOf(const std::filesystem::path& csv, const std::string& reason,
                                 std::int64_t fallbackStartUnixS) {
    IndexedCharge charge = namedCharge(csv, fallbackStartUnixS);
    // "<start>_<port>.bdf.csv": the port is all the name tells besides.
    const std::string name = charge.log.filename().string();
    // In "x_A1.bdf.csv" the underscore is at 1 and the next dot at 4, so two characters from 2 on
    // give "A1". With no dot the rest of the name is taken; with no underscore the port is left
    // alone.
    if (const std::size_t underscore = name.find('_'); underscore != std::string::npos) {
        charge.port = name.substr(underscore + 1, name.find('.', underscore) - underscore - 1);
    }
    charge.endText = "unreadable";
    charge.problem = reason;
    return charge;
}

} // namespace brevant

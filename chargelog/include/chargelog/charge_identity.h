#pragma once
// Who a charge is, for a logbook that gathers charges from many logs and
// machines: an id made at its start, the machine it ran on, the cell on the
// charger then, and a note of the user's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// The longest cell id, name, chemistry and host name kept, and the longest
// note: far above a label, a serial number or a paragraph, so that one
// file's field cannot grow a logbook without end.
inline constexpr std::size_t kIdentityTextMaxBytes = 256;
inline constexpr std::size_t kChargeNoteMaxBytes = 64 * 1024;

// The cell as it was at one charge. Only the id (a label such as "A17", or a
// serial number) must be known.
struct CellInfo {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> chemistry;
    std::optional<double> ratedCapacityMah;
    std::optional<double> nominalVoltage; // V
    bool operator==(const CellInfo&) const = default;
};

// What keeps `cell` out of a sidecar, named by its field as the sidecar
// names it: "id is empty", "name is longer than 256 bytes", "chemistry is no
// UTF-8 text", "ratedCapacityMah is not a positive number"; none when the
// cell can be kept.
std::optional<std::string> cellProblem(const CellInfo& cell);

// The same for a note: "is longer than 65536 bytes", "is no UTF-8 text".
std::optional<std::string> noteProblem(std::string_view note);

// A random (version 4) UUID in its lowercase text form,
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx". The 122 random bits come from the
// kernel's generator (/dev/urandom): std::random_device takes them from the
// processor's RDRAND first where it has one, and a processor whose RDRAND
// went wrong (some returned all ones after a resume) would give every
// charge the same id. Raises ChargeLogError "Cannot read /dev/urandom: <reason>".
std::string newChargeUuid();

// `text` as a UUID in lowercase when it is one in the 8-4-4-4-12 text form
// (hexadecimal digits in either case, as they are read).
std::optional<std::string> uuidText(std::string_view text);

// The machine's name (gethostname); empty when it has none to give.
std::string hostName();

} // namespace brevant

/*
 * Makes and checks what identifies a charge: a random UUID, the machine's name, the cell's
 * description and the note. The checks return the first problem found as a phrase, or nothing when
 * the value is acceptable, so a caller can put its own context in front. A failed read of the
 * random device raises ChargeLogError, while a failed host name lookup gives an empty text. The
 * functions share no state and need no order of calls.
 */
#include "chargelog/charge_identity.h"

#include "chargelog/charge_log_error.h"
#include "common/system_error_text.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace brevant {
namespace {

constexpr std::string_view kRandomDevice = "/dev/urandom";
constexpr std::size_t kUuidTextLength = 36;

// dump() in its default strict mode throws type_error at a bad byte, so the serializer itself
// serves as the test.
bool isUtf8(std::string_view text) {
    // The sidecar's writer replaces bad bytes, which would make the text
    // read back a different one, and longer.
    try {
        (void)nlohmann::json(std::string(text)).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// "is longer than <n> bytes", "is no UTF-8 text".
std::optional<std::string> textProblem(std::string_view text, std::size_t maxBytes) {
    if (text.size() > maxBytes) {
        return "is longer than " + std::to_string(maxBytes) + " bytes";
    }
    if (!isUtf8(text)) {
        return "is no UTF-8 text";
    }
    return std::nullopt;
}

std::optional<std::string> fieldTextProblem(std::string_view field, std::string_view text) {
    auto problem = textProblem(text, kIdentityTextMaxBytes);
    return problem ? std::optional(std::string(field) + " " + *problem) : std::nullopt;
}

std::optional<std::string> positiveProblem(std::string_view field,
                                           const std::optional<double>& value) {
    // An absent value passes. isfinite is needed for positive infinity, which the comparison with
    // 0 would let through.
    if (value && !(std::isfinite(*value) && *value > 0)) {
        return std::string(field) + " is not a positive number";
    }
    return std::nullopt;
}

bool isDash(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<std::string> cellProblem(const CellInfo& cell) {
    if (cell.id.empty()) {
        return "id is empty";
    }
    if (auto problem = fieldTextProblem("id", cell.id)) {
        return problem;
    }
    // An absent name is checked as an empty text, which passes; only the id must be there.
    if (auto problem = fieldTextProblem("name", cell.name.value_or(""))) {
        return problem;
    }
    if (auto problem = fieldTextProblem("chemistry", cell.chemistry.value_or(""))) {
        return problem;
    }
    if (auto problem = positiveProblem("ratedCapacityMah", cell.ratedCapacityMah)) {
        return problem;
    }
    return positiveProblem("nominalVoltage", cell.nominalVoltage);
}

std::optional<std::string> noteProblem(std::string_view note) {
    return textProblem(note, kChargeNoteMaxBytes);
}

std::string newChargeUuid() {
    std::array<std::uint8_t, 16> bytes{};
    const int fd = ::open(std::string(kRandomDevice).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw ChargeLogError("Cannot read " + std::string(kRandomDevice) + ": " +
                             systemErrorText(errno));
    }
    std::size_t got = 0;
    int error = 0;
    while (got < bytes.size()) {
        // A read may give fewer bytes than asked, so the next one continues at bytes[got].
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A read that returns 0 sets no errno, so it is reported as EIO. The error is kept
            // here because close() may overwrite errno.
            error = n < 0 ? errno : EIO;
            break;
        }
    }
    ::close(fd);
    if (got < bytes.size()) {
        throw ChargeLogError("Cannot read " + std::string(kRandomDevice) + ": " +
                             systemErrorText(error));
    }
    // The low four bits stay random: 0xB7 becomes 0x47.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    // Only the top two bits are fixed: 0xF5 becomes 0xB5, and the digit is 8, 9, a or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // the RFC's variant
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(kUuidTextLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Four bytes make eight digits, so the first dash lands at index 8 and the others at 13,
        // 18 and 23, as isDash has them.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Accepts either case and returns lower case, so one id has one spelling. The version and variant
// digits are not looked at.
std::optional<std::string> uuidText(std::string_view text) {
    if (text.size() != kUuidTextLength) {
        return std::nullopt;
    }
    std::string lower(text);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char& c = lower[i];
        if (isDash(i)) {
            if (c != '-') {
                return std::nullopt;
            }
        } else if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return lower;
}

std::string hostName() {
    // HOST_NAME_MAX does not count the terminating null, hence the extra byte.
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size()) != 0) {
        return {};
    }
    name.back() = '\0'; // a name cut short need not end in one
    return name.data();
}

} // namespace brevant

/*
 * Turns doubles into JSON values and reads values back with checks of type and range. Reading goes
 * down the document through operator[], optional() and items(), which give new fields with the key
 * or index added to their place; the typed readers then convert the value or end in fail(), which
 * throws Problem. A field only refers to its JSON value, so the document must outlive the fields
 * made from it.
 */
#include "json_values.h"

#include "common/numeric_text.h"

#include <cmath>
#include <limits>

namespace brevant::sidecar_json {
namespace {

template <typename Int> Int wholeNumber(const nlohmann::json& value, const JsonField& field) {
    // A double in the file ("3.0", "1e3") is refused: written integers never
    // take that form, and a fraction would be lost without a word.
    if (value.is_number_unsigned()) {
        // is_number_integer() is true for unsigned values too, so the unsigned test must come
        // first: 18446744073709551615 taken as a signed 64-bit number would turn into -1 and pass
        // the range check.
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return static_cast<Int>(n);
        }
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= std::numeric_limits<Int>::min() && n <= std::numeric_limits<Int>::max()) {
            return static_cast<Int>(n);
        }
    }
    field.fail(std::string("is not a whole number of ") +
               (sizeof(Int) == 4 ? "32 bits" : "64 bits"));
}

} // namespace

Json number(double value) {
    if (std::isnan(value)) {
        return std::string(kNanText);
    }
    if (std::isinf(value)) {
        return (value > 0 ? "" : "-") + std::string(kInfinityText);
    }
    return value;
}

Json optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : Json(nullptr);
}

JsonField JsonField::operator[](std::string_view key) const {
    if (!value_.is_object()) {
        fail("is not an object");
    }
    const auto it = value_.find(key);
    const std::string place = place_.empty() ? std::string(key) : place_ + "." + std::string(key);
    if (it == value_.end()) {
        // Thrown directly because fail() would name the object searched, not the member it lacks.
        throw Problem{place + " is missing"};
    }
    return JsonField(*it, place);
}

// Missing and null give the same empty result, but a value that is no object still fails, so a
// damaged parent is not taken for one without the member.
std::optional<JsonField> JsonField::optional(std::string_view key) const {
    if (!value_.is_object()) {
        fail("is not an object");
    }
    const auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) {
        return std::nullopt;
    }
    return (*this)[key];
}

double JsonField::number() const {
    if (value_.is_number()) {
        return value_.get<double>();
    }
    if (value_.is_string()) {
        const auto& text = value_.get_ref<const std::string&>();
        if (text == kNanText) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (text == kInfinityText) {
            return std::numeric_limits<double>::infinity();
        }
        if (text.size() == kInfinityText.size() + 1 && text.front() == '-' &&
            std::string_view(text).substr(1) == kInfinityText) {
            return -std::numeric_limits<double>::infinity();
        }
    }
    fail("is not a number");
}

std::int32_t JsonField::int32() const {
    return wholeNumber<std::int32_t>(value_, *this);
}

std::int64_t JsonField::int64() const {
    return wholeNumber<std::int64_t>(value_, *this);
}

std::int64_t JsonField::count() const {
    const std::int64_t n = int64();
    if (n < 0) {
        fail("is negative");
    }
    return n;
}

// Builds on number(), so both 4095 and 4095.0 pass. 4095.5 fails the comparison with its truncated
// value, and the infinities fail the range.
double JsonField::int32Number() const {
    const double value = number();
    // Written as the plain test so that NaN fails it too.
    if (!(value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max() && value == std::trunc(value))) {
        fail("is not a whole number of 32 bits");
    }
    return value;
}

bool JsonField::boolean() const {
    if (!value_.is_boolean()) {
        fail("is not true or false");
    }
    return value_.get<bool>();
}

std::string JsonField::text() const {
    if (!value_.is_string()) {
        fail("is not a text");
    }
    return value_.get<std::string>();
}

std::vector<JsonField> JsonField::items() const {
    if (!value_.is_array()) {
        fail("is not a list");
    }
    std::vector<JsonField> items;
    items.reserve(value_.size());
    for (std::size_t i = 0; i < value_.size(); ++i) {
        // The index goes into the place, so the member "value" of the fourth item of "parameters"
        // is reported as "parameters[3].value".
        items.emplace_back(value_[i], place_ + "[" + std::to_string(i) + "]");
    }
    return items;
}

std::optional<double> JsonField::optionalNumber(std::string_view key) const {
    const auto field = optional(key);
    return field ? std::optional(field->number()) : std::nullopt;
}

std::optional<std::int32_t> JsonField::optionalInt32(std::string_view key) const {
    const auto field = optional(key);
    return field ? std::optional(field->int32()) : std::nullopt;
}

// The place is empty only for a field made without one, as for the root, whose message then reads
// "the document is not an object".
void JsonField::fail(const std::string& what) const {
    throw Problem{(place_.empty() ? std::string("the document") : place_) + " " + what};
}

} // namespace brevant::sidecar_json

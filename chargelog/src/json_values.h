#pragma once
// The sidecar's values, both ways. JSON has no infinity and no NaN, yet a
// stored parameter can hold one (from a hand-edited settings file): such a
// number is written as the text the numeric edit shows for it ("INF", "-INF",
// "NAN") and read back from it. An empty optional is null.
//
// Reading is strict and names what is wrong by its place in the document,
// e.g. "parameters[3].value is not a number": a JsonField carries that place.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::sidecar_json {

// Written in the order given, so the file reads in a sensible order.
using Json = nlohmann::ordered_json;

Json number(double value);
Json optionalNumber(const std::optional<double>& value);
template <typename Int> Json optionalInteger(const std::optional<Int>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Where reading stopped: the text after "Not a charge log sidecar: ".
struct Problem {
    std::string text;
};

class JsonField {
  public:
    JsonField(const nlohmann::json& value, std::string place)
        : value_(value), place_(std::move(place)) {}

    // A member that must be there.
    JsonField operator[](std::string_view key) const;
    // A member that may be missing or null.
    std::optional<JsonField> optional(std::string_view key) const;

    double number() const;
    std::int32_t int32() const;
    std::int64_t int64() const;
    // A number of rows or steps: a whole number from 0.
    std::int64_t count() const;
    // A value of an Int32 parameter where the sidecar holds a double, as a
    // change's values are written ("4095.0"): whole and within 32 bits.
    double int32Number() const;
    bool boolean() const;
    std::string text() const;
    std::vector<JsonField> items() const;

    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<std::int32_t> optionalInt32(std::string_view key) const;

    const std::string& place() const { return place_; }
    [[noreturn]] void fail(const std::string& what) const;

  private:
    const nlohmann::json& value_;
    std::string place_;
};

} // namespace brevant::sidecar_json

// The JSON brevant-log writes by hand: every text a valid JSON string of
// the same characters, every byte that is no UTF-8 replaced, every figure
// read back exactly.

#include "json_text.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace brevant::logtool {
namespace {

std::string jsonString(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string jsonNumber(double value) {
    std::string out;
    appendJsonNumber(out, value);
    return out;
}

TEST(JsonText, TextsAreEscapedAndBytesThatAreNoUtf8Replaced) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string replaced = "\xEF\xBF\xBD";
    // Bad input is replaced byte by byte, not once for a whole sequence: the two bytes of a
    // cut-short character give two replacements, and a four-byte one beyond U+10FFFF gives four.
    // The byte 0x7f passes unescaped, as JSON only demands escapes below 0x20.
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"COM3", "\"COM3\""},
        {"", "\"\""},
        {"a \"b\" \\c", R"("a \"b\" \\c")"},
        {"line\nnext\ttab\r\x01\x1f\x7f", "\"line\\nnext\\ttab\\r\\u0001\\u001f\x7f\""},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\""},
        {"a\xFFz", "\"a" + replaced + "z\""},
        {"\x80", "\"" + replaced + "\""},
        {"\xC0\xAF", "\"" + replaced + replaced + "\""},                // overlong '/'
        {"\xED\xA0\x80", "\"" + replaced + replaced + replaced + "\""}, // a surrogate
        {"\xE2\x82", "\"" + replaced + replaced + "\""},                // cut short
        {"\xF4\x90\x80\x80x", "\"" + replaced + replaced + replaced + replaced + "x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string json = jsonString(c.text);
        EXPECT_EQ(json, c.json);
        // Whatever went in, a JSON reader takes it.
        EXPECT_TRUE(nlohmann::json::accept(json));
    }
    EXPECT_EQ(nlohmann::json::parse(jsonString("a \"b\"\n\xC3\xA9")), "a \"b\"\n\xC3\xA9");
}

TEST(JsonText, FiguresReadBackExactlyAndAlwaysAsFigures) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The ".0" matters to readers that tell integers from floats: a bare 2000 would be parsed as
    // an integer. An exponent, as in 1e+21, already marks a float.
    EXPECT_EQ(jsonNumber(2000), "2000.0");
    EXPECT_EQ(jsonNumber(0.1), "0.1");
    EXPECT_EQ(jsonNumber(-3.5), "-3.5");
    EXPECT_EQ(jsonNumber(1e21), "1e+21");
    EXPECT_EQ(jsonNumber(-0.0), "-0.0");
    // JSON has no infinity and no NaN, so these become null.
    EXPECT_EQ(jsonNumber(infinity), "null");
    EXPECT_EQ(jsonNumber(-infinity), "null");
    EXPECT_EQ(jsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    // A fixed seed, so that a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000; ++i) {
        // A fraction between -1 and 1 scaled by 2^-100 to 2^99, which covers tiny and huge values
        // of both signs.
        const double value = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                                        static_cast<int>(random() % 200) - 100);
        const nlohmann::json parsed = nlohmann::json::parse(jsonNumber(value));
        ASSERT_TRUE(parsed.is_number_float()) << jsonNumber(value);
        // Exact equality: the text must hold enough digits to give the same double again.
        ASSERT_EQ(parsed.get<double>(), value) << jsonNumber(value);
    }
}

} // namespace
} // namespace brevant::logtool

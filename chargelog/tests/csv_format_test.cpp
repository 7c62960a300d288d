/*
 * Checks the CSV text of charge rows in both directions: the exact text a row becomes, the row a
 * text reads back as, and the lines that are refused. Rows come from a full sample or an empty row
 * with a few values changed, go through appendCsvRow and often back through parseCsvRow, and are
 * then compared field by field. Two long sweeps hold the special ways of writing times and
 * remembered numbers against the plain way, which must give the same bytes. The last test repeats
 * the round trip under a locale with a decimal comma.
 */
#include "chargelog/csv_format.h"
#include "comma_locale.h"
#include "row_fields.h"

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brevant {
namespace {

using Limits = std::numeric_limits<double>;

// A StatusFrame of the middle of a charge, every value present.
ChargeRow rapidRow() {
    ChargeRow row;
    row.testTime = 12.345;
    row.unixTime = 1700000000.124;
    row.voltage = 4.2;
    row.current = 0.5;
    row.stepCount = 3;
    row.chargingCapacity = 0.125;
    row.chargingEnergy = 0.25;
    row.state = 2;
    row.errorCode = 0;
    // The codes agree with the frame below: in "20020004000100" the state is 2, the error 0, and
    // 0200, 0400 and 0100 are 512, 1024 and 256 in hexadecimal.
    row.currentCode = 512;
    row.voltageCode = 1024;
    row.thermistorCode = 256;
    row.thermistorVoltage = 0.65;
    row.thermistorResistance = 9.99;
    row.frame = "20020004000100";
    return row;
}

TEST(ChargeLogHeader, NamesTheColumnsOfTheBatteryDataFormatInOrder) {
    EXPECT_EQ(csvHeaderLine(),
              "Test Time / s,Unix Time / s,Voltage / V,Current / A,Step Count / 1,"
              "Charging Capacity / Ah,Charging Energy / Wh,Charger State / 1,Error Code / 1,"
              "Current Code / 1,Voltage Code / 1,Thermistor Code / 1,Thermistor Voltage / V,"
              "Thermistor Resistance / 1,Frame\n");
}

// The expected line includes its closing line feed, as appendCsvRow writes it too.
struct WrittenCase {
    const char* name;
    ChargeRow row;
    const char* line;
};

// A row with nothing known but what `change` sets.
template <typename Change> ChargeRow blank(Change change) {
    // A default row has both times and the step count at zero and the other values empty, so it is
    // written as "0,0,,,0,,,,,,,,,," and an empty quoted frame.
    ChargeRow row;
    change(row);
    return row;
}

// The row of rapidRow() but for what `change` sets.
template <typename Change> ChargeRow changed(Change change) {
    ChargeRow row = rapidRow();
    change(row);
    return row;
}

TEST(ChargeLogRowText, IsWrittenAsTheBatteryDataFormatHasIt) {
    const WrittenCase cases[] = {
        {"every value", rapidRow(),
         "12.345,1700000000.124,4.2,0.5,3,0.125,0.25,2,0,512,1024,256,0.65,9.99,"
         "\"20020004000100\"\n"},
        {"nothing known but times and step", blank([](ChargeRow& r) {
             // The Unix time is not set here and still shows as 0. Times and step count have no
             // empty state, unlike the measured values and codes.
             r.testTime = 1;
             r.stepCount = 1;
         }),
         "1,0,,,1,,,,,,,,,,\"\"\n"},
        {"times rounded to the millisecond", changed([](ChargeRow& r) {
             // 2.0004999 s is 2000.4999 ms and goes down to 2000, written as "2" without trailing
             // zeros. The Unix time's 123.6 ms go up to 124.
             r.testTime = 2.0004999;
             r.unixTime = 1700000000.1236;
         }),
         "2,1700000000.124,4.2,0.5,3,0.125,0.25,2,0,512,1024,256,0.65,9.99,\"20020004000100\"\n"},
        {"a half millisecond rounds away from zero", blank([](ChargeRow& r) {
             // 0.0625 is a sixteenth and so exact in binary: 62.5 ms is a true half and becomes
             // 63. Its negative becomes -63, where rounding halves upwards would give -62.
             r.testTime = 0.0625;
             r.unixTime = -0.0625;
         }),
         "0.063,-0.063,,,0,,,,,,,,,,\"\"\n"},
        {"shortest text that reads back, never rounded to a few digits", blank([](ChargeRow& r) {
             // This sum is not the double nearest to 0.3. It takes all 17 digits to read back as
             // the same value, so a writer with fewer digits would fail here.
             r.voltage = 0.1 + 0.2;
             r.current = -1e-300;
             r.chargingEnergy = 1.0 / 3.0;
         }),
         "0,0,0.30000000000000004,-1e-300,0,,0.3333333333333333,,,,,,,,\"\"\n"},
        {"numbers of no finite value are left empty", blank([](ChargeRow& r) {
             // The reader refuses "nan" and "inf", so writing them would make the whole line
             // unreadable. An empty cell loses just the one value.
             r.voltage = Limits::quiet_NaN();
             r.current = Limits::infinity();
             r.chargingCapacity = -Limits::infinity();
         }),
         "0,0,,,0,,,,,,,,,,\"\"\n"},
        {"negative and extreme codes", changed([](ChargeRow& r) {
             // The smallest 64-bit number has no positive counterpart, so a writer that negates
             // first and then adds the sign would overflow.
             r.stepCount = std::numeric_limits<std::int64_t>::min();
             r.currentCode = -32768;
             r.voltageCode = std::numeric_limits<std::int32_t>::max();
             r.thermistorCode = std::numeric_limits<std::int32_t>::min();
             r.state = 15;
         }),
         "12.345,1700000000.124,4.2,0.5,-9223372036854775808,0.125,0.25,15,0,-32768,2147483647,"
         "-2147483648,0.65,9.99,\"20020004000100\"\n"},
        {"a frame with commas, quotes, control bytes and a backslash",
         blank([](ChargeRow& r) { r.frame = std::string("a,\"b\"\r\n\0\xFF\\x", 11); }),
         "0,0,,,0,,,,,,,,,,\"a,\"\"b\"\"\\x0D\\x0A\\x00\\xFF\\x5Cx\"\n"},
    };
    for (const WrittenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Text already in the string has to stay, since rows are appended one after another to the
        // same buffer.
        std::string out = "before\n";
        appendCsvRow(out, c.row);
        EXPECT_EQ(out, std::string("before\n") + c.line);
    }
}

struct RoundTripCase {
    const char* name;
    ChargeRow row;
};

TEST(ChargeLogRowText, ReadsBackAsTheRowThatWasWritten) {
    const RoundTripCase cases[] = {
        {"every value", rapidRow()},
        {"nothing known", ChargeRow{}},
        {"negative values", blank([](ChargeRow& r) {
             // Times have to be whole milliseconds to survive the round trip, as they are rounded
             // on the way out. -0.001 and -86400.5 are.
             r.testTime = -0.001;
             r.unixTime = -86400.5;
             r.voltage = -4.2;
             r.current = -0.72;
             r.stepCount = -1;
             r.chargingCapacity = -1e-9;
             r.errorCode = -7;
         })},
        {"tiny and huge magnitudes", blank([](ChargeRow& r) {
             r.voltage = 1e-300;
             // The smallest double above zero has to be read as a number and not taken for an
             // underflow. A text such as 1e-400, which no double can hold, is refused further
             // down.
             r.current = Limits::denorm_min();
             r.chargingCapacity = Limits::max();
             r.chargingEnergy = -Limits::max();
             r.thermistorVoltage = Limits::min();
             r.thermistorResistance = 1e300;
         })},
        {"times past the millisecond's reach kept whole", blank([](ChargeRow& r) {
             // Doubles of this size lie further apart than a millisecond, by half a second at
             // 4e15. There is nothing to round, and the value must come back unchanged and not
             // overflow a whole number of milliseconds.
             r.testTime = 1e300;
             r.unixTime = -4e15;
         })},
        {"minus zero", blank([](ChargeRow& r) { r.voltage = -0.0; })},
        {"largest codes", blank([](ChargeRow& r) {
             r.stepCount = std::numeric_limits<std::int64_t>::max();
             r.state = std::numeric_limits<std::int32_t>::max();
             r.errorCode = std::numeric_limits<std::int32_t>::min();
             r.currentCode = 32767;
             r.voltageCode = -32768;
             r.thermistorCode = 0;
         })},
        {"frame with commas and quotes", blank([](ChargeRow& r) { r.frame = "\"a\",\"\",b,,"; })},
        {"frame with CR, LF and NUL",
         blank([](ChargeRow& r) { r.frame = std::string("\r\n\0\r", 4); })},
        {"frame with 0xFF and UTF-8",
         blank([](ChargeRow& r) { r.frame = "\xFF\xC3\xA9\x7F\x80"; })},
        {"frame with backslashes that look escaped",
         blank([](ChargeRow& r) { r.frame = "\\x41\\\\x"; })},
        {"frame of blanks", blank([](ChargeRow& r) { r.frame = "  "; })},
        {"frame that is one quote", blank([](ChargeRow& r) { r.frame = "\""; })},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        appendCsvRow(line, c.row);
        const auto back = parseCsvRow(line);
        // The row is dereferenced below, so a refused line has to end the test here.
        ASSERT_TRUE(back.has_value()) << line;
        EXPECT_EQ(rowFields(*back), rowFields(c.row)) << line;
        // 0.0 and -0.0 compare as equal, so a lost sign would pass a comparison of values. The
        // sign of the voltage is therefore checked by itself, with an empty voltage counting as
        // plain zero.
        EXPECT_EQ(std::signbit(back->voltage.value_or(0)), std::signbit(c.row.voltage.value_or(0)));
    }
}

TEST(ChargeLogRowText, ReadsAsTheSameRowWithOrWithoutItsLineFeed) {
    std::string line;
    appendCsvRow(line, rapidRow());
    const auto withFeed = parseCsvRow(line);
    // Takes off the line feed that appendCsvRow put at the end, leaving the line as a reader that
    // splits at line feeds would pass it on.
    line.pop_back();
    const auto withoutFeed = parseCsvRow(line);
    ASSERT_TRUE(withFeed && withoutFeed);
    EXPECT_EQ(rowFields(*withFeed), rowFields(*withoutFeed));
}

TEST(ChargeLogRowText, TimesReadAtTheMillisecondSoALogRewritesToTheSameText) {
    // 1234.56 ms is read as 1235, and the 0.4 ms of the Unix time are dropped. The reader rounds
    // as the writer does, so the row in memory already holds what a rewrite would put out.
    const auto row = parseCsvRow("1.23456,1700000000.0004,,,1,,,,,,,,,,\"\"");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->testTime, 1.235);
    EXPECT_EQ(row->unixTime, 1700000000.0);
}

TEST(ChargeLogRowText, MillisecondRoundingOfARoundedTimeChangesNothing) {
    // A log that is read and written again is rounded each time. If a second rounding could move a
    // time, its text would drift with every rewrite.
    for (double t : {0.0, 0.001, 12.345, -3.0005, 1700000000.999, 1.125e12, 1e300}) {
        const double once = roundToMillisecond(t);
        EXPECT_EQ(roundToMillisecond(once), once) << t;
    }
}

// Times are written by a way of their own, which must give the very text of
// the general one: the shortest that reads back as the rounded double.
TEST(ChargeLogRowText, TimesAreTheShortestTextOfTheirRoundedValue) {
    std::vector<double> times;
    // Every millisecond of the first 200 s, the half after it, and the negative of it.
    for (int ms = 0; ms <= 200000; ++ms) {
        times.push_back(ms / 1000.0);
        times.push_back((ms + 0.5) / 1000.0); // halves, rounded away from zero
        times.push_back(-ms / 1000.0);
    }
    // Around every power of ten: where the exponent form gets shorter (1e+05).
    for (double power = 1e-4; power < 1e16; power *= 10) {
        // The nudges of a millisecond or less put times on both sides of the places where the
        // number of digits or the form changes, such as 99999.999, 100000 and 100000.001.
        for (double factor : {1.0, 1.5, 2.0, 9.999, 10.001, 12.0, 99.0}) {
            for (double nudge : {-0.001, -0.0004, 0.0, 0.0004, 0.001}) {
                times.push_back(power * factor + nudge);
            }
        }
    }
    // Unix times of charges, and beyond 2^50 ms.
    std::uint64_t state = 12345;
    // The starting state is fixed and unsigned arithmetic wraps, so every run tests the same times
    // and a failure can be repeated.
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 53 bits, as many as a double holds exactly. Divided by 2^53 they give a
        // value from 0 up to but not including 1, so these times lie between 1.7e9 and 1.8e9 s.
        times.push_back(1.7e9 + static_cast<double>(state >> 11) / 0x1p53 * 1e8);
        times.push_back(static_cast<double>(state >> 11) / 0x1p53 * 0x1p51 / 1000.0);
    }
    // The time at 2^50 ms and the double just below it cover both sides of that limit. The others
    // are values with no milliseconds to write, or no finite value at all.
    for (double t : {0x1p50 / 1000.0, std::nextafter(0x1p50 / 1000.0, 0.0), 1e300,
                     Limits::denorm_min(), Limits::quiet_NaN(), Limits::infinity()}) {
        times.push_back(t);
    }

    std::string out;
    for (double t : times) {
        ChargeRow row = blank([&](ChargeRow& r) {
            r.testTime = t;
            r.unixTime = t;
        });
        out.clear();
        appendCsvRow(out, row);
        std::string general;
        const double rounded = roundToMillisecond(t);
        // A time that is not finite leaves the expected text empty, as its cell has to be.
        if (std::isfinite(rounded)) {
            char text[32];
            // to_chars without a precision gives the shortest text that reads back as the same
            // double. 32 characters are enough, as the longest such text has 24.
            general.assign(text, std::to_chars(text, text + sizeof text, rounded).ptr);
        }
        ASSERT_EQ(out.substr(0, out.find(',')), general) << t;
        // Both times are the same here, so the line starts with the text twice and a comma
        // between: "2,2" for 2 s, which is 2 * 1 + 1 characters.
        ASSERT_EQ(out.substr(0, 2 * general.size() + 1), general + "," + general) << t;
    }
}

// A writer's remembered texts change no byte: values met again, values that
// share a slot and push each other out, zeros of either sign, the extremes.
TEST(ChargeLogRowText, RememberedNumberTextsWriteTheSameLines) {
    // Zeros of both signs come first because they are equal as numbers but not as texts: a memory
    // that looks values up by == would write one for the other.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  4.2,
                                  1e-300,
                                  -1.0 / 3,
                                  Limits::denorm_min(),
                                  Limits::max(),
                                  Limits::lowest(),
                                  -2.2250738585072014e-308};
    std::uint64_t state = 99;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        values.push_back(static_cast<double>(state >> 11) / 0x1p53 * 5.0);    // volts, amperes
        // The mask clears the sign and the lowest bit of the exponent. The exponent can then never
        // be all ones, which rules out infinities and NaN but leaves both tiny and huge values.
        values.push_back(std::bit_cast<double>(state & 0x7FEFFFFFFFFFFFFFu)); // any finite
    }
    // Neighbours that differ in their last bits only, many to a slot.
    for (std::uint64_t low = 0; low < 4096; ++low) {
        // Flipping the lowest 12 bits of 4.2 in every way gives 4096 different doubles close
        // together, each with a text of its own.
        values.push_back(std::bit_cast<double>(std::bit_cast<std::uint64_t>(4.2) ^ low));
    }
    // One object serves all rows of both passes, since its state from earlier rows is what could
    // spoil a later one.
    CsvNumberTexts texts;
    std::string plain;
    std::string remembered;
    // The second pass meets every value again after the whole first pass has filled and
    // overwritten the memory.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const ChargeRow row = changed([&](ChargeRow& r) {
                r.voltage = values[i];
                r.current = values[(i * 7) % values.size()];
                r.chargingCapacity = values[(i + 1) % values.size()];
                // Halving the index gives each value to two rows in a row, so a text is asked for
                // again right after it was stored. The other columns step through the list
                // differently and push texts out in between.
                r.chargingEnergy = values[i / 2];
                r.thermistorVoltage = values[(i * 13) % values.size()];
                // The same magnitude with the other sign appears in the same row as the voltage,
                // so a text remembered without regard to the sign would show.
                r.thermistorResistance = -values[i];
            });
            plain.clear();
            remembered.clear();
            appendCsvRow(plain, row);
            appendCsvRow(remembered, row, texts);
            // The loops cover thousands of rows, and one wrong text could spoil many of them, so
            // the first difference stops the test.
            ASSERT_EQ(remembered, plain) << i;
        }
    }
}

struct RejectedCase {
    const char* name;
    std::string line;
};

TEST(ChargeLogRowText, LinesThatAreNoRowAreRefused) {
    // Put after "1,2" this makes a valid row of 15 cells: no voltage or current, step count 1,
    // nine empty cells and an empty quoted frame. A case built on it is refused for its one change
    // alone.
    const std::string tail = ",,,1,,,,,,,,,,\"\"";
    // Numbers out of range are refused, not cut to the nearest limit: 9223372036854775808 is 2^63
    // and 2147483648 is 2^31, each one more than its type holds. A decimal comma, as in "4,2",
    // splits one number into two cells and is caught by the count, 16 instead of 15.
    const RejectedCase cases[] = {
        {"empty line", ""},
        {"fourteen cells", "1,2,,,1,,,,,,,,,\"\""},
        {"cell after the frame", "1,2" + tail + ",7"},
        {"test time empty", "," + std::string("2") + tail},
        {"unix time empty", "1," + tail},
        {"test time no number", "abc,2" + tail},
        {"infinity", "inf,2" + tail},
        {"infinity spelt out", "1,-infinity" + tail},
        {"not a number", "nan,2" + tail},
        {"hexadecimal double", "0x1p3,2" + tail},
        {"number with a unit", "1,2,4.2V,,1,,,,,,,,,,\"\""},
        {"number with a second point", "1,2,4.2.1,,1,,,,,,,,,,\"\""},
        {"number with a sign inside", "1,2,1-2,,1,,,,,,,,,,\"\""},
        {"number with an empty exponent", "1,2,1e,,1,,,,,,,,,,\"\""},
        {"number with a blank", "1,2, 4.2,,1,,,,,,,,,,\"\""},
        {"decimal comma shifts the cells", "1,2,4,2,,1,,,,,,,,,,\"\""},
        {"double beyond its range", "1,2,1e400,,1,,,,,,,,,,\"\""},
        {"double that would read as zero", "1,2,1e-400,,1,,,,,,,,,,\"\""},
        {"plus sign", "1,2,+4.2,,1,,,,,,,,,,\"\""},
        {"step count empty", "1,2,,,,,,,,,,,,,\"\""},
        {"step count not whole", "1,2,,,1.5,,,,,,,,,,\"\""},
        {"step count beyond 64 bits", "1,2,,,9223372036854775808,,,,,,,,,,\"\""},
        {"code beyond 32 bits", "1,2,,,1,,,2147483648,,,,,,,\"\""},
        {"code written as a double", "1,2,,,1,,,,,,1e3,,,,\"\""},
        {"code in hexadecimal", "1,2,,,1,,,,,0x1F,,,,,\"\""},
        {"frame not quoted", "1,2" + std::string(",,,1,,,,,,,,,,abc")},
        {"frame empty and unquoted", "1,2" + std::string(",,,1,,,,,,,,,,")},
        {"frame of a lone quote", "1,2" + std::string(",,,1,,,,,,,,,,\"")},
        {"frame with a single quote inside", "1,2" + std::string(",,,1,,,,,,,,,,\"a\"b\"")},
        {"frame with a raw control byte", "1,2" + std::string(",,,1,,,,,,,,,,\"a\x01\"")},
        {"frame with a raw CR", "1,2" + std::string(",,,1,,,,,,,,,,\"a\r\"")},
        {"frame with a bad escape", "1,2" + std::string(",,,1,,,,,,,,,,\"\\xZZ\"")},
        {"frame cut inside an escape", "1,2" + std::string(",,,1,,,,,,,,,,\"\\x4\"")},
        {"line ends in CR LF", "1,2" + tail + "\r\n"},
    };
    for (const RejectedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseCsvRow(c.line).has_value()) << c.line;
    }
}

TEST(ChargeLogRowText, KeepsTheDecimalPointUnderALocaleWithADecimalComma) {
    // The locale has to be set before the row is written and stay until it is read back, as a
    // decimal comma could get in either way. It is put back when the test ends.
    CommaLocale comma;
    // Makes sure that the comma is really in force. Without it the checks below would pass and
    // prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    std::string line;
    appendCsvRow(line, rapidRow());
    // The same text as without the locale. With decimal commas 12.345 would become two cells and
    // the line could no longer be read.
    EXPECT_EQ(line, "12.345,1700000000.124,4.2,0.5,3,0.125,0.25,2,0,512,1024,256,0.65,9.99,"
                    "\"20020004000100\"\n");
    const auto back = parseCsvRow(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(rowFields(*back), rowFields(rapidRow()));
}

} // namespace
} // namespace brevant

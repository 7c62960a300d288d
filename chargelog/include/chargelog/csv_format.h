#pragma once
// The charge log's CSV, in the Battery Data Format: UTF-8, commas, "." as the
// decimal point whatever the locale, the header as the first row, an empty
// cell for a value that is not known, one "\n" after every row.
//
// Numbers are the shortest text that reads back as the same double, so a log
// read back gives the very values that were written. Test Time and Unix Time
// carry millisecond resolution: they are rounded to the millisecond both when
// written and when read, so a log read and written again gives the same text.
// A double that is no finite number (there should be none) is written as an
// empty cell, like any value that could not be computed.
//
// The Frame cell holds the frame's bytes as text: printable ASCII (0x20 to
// 0x7E) stands for itself, except the backslash; every other byte, the
// backslash included, is "\xHH" with two upper-case hexadecimal digits. The
// cell is always quoted, with inner double quotes doubled. Since the escaped
// text holds no CR or LF, every row is exactly one line of the file.

#include "charger/charge_row.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

struct ChargeLogColumn {
    std::string_view header;   // the exact text of the header cell
    std::string_view quantity; // what it holds
    std::string_view unit;     // "1" for a count or a code; empty for the frame
};

// In the order of the file.
inline constexpr std::array<ChargeLogColumn, 15> kChargeLogColumns = {{
    {"Test Time / s", "Test Time", "s"},
    {"Unix Time / s", "Unix Time", "s"},
    {"Voltage / V", "Voltage", "V"},
    {"Current / A", "Current", "A"},
    {"Step Count / 1", "Step Count", "1"},
    {"Charging Capacity / Ah", "Charging Capacity", "Ah"},
    {"Charging Energy / Wh", "Charging Energy", "Wh"},
    {"Charger State / 1", "Charger State", "1"},
    {"Error Code / 1", "Error Code", "1"},
    {"Current Code / 1", "Current Code", "1"},
    {"Voltage Code / 1", "Voltage Code", "1"},
    {"Thermistor Code / 1", "Thermistor Code", "1"},
    {"Thermistor Voltage / V", "Thermistor Voltage", "V"},
    {"Thermistor Resistance / 1", "Thermistor Resistance", "1"},
    {"Frame", "Frame", ""},
}};

// The first line of every log, "\n" included.
std::string csvHeaderLine();

// The nearest whole millisecond, in seconds. A time of more than 2^50 ms
// (some 35,000 years) and a non-finite one are left as they are.
double roundToMillisecond(double seconds);

// Appends the row as one line, "\n" included.
void appendCsvRow(std::string& out, const ChargeRow& row);

// The texts of the numbers a writer of many rows wrote last. A charge's
// voltages, currents and thermistor values come from ADC codes that take a
// few hundred values, so most of a row's numbers were written before, and
// looking one up costs a fraction of finding its shortest text again. Keyed
// by the double's bits: the text is the one it would be anyway.
class CsvNumberTexts {
  public:
    CsvNumberTexts();

    // The shortest text of a finite `value` at `at`, which has room for 24
    // characters (the longest); returns the text's end.
    char* put(char* at, double value);

  private:
    struct Entry {
        std::uint64_t bits;
        std::uint8_t size;
        char text[24]; // "-2.2250738585072014e-308" is the longest
    };
    std::vector<Entry> entries_;
};

// The same line, written with the texts of `texts`.
void appendCsvRow(std::string& out, const ChargeRow& row, CsvNumberTexts& texts);

// One line (its "\n" may be there or not) as a row; nothing when it is no row
// of a charge log: a cell too many or too few, a number that does not read
// whole, a missing time or step, a frame cell that is not quoted or escaped as
// appendCsvRow writes it. parseCsvRow of appendCsvRow's line gives the row
// back, its times rounded to the millisecond.
std::optional<ChargeRow> parseCsvRow(std::string_view line);

// The Frame cell's text before quoting, and back; nothing for a text that
// escapeFrameText cannot have written (a byte outside printable ASCII, a
// backslash that does not start "\xHH" with upper-case digits, an escaped
// byte that would stand for itself).
std::string escapeFrameText(std::string_view bytes);
std::optional<std::string> unescapeFrameText(std::string_view text);

} // namespace brevant

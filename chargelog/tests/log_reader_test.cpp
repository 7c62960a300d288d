/*
 * Writes charge logs with the real CSV writer, damages some of them, and checks what the reader
 * returns or which message it raises. Text built by logOf goes through the entries of readers(),
 * and the result is compared row by row or, for a refused log, as the exact message from errorOf.
 * Together the cases draw one line: an unfinished end of the text is dropped and flagged, while a
 * finished line that is no row, or a foreign header, is an error naming its line. The fixture's
 * temporary folder holds the file that the file reader rewrites for each text.
 */
#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"
#include "row_fields.h"
#include "testing/temp_folder.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::TempFolder;

// The step count is set because the reader refuses a row whose "Step Count / 1" cell is empty; the
// fields not set here go through the log as the row's defaults.
ChargeRow rowAt(double testTime, std::string frame) {
    ChargeRow row;
    row.testTime = testTime;
    row.unixTime = 1700000000 + testTime;
    row.voltage = 3.9 + testTime / 1000;
    row.stepCount = 1;
    row.state = 2;
    row.frame = std::move(frame);
    return row;
}

// The frames differ on purpose: a plain one, one with a comma and quotes that the CSV has to
// escape, and an empty one. The empty one is last, so the torn-line cases cut that row.
std::vector<ChargeRow> threeRows() {
    return {rowAt(0.5, "20020004000100"), rowAt(1.5, "2,\"x\""), rowAt(2.5, "")};
}

std::string logOf(const std::vector<ChargeRow>& rows) {
    std::string text = csvHeaderLine();
    for (const ChargeRow& row : rows) {
        appendCsvRow(text, row);
    }
    return text;
}

void expectRows(const ChargeLogContents& contents, const std::vector<ChargeRow>& rows) {
    // Stops this helper before the loop could index past the shorter list. It does not stop the
    // calling test.
    ASSERT_EQ(contents.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The doubles inside are compared with ==, so the CSV has to carry each value without
        // loss.
        EXPECT_EQ(rowFields(contents.rows[i]), rowFields(rows[i])) << "row " << i;
    }
}

// The three ways in: a text, a stream and a file. Each must read a log the
// same way, so the cases below run through all of them.
using Reader = std::function<ChargeLogContents(const std::string& text)>;

struct ReaderCase {
    const char* name;
    Reader read;
    // What the messages call the log.
    std::string source;
};

class ChargeLogReading : public ::testing::Test {
  protected:
    // The file reader's lambda captures the path by value because it outlives this call. It also
    // depends on the fixture's folder, which has to exist while the cases run.
    std::vector<ReaderCase> readers() const {
        const std::filesystem::path file = folder / "charge.csv";
        return {
            {"text", [](const std::string& text) { return readChargeLogText(text, "mem.csv"); },
             "mem.csv"},
            {"stream",
             [](const std::string& text) {
                 std::istringstream in(text);
                 return readChargeLog(in, "stream.csv");
             },
             "stream.csv"},
            {"file",
             [file](const std::string& text) {
                 testing::writeFile(file, text);
                 return readChargeLog(file);
             },
             file.string()},
        };
    }

    // The message of the ChargeLogError that reading `text` raises.
    static std::string errorOf(const ReaderCase& reader, const std::string& text) {
        try {
            reader.read(text);
        } catch (const ChargeLogError& e) {
            return e.message();
        }
        // A log that is wrongly accepted shows up as this text in the comparison, next to the
        // message that was expected. Exceptions of other types pass through and fail the test.
        return "(no error)";
    }

    TempFolder folder;
};

TEST_F(ChargeLogReading, GivesEveryRowOfAWholeLog) {
    for (const ReaderCase& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const ChargeLogContents contents = reader.read(logOf(threeRows()));
        expectRows(contents, threeRows());
        EXPECT_FALSE(contents.tornLastLineDropped);
    }
}

TEST_F(ChargeLogReading, DropsALastLineCutShortWithoutAWord) {
    std::string whole = logOf(threeRows());
    for (const ReaderCase& reader : readers()) {
        SCOPED_TRACE(reader.name);
        // Cut anywhere inside the last row: right after the previous "\n",
        // inside a number, inside the frame, right before its own "\n".
        const std::size_t lastRow = whole.rfind('\n', whole.size() - 2) + 1;
        // The last cut, whole.size() - 1, leaves every cell of the row and takes just its line
        // feed. The row is dropped all the same: the line feed is what marks a row as completely
        // written.
        for (std::size_t cut : {lastRow + 1, lastRow + 5, whole.size() - 3, whole.size() - 1}) {
            SCOPED_TRACE(cut);
            const ChargeLogContents contents = reader.read(whole.substr(0, cut));
            expectRows(contents, {threeRows()[0], threeRows()[1]});
            EXPECT_TRUE(contents.tornLastLineDropped);
        }
    }
}

TEST_F(ChargeLogReading, ReadsALogCutInsideItsHeaderAsALogWithoutRows) {
    const std::string header = csvHeaderLine();
    for (const ReaderCase& reader : readers()) {
        SCOPED_TRACE(reader.name);
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, header.size() - 1, header.size()}) {
            SCOPED_TRACE(cut);
            const ChargeLogContents contents = reader.read(header.substr(0, cut));
            EXPECT_TRUE(contents.rows.empty());
            // An empty text and a whole header have nothing torn, so the flag stays false at cuts
            // 0 and header.size(). One byte, or all but the line feed, is a torn header line.
            EXPECT_EQ(contents.tornLastLineDropped, cut > 0 && cut < header.size());
        }
    }
}

// A first line without a line feed is taken as torn only when it is the beginning of the real
// header. "Time,Voltage" has no line feed either, but it matches no such beginning and is refused.
TEST_F(ChargeLogReading, RefusesAHeaderThatIsNotTheChargeLogs) {
    std::string otherUnit = csvHeaderLine();
    // 11 is the length of "Current / A", so the name and unit are replaced and the commas around
    // them stay.
    otherUnit.replace(otherUnit.find("Current / A"), 11, "Current / mA");
    std::string crlf = csvHeaderLine();
    // Goes in front of the final line feed, which makes the header end in CR LF.
    crlf.insert(crlf.size() - 1, "\r");
    const std::string rows = logOf(threeRows()).substr(csvHeaderLine().size());
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"another unit", otherUnit + rows},
        {"CR LF line ends", crlf},
        {"no header, rows at once", rows},
        {"empty first line", "\n" + logOf(threeRows())},
        {"some other text, cut", "Time,Voltage"},
        {"byte-order mark", "\xEF\xBB\xBF" + logOf(threeRows())},
    };
    for (const ReaderCase& reader : readers()) {
        SCOPED_TRACE(reader.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(errorOf(reader, c.text),
                      reader.source + ", line 1: the header is not that of a charge log");
        }
    }
}

TEST_F(ChargeLogReading, StopsAtALineInTheMiddleThatIsNoRowAndNamesIt) {
    const std::string header = csvHeaderLine();
    std::string first;
    appendCsvRow(first, threeRows()[0]);
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"a number that is none", header + first + "1,2,4.2x,,1,,,,,,,,,,\"\"\n" + first,
         ", line 3: \"Voltage / V\" is not a number"},
        {"a row cut short, then more rows", header + first + "1,2,,,1\n" + first,
         ", line 3: the row has 5 cells, not 15"},
        {"an empty line", header + first + first + "\n" + first,
         ", line 4: the row has 1 cells, not 15"},
        {"a bad last line that has its line feed", header + first + "x\n",
         ", line 3: the row has 1 cells, not 15"},
        {"a missing step", header + "1,2,,,,,,,,,,,,,\"\"\n",
         ", line 2: \"Step Count / 1\" is empty"},
        {"a frame with a stray quote", header + "1,2,,,1,,,,,,,,,,\"a\"b\"\n",
         ", line 2: \"Frame\" has a quote that is not doubled"},
        {"a frame with a raw byte", header + "1,2,,,1,,,,,,,,,,\"\t\"\n",
         ", line 2: \"Frame\" holds a byte that is not written as \\xHH"},
    };
    for (const ReaderCase& reader : readers()) {
        SCOPED_TRACE(reader.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The whole message is compared, so the line number, the column name and the cell
            // count are all part of what callers can rely on.
            EXPECT_EQ(errorOf(reader, c.text), reader.source + c.message);
        }
    }
}

// Applies to the file reader alone. The text after the path is the system's own for a file that
// does not exist.
TEST_F(ChargeLogReading, NamesAFileThatCannotBeRead) {
    const std::filesystem::path missing = folder / "gone.csv";
    try {
        readChargeLog(missing);
        FAIL() << "a missing file was read";
    } catch (const ChargeLogError& e) {
        EXPECT_EQ(e.message(), "Cannot read " + missing.string() + ": No such file or directory");
    }
}

} // namespace
} // namespace brevant

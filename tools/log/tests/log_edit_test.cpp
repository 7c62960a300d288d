// A charge's cell and note set from the command line: the sidecar changes,
// and the logbook's listing with it; a change that cannot be made leaves the
// sidecar as it was and says why, with the status of its kind.

#include "charge_records.h"
#include "log_tool_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

namespace brevant {
namespace {

using Json = nlohmann::json;
using testing::LoggedFigures;
using testing::readFile;
using testing::runInProcess;
using testing::runProgram;
using testing::writeLog;

// Starts each test with two indexed logs: `first_` of the default cell A17, and the newer
// `second_`, which has no cell.
class LogEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        first_ = writeLog(charges_, {.day = 1});
        second_ = writeLog(charges_, {.day = 2, .cellId = ""});
        ASSERT_EQ(run({"reindex", charges_.string()}).status, 0);
    }

    testing::LogRun run(const std::vector<std::string>& arguments) {
        return runInProcess(folder_, arguments);
    }

    // Runs a listing as JSON. The status is checked with EXPECT because gtest's ASSERT macros only
    // work in functions that return void.
    Json listed(const std::vector<std::string>& command) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {"--format", "json"});
        const testing::LogRun listing = run(arguments);
        EXPECT_EQ(listing.status, 0) << listing.err;
        return Json::parse(listing.out);
    }

    testing::TempFolder folder_;
    std::filesystem::path charges_ = folder_ / "charges";
    std::filesystem::path first_;
    std::filesystem::path second_;
};

TEST_F(LogEdit, SetCellChangesTheSidecarAndTheListing) {
    const testing::LogRun set =
        run({"set-cell", first_.string(), "B2", "--name", "blue", "--rated-mah", "2500"});
    ASSERT_EQ(set.status, 0) << set.err;
    // A change that succeeds is silent.
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(readSidecar(sidecarPathOf(first_)).cell,
              (CellInfo{"B2", "blue", std::nullopt, 2500, std::nullopt}));
    // No reindex in between: the command itself brings the logbook's row up to date.
    EXPECT_EQ(listed({"charges", "--cell", "B2"})[0]["log"], first_.string());
    EXPECT_EQ(listed({"charges", "--cell", "A17"}).size(), 0u);

    // The same cell again: what is not given stays.
    ASSERT_EQ(run({"set-cell", first_.string(), "B2", "--chemistry", "Li-ion"}).status, 0);
    EXPECT_EQ(readSidecar(sidecarPathOf(first_)).cell,
              (CellInfo{"B2", "blue", "Li-ion", 2500, std::nullopt}));
    // A charge of no cell given one the logbook knows takes its description.
    ASSERT_EQ(run({"set-cell", relative(second_).string(), "B2", "--nominal-v", "3.7"}).status, 0);
    EXPECT_EQ(readSidecar(sidecarPathOf(second_)).cell,
              (CellInfo{"B2", "blue", "Li-ion", 2500, 3.7}));
    const Json cells = listed({"cells"});
    // A17 is gone from the list, as its only charge now belongs to B2.
    ASSERT_EQ(cells.size(), 1u);
    // The last start is taken from the first charge listed, the newest one, which is second_'s.
    EXPECT_EQ(cells[0], Json::parse(R"({"id": "B2", "name": "blue", "chemistry": "Li-ion",
        "rated_capacity_mAh": 2500.0, "nominal_voltage_V": 3.7, "charges": 2,
        "last_start": ")" + listed({"charges"})[0]["start"].get<std::string>() +
                                    "\"}"));
    // With a rated capacity, the trend's share is of it.
    EXPECT_EQ(listed({"trend", "B2"})[0]["capacity_percent"], 2000 / 2500.0 * 100);
}

TEST_F(LogEdit, NoteChangesTheSidecarAndTheListingAndAnEmptyOneRemovesIt) {
    // The line break and the quotes must survive the command line, the sidecar and the JSON
    // unchanged.
    const std::string text = "new contacts, \"gold\"\nsecond line";
    ASSERT_EQ(run({"note", first_.string(), text}).status, 0);
    EXPECT_EQ(readSidecar(sidecarPathOf(first_)).note, text);
    EXPECT_EQ(listed({"show", first_.string()})["note"], text);
    // The text view indents the note's second line to the column of the values, so that it cannot
    // be taken for a field of its own.
    EXPECT_NE(run({"show", first_.string()})
                  .out.find("note                   new contacts, "
                            "\"gold\"\n                       second "
                            "line\n"),
              std::string::npos)
        << run({"show", first_.string()}).out;

    ASSERT_EQ(run({"note", first_.string(), ""}).status, 0);
    EXPECT_EQ(readSidecar(sidecarPathOf(first_)).note, "");
    // The sidecar holds an empty string, which the listing gives as null. The newest charge is
    // first, so index 1 is first_'s.
    EXPECT_TRUE(listed({"charges"})[1]["note"].is_null());
}

TEST_F(LogEdit, AChangeThatCannotBeMadeLeavesTheSidecarAndSaysWhy) {
    // The whole text of the file, since a refused change must not even rewrite it in the same
    // sense.
    const std::string sidecarBefore = readFile(sidecarPathOf(first_));
    const std::filesystem::path missing = charges_ / "2026-12-09T08-00-00_COM3.bdf.csv";
    const std::filesystem::path folderLog = charges_ / "2026-12-08T08-00-00_COM3.bdf.csv";
    // A folder with a log's name passes the check of the name and fails only when it is opened as
    // a log.
    std::filesystem::create_directories(folderLog);
    const std::filesystem::path link = charges_ / "2026-12-07T08-00-00_COM3.bdf.csv";
    // The link leads to a good log and is refused all the same, because links are not followed.
    std::filesystem::create_symlink(first_, link);
    // This log and the one after it are written after SetUp's reindex, so the logbook does not
    // know them.
    const std::filesystem::path garbled = writeLog(charges_, {.day = 5});
    testing::writeFile(sidecarPathOf(garbled), "{ not json");
    const std::filesystem::path withoutSidecar = writeLog(charges_, {.day = 6});
    std::filesystem::remove(sidecarPathOf(withoutSidecar));
    const std::string garbledBefore = readFile(sidecarPathOf(garbled));

    // Status 2 is for what the user gave: a wrong kind of file name, or a cell or note that cannot
    // be kept. Status 1 is for files that cannot be opened or read. The lengths lie just past
    // their limits, 300 against 256 bytes and 70000 against 65536, and 0xff occurs nowhere in
    // UTF-8.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"note", missing.string(), "x"},
         1,
         "Cannot open " + missing.string() + ": No such file or directory"},
        {{"set-cell", sidecarPathOf(first_).string(), "B2"},
         2,
         "LOG must be a charge log's CSV (*.bdf.csv), not " + sidecarPathOf(first_).string()},
        {{"note", folderLog.string(), "x"}, 1, folderLog.string() + " is not a regular file"},
        {{"note", link.string(), "x"}, 1, link.string() + " is not a regular file"},
        {{"note", garbled.string(), "x"}, 1, "not a charge log sidecar"},
        {{"note", withoutSidecar.string(), "x"},
         1,
         "Cannot read " + sidecarPathOf(withoutSidecar).string()},
        {{"set-cell", first_.string(), "B2", "--name", std::string(300, 'n')},
         2,
         "the cell cannot be kept: its name is longer than 256 bytes"},
        {{"set-cell", first_.string(), "B\xff"}, 2, "the cell cannot be kept: its id is no UTF-8"},
        {{"note", first_.string(), std::string(70'000, 'x')},
         2,
         "the note cannot be kept: it is longer than 65536 bytes"},
        {{"show", garbled.string()}, 1, "not a charge log sidecar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const testing::LogRun refused = run(c.arguments);
        EXPECT_EQ(refused.status, c.status);
        EXPECT_TRUE(refused.err.starts_with("brevant-log: ")) << refused.err;
        // Searched for instead of compared whole, as some cases give only the part of the message
        // that matters.
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_EQ(readFile(sidecarPathOf(first_)), sidecarBefore);
    EXPECT_EQ(readFile(sidecarPathOf(garbled)), garbledBefore);
    // first_ still belongs to A17, although two cases tried to give it a B2 cell, and the failed
    // edits added none of the logs written above.
    EXPECT_EQ(listed({"charges", "--cell", "A17"}).size(), 1u);
}

TEST_F(LogEdit, ALogARunningProgramStillWritesIsLeftAlone) {
    const std::string before = readFile(sidecarPathOf(first_));
    // As the logger holds it while the charge goes on.
    const int writer = ::open(first_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    const testing::LogRun refused = run({"note", first_.string(), "x"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "brevant-log: " + first_.string() +
                               " is still being logged by a running program; change its charge "
                               "once it has ended\n");
    EXPECT_EQ(readFile(sidecarPathOf(first_)), before);
    ::close(writer);
    // Closing the descriptor gave up the lock, so the same edit now succeeds.
    EXPECT_EQ(run({"note", first_.string(), "x"}).status, 0);
}

TEST_F(LogEdit, TheProgramTellsItsErrorsByItsStatus) {
    // Here the real program is run and its error output compared whole. Mistakes in the arguments
    // end with a pointer to --help and status 2; a missing file has status 1 and no such pointer.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "brevant-log: no COMMAND given (--help lists the options)\n"},
        {{"charges", "--since", "yesterday"},
         2,
         "brevant-log: --since needs a day YYYY-MM-DD, not 'yesterday' (--help lists the "
         "options)\n"},
        {{"show", (charges_ / "none.bdf.csv").string()},
         1,
         "brevant-log: Cannot open " + (charges_ / "none.bdf.csv").string() +
             ": No such file or directory\n"},
        {{"set-cell", first_.string(), "B2", "--rated-mah", "-1"},
         2,
         "brevant-log: --rated-mah needs a positive number of mAh, not '-1' (--help lists the "
         "options)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const testing::LogRun program = runProgram(folder_, c.arguments);
        EXPECT_EQ(program.status, c.status);
        EXPECT_EQ(program.err, c.err);
        EXPECT_EQ(program.out, "");
    }
    const testing::LogRun version = runProgram(folder_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "brevant-log " BREVANT_VERSION "\n");
    const testing::LogRun help = runProgram(folder_, {"note", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: brevant-log note [options] LOG TEXT\n")) << help.out;

    // The option's value may also be joined to it by an equals sign.
    const testing::LogRun shown = runProgram(folder_, {"show", first_.string(), "--format=json"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(Json::parse(shown.out)["capacity_mAh"], 2000);
}

} // namespace
} // namespace brevant

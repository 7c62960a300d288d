// brevant-replay --log on the bytes the program received writes the logs the
// program wrote: the same charges, the same rows, every column the same but
// those of the clock, which is the replay's.

#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "program_test_support.h"
#include "testing/ctest_path.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"

#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <sstream>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::waitFor;

// Two charges, and what the extraction cuts whatever the handlers make of it:
// a StatusFrame the recorder rejects, one cut by its size without a CR, one
// cut short, a StartFrame too short to start a charge, noise between frames.
const std::string kReceived = "I03E8\r"
                              "\n20020004000100\r"
                              "noise"
                              "\n2012G404000100\r"
                              "\n200300041001200"
                              "I03\r"
                              "\n2\r"
                              "I0400\r"
                              "\n20120004000100\r"
                              "\n30030004100120\r";
constexpr int kRowsOfTheSecondCharge = 2;

// The program's order of a folder's logs: by name, "-2" after its stem.
std::vector<std::filesystem::path> logsIn(const std::filesystem::path& folder) {
    std::vector<std::pair<std::pair<std::string, int>, std::filesystem::path>> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string stem = entry.path().filename().string();
        if (!stem.ends_with(".bdf.csv")) {
            continue;
        }
        stem.resize(stem.size() - std::string_view(".bdf.csv").size());
        int number = 1;
        const auto dash = stem.rfind('-');
        if (dash != std::string::npos && dash + 1 < stem.size() &&
            std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dash) + 1, stem.end(),
                        [](unsigned char c) { return std::isdigit(c) != 0; })) {
            number = std::stoi(stem.substr(dash + 1));
            stem.resize(dash);
        }
        logs.push_back({{stem, number}, entry.path()});
    }
    std::sort(logs.begin(), logs.end());
    std::vector<std::filesystem::path> paths;
    for (const auto& log : logs) {
        paths.push_back(log.second);
    }
    return paths;
}

// The lines of a log without the cells that come from its clock: Test Time,
// Unix Time, and the capacity and energy integrated over the test time.
std::vector<std::string> linesWithoutTimes(const std::filesystem::path& csv) {
    const std::vector<std::string_view> clockCells = {
        "Test Time / s", "Unix Time / s", "Charging Capacity / Ah", "Charging Energy / Wh"};
    std::vector<std::string> lines;
    std::istringstream in(testing::readFile(csv));
    for (std::string line; std::getline(in, line);) {
        std::string kept;
        std::size_t from = 0;
        // Only the last cell, the frame, can hold a comma.
        for (std::size_t column = 0; column < kChargeLogColumns.size(); ++column) {
            const bool last = column + 1 == kChargeLogColumns.size();
            const std::size_t end = last ? line.size() : line.find(',', from);
            if (end == std::string::npos) {
                return {"too few cells: " + line};
            }
            if (std::find(clockCells.begin(), clockCells.end(), kChargeLogColumns[column].header) ==
                clockCells.end()) {
                kept += line.substr(from, end - from) + (last ? "" : ",");
            }
            from = end + 1;
        }
        lines.push_back(kept);
    }
    return lines;
}

class ProgramReplayLog : public testing_support::ProgramTest {};

TEST_F(ProgramReplayLog, AReplayOfTheReceivedBytesLogsWhatTheProgramLogged) {
    // GainI 8, not the default 4: the replay takes the parameters given.
    folder.writeSettings("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\n"
                         "\"GainI\"=hex:00,00,00,00,00,00,20,40\n");
    const std::filesystem::path programLogs = root / "charges";
    FakeCharger charger;
    {
        BrevantProgram program(environment);
        MainWindow& window = testing_support::startedOn(program, charger);
        charger.send(kReceived);
        ASSERT_TRUE(waitFor([&] {
            const ChargeAccumulator* charge = program.chargeLogger()->accumulator();
            return charge != nullptr && charge->checkpoint().rows == kRowsOfTheSecondCharge &&
                   logsIn(programLogs).size() == 2;
        }));
        EXPECT_TRUE(window.close());
    }
    ASSERT_FALSE(reports.empty()) << "the program rejected no frame";

    const std::filesystem::path capture = folder / "received.bin";
    testing::writeFile(capture, kReceived);
    const std::filesystem::path replayLogs = folder / "replayed";
    QProcess replay;
    replay.start(QString::fromStdString(testing::ctestPath("BREVANT_REPLAY_PATH")),
                 {"--params", QString::fromStdString(folder.settingsFile().string()), "--log",
                  QString::fromStdString(replayLogs.string()),
                  QString::fromStdString(capture.string())});
    ASSERT_TRUE(replay.waitForFinished(static_cast<int>(testing::kHangLimit.count())));
    EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();

    const auto logged = logsIn(programLogs);
    const auto replayed = logsIn(replayLogs);
    ASSERT_EQ(replayed.size(), logged.size());
    EXPECT_EQ(linesWithoutTimes(logged[0]).size(), 5u) << "the header and four rows";
    for (std::size_t i = 0; i < logged.size(); ++i) {
        SCOPED_TRACE(logged[i].filename().string());
        EXPECT_EQ(linesWithoutTimes(replayed[i]), linesWithoutTimes(logged[i]));
        const ChargeSidecar fromProgram =
            readSidecar(logged[i].parent_path() / (logged[i].stem().stem().string() + ".json"));
        const ChargeSidecar fromReplay =
            readSidecar(replayed[i].parent_path() / (replayed[i].stem().stem().string() + ".json"));
        EXPECT_EQ(fromReplay.startVoltageCode, fromProgram.startVoltageCode);
        EXPECT_EQ(fromReplay.parameters.GainI, 8);
        ASSERT_TRUE(fromReplay.summary && fromProgram.summary);
        EXPECT_EQ(fromReplay.summary->end, fromProgram.summary->end);
    }
}

} // namespace
} // namespace brevant

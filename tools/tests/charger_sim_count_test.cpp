// Several simulated boards from one simulator: each on a terminal of its own,
// pinned to its own port or, past the port table's end, found by its link;
// each charge its own, going on whatever the monitor does with the others.

#include "common/errors.h"
#include "common/steady_clock.h"
#include "runtime_dir_set.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"
#include "store/port_store.h"
#include "store/registry_port_store.h"
#include "testing/charger_sim_process.h"
#include "testing/event_loop.h"
#include "testing/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::ChargerSimProcess;
using testing::readFile;
using testing::RuntimeDirSet;
using testing::TempFolder;
using testing::waitFor;

bool linksATerminal(const fs::path& link) {
    std::error_code ec;
    return fs::is_symlink(link, ec) &&
           fs::read_symlink(link, ec).string().rfind("/dev/pts/", 0) == 0;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The monitor's side of one board: the serial port and the frames it cut.
class BoardReader {
  public:
    BoardReader(PortTable& table, int number, const fs::path& traceFolder)
        : port_(table, extraction_, traceFolder) {
        fs::create_directories(traceFolder);
        extraction_.add(kStatusFrameFormat, [this](std::span<const std::uint8_t>) { ++frames; });
        extraction_.add(kStartFrameFormat, [this](std::span<const std::uint8_t>) { ++starts; });
        port_.setErrorReport([this](std::exception_ptr e) { reports.push_back(messageOf(e)); });
        port_.setPortNumber(number);
    }
    void open() { port_.open(); }
    void close() { port_.close(); }

    long frames = 0;
    int starts = 0;
    std::vector<std::string> reports;

  private:
    FrameExtraction extraction_{steadyClockMilliseconds};
    SerialPort port_;
};

// The faults a board's messages name, by frame number, up to `lastFrame`.
std::map<long, std::string> faultsIn(const std::string& output, const std::string& prefix,
                                     long lastFrame) {
    std::map<long, std::string> faults;
    const std::regex line(prefix + "frame ([0-9]+): ([^\\n]+)\\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
         it != std::sregex_iterator(); ++it) {
        if (const long frame = std::stol((*it)[1]); frame <= lastFrame) {
            faults[frame] = (*it)[2];
        }
    }
    return faults;
}

class ChargerSimCount : public ::testing::Test {
  protected:
    ChargerSimCount() {
        testing::ensureCoreApplication();
        fs::create_directories(folder / "lock");
        fs::create_directories(folder / "run");
    }

    // The link the simulator pinned to `number`, once it names a terminal.
    std::string pinnedLink(int number) {
        std::string link;
        waitFor([&] {
            link = table.devicePath(number).value_or("");
            return linksATerminal(link);
        });
        return link;
    }

    // Runs the simulator with `args` and reads its boards `numbers` until
    // each has cut `frames` StatusFrames; its output once stopped.
    std::string readBoards(const std::vector<std::string>& args, const std::vector<int>& numbers,
                           long frames) {
        const auto log = folder / "charger-sim.out";
        ChargerSimProcess sim(args, log);
        EXPECT_TRUE(sim.started());
        std::vector<std::unique_ptr<BoardReader>> boards;
        for (const int number : numbers) {
            pinnedLink(number);
            boards.push_back(std::make_unique<BoardReader>(
                table, number, folder / ("trace" + std::to_string(number))));
            boards.back()->open();
        }
        EXPECT_TRUE(waitFor([&] {
            for (const auto& board : boards) {
                if (board->frames < frames) {
                    return false;
                }
            }
            return true;
        }));
        for (const auto& board : boards) {
            board->close();
        }
        EXPECT_EQ(sim.stop(), 0);
        return readFile(log);
    }

    TempFolder folder;
    RuntimeDirSet runtimeDir{folder / "run"};
    RegistryPortStore store{folder.settingsFile()};
    const DeviceFolders devices = DeviceFolders::under(folder.path());
    PortTable table{store, devices};
};

TEST_F(ChargerSimCount, BoardsPastTheLastPortAreFoundByTheirLinkAndGoOnWhenOneReaderLeaves) {
    store.writePort(32, "/dev/ttyUSB-of-the-user");
    const auto log = folder / "charger-sim.out";
    ChargerSimProcess sim({"--port", "31", "--count", "3", "--rate", "200", "--speed", "400"}, log);
    ASSERT_TRUE(sim.started());
    const fs::path link31 = pinnedLink(31);
    const fs::path link32 = pinnedLink(32);
    ASSERT_TRUE(linksATerminal(link32)) << link32;
    // All three in the one private folder; the third has no port number.
    const fs::path privateFolder = link31.parent_path();
    EXPECT_EQ(privateFolder.parent_path(), folder / "run");
    EXPECT_EQ(link32.parent_path(), privateFolder);
    const fs::path link33 = privateFolder / "port33";
    ASSERT_TRUE(waitFor([&] { return linksATerminal(link33); }));
    EXPECT_EQ((std::set<std::string>{fs::read_symlink(link31), fs::read_symlink(link32),
                                     fs::read_symlink(link33)})
                  .size(),
              3u);
    // As brevant-record opens a device given by its path.
    MemoryPortStore ownStore;
    PortTable ownTable(ownStore, devices);
    ownTable.pin(1, link33.string());

    BoardReader board31(table, 31, folder / "trace31");
    BoardReader board32(table, 32, folder / "trace32");
    BoardReader board33(ownTable, 1, folder / "trace33");
    for (BoardReader* board : {&board31, &board32, &board33}) {
        board->open();
    }
    ASSERT_TRUE(waitFor(
        [&] { return board31.frames >= 50 && board32.frames >= 50 && board33.frames >= 50; }));
    // Nothing was written for the third under a number the table does not
    // have (it is sending, so the simulator has pinned all it pins).
    EXPECT_EQ(folder.readSettings().find("COM33"), std::string::npos) << folder.readSettings();

    // The reader of the middle board leaves: the others go on, and its next
    // open gets a charge of its own.
    board32.close();
    const long before31 = board31.frames;
    const long before33 = board33.frames;
    ASSERT_TRUE(waitFor(
        [&] { return board31.frames >= before31 + 100 && board33.frames >= before33 + 100; }));
    const long before32 = board32.frames;
    board32.open();
    ASSERT_TRUE(waitFor([&] { return board32.starts == 2 && board32.frames >= before32 + 50; }));
    for (BoardReader* board : {&board31, &board32, &board33}) {
        board->close();
        EXPECT_TRUE(board->reports.empty()) << board->reports.front();
    }
    EXPECT_EQ(board31.starts, 1);
    EXPECT_EQ(board33.starts, 1);

    EXPECT_EQ(sim.stop(), 0);
    // The user's entry is back, the simulator's own is gone, and so are the
    // links and their folder.
    EXPECT_EQ(table.devicePath(32), "/dev/ttyUSB-of-the-user");
    EXPECT_FALSE(table.devicePath(31));
    EXPECT_FALSE(present(privateFolder));
    const std::string output = readFile(log);
    EXPECT_NE(output.find("charger-sim: board 32: the monitor closed the port\n"),
              std::string::npos)
        << output;
    std::smatch total;
    ASSERT_TRUE(std::regex_search(
        output, total, std::regex("charger-sim: sent ([0-9]+) StatusFrames on 3 boards")))
        << output;
    EXPECT_GE(std::stol(total[1]), board31.frames + board32.frames + board33.frames);
}

TEST_F(ChargerSimCount, EachBoardHasTheFaultsOfALoneBoardWithItsOwnSeed) {
    const std::vector<std::string> common{
        "--rate", "500", "--speed", "400", "--faults", "0.3", "--silence", "0", "--log-faults"};
    auto run = [&](std::vector<std::string> args, const std::vector<int>& numbers) {
        args.insert(args.end(), common.begin(), common.end());
        return readBoards(args, numbers, 150);
    };
    const std::string together = run({"--port", "5", "--count", "2", "--seed", "40"}, {5, 6});
    const std::string alone = run({"--port", "6", "--seed", "41"}, {6});

    const auto first = faultsIn(together, "charger-sim: board 5: ", 100);
    const auto second = faultsIn(together, "charger-sim: board 6: ", 100);
    // At 0.3 a hundred frames carry about thirty faults.
    EXPECT_GE(second.size(), 10u) << together;
    EXPECT_NE(first, second);
    EXPECT_EQ(second, faultsIn(alone, "charger-sim: ", 100)) << together << alone;
}

} // namespace
} // namespace brevant

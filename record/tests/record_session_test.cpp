// The ports of a run on time the test moves: a port missing or busy at the
// start is tried every 10 s and recorded once it opens; a run that has
// opened no port within its first minute gives up, one that has opened a
// port goes on trying the others; a charge whose summary the disk refused
// is told as an error in its line and makes the run's end a failure.

#include "chargelog/log_naming.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "charger/decoded_status_frame.h"
#include "record/event_text.h"
#include "record/record_session.h"
#include "seriallink/serial_device.h"
#include "store/port_store.h"
#include "testing/charger_frames.h"
#include "testing/device_holder.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevant::record {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::chargeFrame;
using testing::DeviceHolder;
using testing::FakeCharger;
using testing::waitFor;

fs::path sidecarOf(const fs::path& csv) {
    return fs::path(csv).replace_extension("").replace_extension(".json");
}

std::size_t rowsIn(const fs::path& csv) {
    try {
        return readChargeLog(csv).rows.size();
    } catch (const ChargeLogError&) {
        return 0;
    }
}

struct Told {
    bool problem;
    std::string line; // "COM1 port opened: ..."
};

class RecordSessionTest : public ::testing::Test {
  protected:
    RecordSessionTest() { testing::ensureCoreApplication(); }
    ~RecordSessionTest() override {
        if (session) {
            session->stop();
        }
    }

    // A session of `count` ports, COM1 to COMn, each pinned to its board's
    // link but those `unpinned`; started.
    void startSession(int count, const std::vector<int>& unpinned = {}) {
        session = std::make_unique<RecordSession>(
            time, parameters,
            [this](bool problem, const std::string& label, const std::string& text) {
                told.push_back({problem, label + " " + text});
            },
            [this](int status) {
                finished = status;
                session->stop();
            });
        for (int number = 1; number <= count; ++number) {
            if (std::find(unpinned.begin(), unpinned.end(), number) == unpinned.end()) {
                table.pin(number, link(number).string());
            }
            PortRecorderSetup setup;
            setup.label = "COM" + std::to_string(number);
            setup.portNumber = number;
            setup.traceDirectory = folder / "trace" / setup.label;
            setup.log.folder = logs;
            setup.log.programVersion = "test";
            session->addPort(table, std::move(setup));
        }
        session->start();
    }

    fs::path link(int number) const {
        return root / "dev" / "serial" / "by-id" / ("usb-Board_" + std::to_string(number));
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        for (const Told& t : told) {
            all.push_back(t.line);
        }
        return all;
    }
    std::string output() const {
        std::string text;
        for (const Told& t : told) {
            text += (t.problem ? "! " : "  ") + t.line + "\n";
        }
        return text;
    }
    std::size_t countStartingWith(const std::string& start) const {
        return static_cast<std::size_t>(std::count_if(
            told.begin(), told.end(), [&](const Told& t) { return t.line.rfind(start, 0) == 0; }));
    }
    // The log a "charge started" line of COM1 names, the `k`-th.
    fs::path logOf(std::size_t k = 0) const {
        const std::string start = "COM1 charge started: ";
        for (const Told& t : told) {
            if (t.line.rfind(start, 0) == 0 && k-- == 0) {
                return t.line.substr(start.size());
            }
        }
        return {};
    }

    // Time goes on while the port reads and the log takes the rows.
    bool logged(std::size_t rows) {
        return waitFor([&] {
            time.advance(1s);
            return rowsIn(logOf()) >= rows;
        });
    }

    void sendCharge(const FakeCharger& board, int frames) {
        board.send("I03E8\r");
        for (int k = 0; k < frames; ++k) {
            board.send(chargeFrame(k));
        }
    }

    testing::TempFolder folder;
    fs::path root = folder / "machine";
    fs::path logs = folder / "logs";
    MemoryPortStore store;
    // The machine's processes: a program holding a device counts.
    PortTable table{store, {root / "dev", root / "sys", {root / "lock"}, "/proc"}};
    testing::ManualTime time;
    ChargeParameters parameters = defaultChargeParameters();
    std::vector<Told> told;
    std::optional<int> finished;
    std::unique_ptr<RecordSession> session;
};

TEST_F(RecordSessionTest,
       APortMissingOrBusyAtTheStartIsTriedEveryTenSecondsAndRecordedWhenItOpens) {
    struct Hindrance {
        const char* name;
        const char* reason;
        std::function<void(FakeCharger&)> hinder;
        std::function<void(FakeCharger&)> lift;
    };
    std::unique_ptr<DeviceHolder> holder;
    const Hindrance cases[] = {
        {"not plugged in", kBadIdText, [](FakeCharger& b) { b.unplug(); },
         [](FakeCharger& b) { b.plugIn(); }},
        {"held by another program", kAlreadyOpenText,
         [&](FakeCharger& b) {
             holder = std::make_unique<DeviceHolder>(b.stablePath());
             ASSERT_TRUE(waitFor([&] { return holder->holding(); }));
         },
         [&](FakeCharger&) { holder.reset(); }},
    };
    for (const Hindrance& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        fs::remove_all(logs);
        FakeCharger board(link(1));
        c.hinder(board);
        startSession(1);
        ASSERT_EQ(lines(), std::vector<std::string>{"COM1 " + openFailedText(c.reason, 10)});
        EXPECT_TRUE(told[0].problem);

        time.advance(15s); // tried at 10 s, in vain
        c.lift(board);
        time.advance(4999ms);
        EXPECT_EQ(told.size(), 1u) << "told once, and not tried before 20 s:\n" << output();
        time.advance(1ms);
        ASSERT_EQ(told.size(), 2u) << output();
        EXPECT_EQ(told[1].line, "COM1 " + portOpenedText(link(1).string()));
        EXPECT_TRUE(told[1].problem) << "the end of a problem, printed also when quiet";

        sendCharge(board, 4);
        ASSERT_TRUE(logged(4)) << output();
        session->stop();
        const ChargeSidecar sidecar = readSidecar(sidecarOf(logOf()));
        ASSERT_TRUE(sidecar.summary.has_value());
        EXPECT_EQ(sidecar.summary->rows, 4);
        EXPECT_EQ(countStartingWith("COM1 " + chargeEndedText(*sidecar.summary)), 1u) << output();
        EXPECT_FALSE(finished.has_value());
        EXPECT_EQ(session->exitStatus(0), 0);
        session.reset();
    }
}

TEST_F(RecordSessionTest, AnotherReasonIsToldAgainAndTheSameOneNot) {
    FakeCharger board(link(1));
    board.unplug();
    startSession(1);
    time.advance(20s);
    board.plugIn();
    auto holder = std::make_unique<DeviceHolder>(board.stablePath());
    ASSERT_TRUE(waitFor([&] { return holder->holding(); }));
    time.advance(20s);
    holder.reset();
    time.advance(10s);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "COM1 " + openFailedText(kBadIdText, 10),
                           "COM1 " + openFailedText(kAlreadyOpenText, 10),
                           "COM1 " + portOpenedText(link(1).string()),
                       }))
        << output();
    EXPECT_FALSE(finished.has_value());
}

TEST_F(RecordSessionTest, NoPortOpenedWithinTheFirstMinuteIsAFailure) {
    startSession(3, {2}); // no board at all, and no device for COM2
    time.advance(59999ms);
    EXPECT_FALSE(finished.has_value()) << output();
    time.advance(1ms);
    EXPECT_EQ(finished, kNoPortOpened) << output();
    for (const char* label : {"COM1 ", "COM2 ", "COM3 "}) {
        EXPECT_EQ(countStartingWith(label + openFailedText(kBadIdText, 10)), 1u) << output();
    }
    EXPECT_EQ(countStartingWith("- no port could be opened"), 1u) << output();
    EXPECT_EQ(told.size(), 4u) << output();
    EXPECT_FALSE(fs::exists(logs));
    time.advance(10min);
    EXPECT_EQ(told.size(), 4u) << "stopped: tried no more\n" << output();
}

TEST_F(RecordSessionTest, APortOpenedWithinTheFirstMinuteKeepsTheRunAndTheOthersAreStillTried) {
    FakeCharger second(link(2));
    second.unplug();
    FakeCharger first(link(1));
    first.unplug();
    startSession(2);
    time.advance(45s);
    second.plugIn();
    time.advance(5s); // opens at 50 s
    ASSERT_EQ(countStartingWith("COM2 " + portOpenedText(link(2).string())), 1u) << output();
    time.advance(10min);
    EXPECT_FALSE(finished.has_value()) << output();
    first.plugIn();
    time.advance(10s);
    EXPECT_EQ(countStartingWith("COM1 " + portOpenedText(link(1).string())), 1u) << output();
    EXPECT_EQ(countStartingWith("COM1 error: "), 1u) << output();
    EXPECT_FALSE(finished.has_value()) << output();
}

TEST_F(RecordSessionTest, ASummaryTheDiskRefusedIsAnErrorInItsChargesLineAndFailsTheEnd) {
    FakeCharger board(link(1));
    startSession(1);
    sendCharge(board, 3);
    ASSERT_TRUE(logged(3)) << output();
    const ChargeLogPaths first{logOf(), sidecarOf(logOf())};
    ASSERT_TRUE(waitFor([&] { return fs::exists(first.sidecar); }));
    // Its name taken by a folder with something in it: the sidecar's rename
    // into place fails, as a write to a full disk does.
    fs::remove(first.sidecar);
    fs::create_directories(first.sidecar / "in-the-way");
    sendCharge(board, 2); // a new charge ends the first
    // The second log is made at once; its line waits behind the first's end.
    ASSERT_TRUE(waitFor([&] {
        const auto names = testing::namesIn(logs);
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.ends_with(".bdf.csv"); }) == 2;
    }));
    time.advance(1s);
    session->stop();

    const ChargeSidecar second = readSidecar(sidecarOf(logOf(1)));
    ASSERT_TRUE(second.summary.has_value());
    ASSERT_EQ(told.size(), 5u) << output();
    EXPECT_EQ(told[1].line, "COM1 charge started: " + first.csv.string());
    // In the order it happened: the first charge's end before the second's
    // start, which waited for it.
    EXPECT_TRUE(told[2].problem);
    EXPECT_EQ(told[2].line.rfind("COM1 error: charge ended: ", 0), 0u) << told[2].line;
    EXPECT_NE(told[2].line.find(", new charge; its summary could not be written: Cannot write " +
                                first.sidecar.string() + ": "),
              std::string::npos)
        << told[2].line;
    EXPECT_EQ(told[3].line.rfind("COM1 charge started: ", 0), 0u) << told[3].line;
    EXPECT_EQ(told[4].line, "COM1 " + chargeEndedText(*second.summary));
    EXPECT_FALSE(told[4].problem);
    EXPECT_EQ(session->exitStatus(0), kSummaryNotWritten);
    EXPECT_EQ(session->exitStatus(kNoPortOpened), kSummaryNotWritten);
}

// The threads of this process: the test's own, Qt's, and those of a session
// if one runs.
std::size_t threadsOfThisProcess() {
    const fs::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(RecordSessionTest, ARunOfManyPortsHasNoMoreThreadsThanARunOfFew) {
    std::vector<std::size_t> threads;
    for (const int ports : {2, 8}) {
        SCOPED_TRACE(std::to_string(ports) + " ports");
        told.clear();
        std::vector<std::unique_ptr<FakeCharger>> boards;
        for (int number = 1; number <= ports; ++number) {
            boards.push_back(std::make_unique<FakeCharger>(link(number)));
        }
        startSession(ports);
        // Every port logging a charge, so that each has given the disk work.
        for (const auto& board : boards) {
            sendCharge(*board, 2);
        }
        ASSERT_TRUE(waitFor([&] {
            time.advance(1s);
            const std::string started = " charge started: ";
            std::size_t logging = 0;
            for (const Told& t : told) {
                const auto at = t.line.find(started);
                if (at != std::string::npos && rowsIn(t.line.substr(at + started.size())) == 2) {
                    ++logging;
                }
            }
            return logging == boards.size();
        })) << output();
        threads.push_back(threadsOfThisProcess());
        session->stop();
        session.reset();
    }
    EXPECT_EQ(threads[0], threads[1]);
}

// The log, the feed and the frame checks read one decode: a StatusFrame
// costs its port one, however many read it.
TEST_F(RecordSessionTest, EachStatusFrameIsDecodedOnce) {
    FakeCharger first(link(1));
    FakeCharger second(link(2));
    startSession(2);
    const std::uint64_t before = statusFramesDecodedOnThisThread();
    sendCharge(first, 30);
    sendCharge(second, 20);
    ASSERT_TRUE(logged(30)) << output();
    ASSERT_TRUE(waitFor([&] {
        time.advance(1s);
        return statusFramesDecodedOnThisThread() - before >= 50;
    }));
    session->stop();
    EXPECT_EQ(statusFramesDecodedOnThisThread() - before, 50U);
}

} // namespace
} // namespace brevant::record

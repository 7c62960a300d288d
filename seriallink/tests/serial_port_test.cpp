/*
 * Drives a SerialPort over a FakeCharger's terminal: bytes sent by the charger are read in the Qt
 * event loop, cut into frames by the FrameExtraction and handed to handlers on the main thread,
 * which record them in the fixture. A test sends first and then calls waitFor, which keeps the
 * loop running until its condition holds. Lock files and the trace go into a temporary folder. The
 * cases cover refused opens, the order and loss of frames, handlers that throw, block, close or
 * reopen the port, the trace written at close, and hang-ups.
 */
#include "common/errors.h"
#include "common/steady_clock.h"
#include "seriallink/device_lock.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_offers.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_device.h"
#include "seriallink/serial_port.h"
#include "testing/charger_frames.h"
#include "testing/device_holder.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/frame_stream.h"
#include "testing/temp_folder.h"

#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace brevant {
namespace {

using testing::bytesOf;
using testing::FakeCharger;
using testing::FrameStream;
using testing::numberedFrame;
using testing::readFile;
using testing::TempFolder;
using testing::waitFor;

// The four hex digits after the three leading bytes hold the number: "\n21004B..." gives 0x4B,
// which is 75. With four digits the sequence wraps after 0xFFFF.
int sequenceOf(const std::string& frame) {
    return std::stoi(frame.substr(3, 4), nullptr, 16);
}

class SerialPortTest : public ::testing::Test {
  protected:
    SerialPortTest() {
        testing::ensureCoreApplication();
        std::filesystem::create_directories(dir / "lock");
        // The port opens number 1 unless a test calls setPortNumber, so this pin is what leads
        // open() to the fake charger.
        table.pin(1, charger.devicePath());
        status = &extraction.add(kStatusFrameFormat, [this](std::span<const std::uint8_t> bytes) {
            // Handlers touch the fixture's vectors without a lock, which holds only as long as
            // they run on the application's thread.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_FALSE(inHandler) << "a handler runs inside another";
            inHandler = true;
            // Clears the flag also when onStatus throws, as one test does on purpose; a plain
            // assignment at the end would be skipped, and the next frame would look like a nested
            // call.
            struct Leave {
                bool& flag;
                ~Leave() { flag = false; }
            } leave{inHandler};
            const std::string frame(bytes.begin(), bytes.end());
            // Recorded before onStatus runs, so inside onStatus frames.size() already counts the
            // current frame: the first one sees 1. Several tests pick their moment by that number,
            // and a frame whose handler throws is still counted.
            frames.push_back(frame);
            if (onStatus) {
                onStatus(frame);
            }
        });
        extraction.add(kStartFrameFormat, [this](std::span<const std::uint8_t> frame) {
            starts.push_back(std::string(frame.begin(), frame.end()));
        });
        port.setErrorReport([this](std::exception_ptr e) { reports.push_back(messageOf(e)); });
    }

    // The count covers the whole test, over all its connections, not just the frames since the
    // last wait.
    bool waitForFrames(std::size_t count) {
        return waitFor([&] { return frames.size() >= count; });
    }

    // On "opened" the port stays open, and the caller has to close it before the device can be
    // opened again elsewhere.
    std::string openError() {
        try {
            port.open();
        } catch (const EPortError& e) {
            return e.message();
        }
        return "opened";
    }

    std::filesystem::path traceFile() const { return dir / "APRO.TRC"; }

    TempFolder dir;
    FakeCharger charger;
    MemoryPortStore store;
    PortTable table{store, DeviceFolders::under(dir.path())};
    // Added to the real clock at each reading, so a test can pass a time limit at once by raising
    // it instead of sleeping.
    std::int64_t clockAheadMs = 0;
    FrameExtraction extraction{[this] { return steadyClockMilliseconds() + clockAheadMs; }};
    FrameExtractor* status = nullptr;
    std::vector<std::string> frames;
    std::vector<std::string> starts;
    std::vector<std::string> reports;
    std::function<void(const std::string&)> onStatus;
    bool inHandler = false;
    // Declared last and so destroyed first, while the table and the extraction it was built on
    // still exist.
    SerialPort port{table, extraction, dir.path()};
};

TEST_F(SerialPortTest, OffersAndOpensAPresentNumberAndRefusesMissingOnes) {
    table.pin(5, (dir / "ttyUSB9").string()); // pinned, but not plugged in
    const auto offers = offeredPorts(table);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].number, 1);
    EXPECT_EQ(offers[0].device, charger.devicePath());
    EXPECT_EQ(offers[0].problem, "");

    // Number 2 has no device pinned to it, and number 5 has one whose path does not exist. Both
    // are refused with the same text.
    for (int missing : {2, 5}) {
        port.setPortNumber(missing);
        EXPECT_EQ(openError(), kBadIdText);
        EXPECT_FALSE(port.isOpen());
    }
    // A refused open leaves the port usable: the same object opens as soon as it gets a number
    // whose device is present.
    port.setPortNumber(1);
    EXPECT_EQ(openError(), "opened");
    EXPECT_TRUE(port.isOpen());
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, HoldsALockFileWhileOpenAndRemovesItAtClose) {
    const auto lock = dir / "lock" / lockFileName(charger.devicePath());
    port.open();
    ASSERT_TRUE(std::filesystem::exists(lock));
    // The file holds this process's own id, which is how another program can tell whether the
    // lock's owner is still alive.
    EXPECT_EQ(testing::readFile(lock), lockFileText(::getpid()));
    port.close();
    EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_F(SerialPortTest, ADeviceLockedOrHeldByAnotherProgramIsNeitherOfferedNorOpened) {
    // Against the machine's process table, since the holder is a real
    // process; the device is this test's own terminal, which no other
    // process can have.
    DeviceFolders machine = DeviceFolders::under(dir.path());
    // The fixture's own table looks for processes under the temporary folder and would not see the
    // real holder process, hence a second table and port for this test.
    machine.proc = "/proc";
    PortTable seenTable{store, machine};
    SerialPort seenPort{seenTable, extraction, dir.path()};
    auto seenOpenError = [&]() -> std::string {
        try {
            seenPort.open();
        } catch (const EPortError& e) {
            return e.message();
        }
        return "opened";
    };
    // takeDevice makes the device busy and returns an owner; letting go of that owner frees the
    // device again, whichever way it was taken.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> takeDevice;
    };
    const auto lock = dir / "lock" / lockFileName(charger.devicePath());
    const std::vector<Case> cases = {
        {"a live lock file",
         [&]() -> std::shared_ptr<void> {
             // The test runner that started us is alive and is not us.
             testing::writeFile(lock, lockFileText(::getppid()));
             // The pointer is null, but a shared_ptr built with a deleter runs it all the same
             // when the last owner goes, and that removes the lock file.
             return std::shared_ptr<void>(nullptr, [&](void*) { std::filesystem::remove(lock); });
         }},
        {"another process holding it open",
         [&]() -> std::shared_ptr<void> {
             auto holder = std::make_shared<testing::DeviceHolder>(charger.devicePath());
             // The holder is a separate process that needs a moment to open the device; checking
             // earlier could still find it free.
             EXPECT_TRUE(waitFor([&] { return holder->holding(); }));
             return holder;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Lives until the end of this inner block. The checks after the block then show that
            // the same device is offered and opens once it has been let go, so the refusal came
            // from the holder alone.
            const auto taken = c.takeDevice();
            EXPECT_TRUE(offeredPorts(seenTable).empty());
            EXPECT_EQ(seenOpenError(), kAlreadyOpenText);
            EXPECT_FALSE(seenPort.isOpen());
        }
        EXPECT_EQ(offeredPorts(seenTable).size(), 1u);
        EXPECT_EQ(seenOpenError(), "opened");
        seenPort.close();
    }
}

TEST_F(SerialPortTest, AStaleLockIsTakenOver) {
    // The lock of a program that ended without removing it.
    const pid_t gone = testing::pidOfAnEndedProcess();
    const auto lock = dir / "lock" / lockFileName(charger.devicePath());
    // The lock names a process that has ended, so it must neither hide the device nor block the
    // open. The open then replaces the id in it with this process's own.
    testing::writeFile(lock, lockFileText(gone));
    EXPECT_EQ(offeredPorts(table).size(), 1u);
    EXPECT_EQ(openError(), "opened");
    EXPECT_EQ(testing::readFile(lock), lockFileText(::getpid()));
    port.close();
    EXPECT_FALSE(std::filesystem::exists(lock));
}

// Both ports belong to this process, so the refusal must also work when the holder is not a
// different program. The refused port must stay closed and still open normally once the other has
// closed.
TEST_F(SerialPortTest, ASecondOpenOfTheSameDeviceIsRefused) {
    SerialPort other(table, extraction, dir.path());
    other.open();
    EXPECT_EQ(openError(), kAlreadyOpenText);
    EXPECT_FALSE(port.isOpen());
    other.close();
    EXPECT_EQ(openError(), "opened");
}

TEST_F(SerialPortTest, FramesWrittenToTheDeviceReachTheHandlersInOrder) {
    port.open();
    // A StartFrame in the batch of a StatusFrame would be dropped with it.
    charger.send("I03E8\r");
    // Waiting here puts the StartFrame in a batch of its own before the first StatusFrame is sent.
    ASSERT_TRUE(waitFor([&] { return !starts.empty(); }));
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes += numberedFrame(i);
    }
    // In uneven pieces, as a line delivers them.
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 37 + 5) {
        // The pieces are 1, 6, 11 and so on up to 41 bytes, then 9, 14 and on. As a frame has 16
        // bytes, cuts fall at changing places within frames, and some pieces span several.
        charger.send(bytes.substr(at, piece));
    }
    ASSERT_TRUE(waitForFrames(300))
        << frames.size() << " " << (frames.empty() ? "" : frames.back());
    EXPECT_EQ(starts, std::vector<std::string>{"I03E8\r"});
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(frames[i], numberedFrame(i));
    }
    port.close();
}

TEST_F(SerialPortTest, AnExceptionFromAHandlerIsReportedAndTheNextFramesArrive) {
    onStatus = [](const std::string& frame) {
        // Frame 1 of 0 to 3 fails. All four must still be recorded and exactly one report made, so
        // the exception ends neither the batch nor the event loop.
        if (sequenceOf(frame) == 1) {
            throw EConvertError("'0001' is bad");
        }
    };
    port.open();
    for (int i = 0; i < 4; ++i) {
        charger.send(numberedFrame(i));
    }
    ASSERT_TRUE(waitForFrames(4));
    EXPECT_EQ(reports, std::vector<std::string>{"'0001' is bad"});
    port.close();
}

TEST_F(SerialPortTest, BytesArrivingWhileAHandlersNestedLoopRunsAreHandledInOrderAfterIt) {
    constexpr int kDuringLoop = 60;
    std::size_t handledInsideLoop = 0;
    onStatus = [&](const std::string& frame) {
        if (sequenceOf(frame) != 0) {
            return;
        }
        // As an error box would: a nested event loop, which keeps reading.
        for (int i = 1; i <= kDuringLoop; ++i) {
            charger.send(numberedFrame(i));
        }
        // All 60 frames have to be queued while frame 0's handler has not returned yet. This shows
        // that reading and extraction go on in the nested loop while delivery waits.
        EXPECT_TRUE(waitFor([&] { return extraction.queuedCount() == kDuringLoop; }))
            << extraction.queuedCount();
        handledInsideLoop = frames.size();
    };
    port.open();
    charger.send(numberedFrame(0));
    ASSERT_TRUE(waitForFrames(1 + kDuringLoop)) << frames.size();
    // Only frame 0 itself had been handled when the nested loop ended, so no queued frame ran
    // inside it.
    EXPECT_EQ(handledInsideLoop, 1u);
    for (int i = 0; i <= kDuringLoop; ++i) {
        EXPECT_EQ(frames[i], numberedFrame(i));
    }
    EXPECT_TRUE(reports.empty());
    port.close();
}

TEST_F(SerialPortTest, FramesPastTheQueueWhileAHandlerRunsAreDroppedAndReportedOnce) {
    // The limit is in bytes, so the number of 16-byte frames that fit is the quotient, rounded
    // down.
    const std::size_t fitting = FrameExtraction::kQueueLimitBytes / numberedFrame(0).size();
    std::uint64_t receivedWhenFull = 0;
    onStatus = [&](const std::string&) {
        // Only the first frame blocks. The queued ones return here at once, so the queue can drain
        // after the first handler is done. The stream below is local to this call and ends with
        // it.
        if (frames.size() != 1) {
            return;
        }
        // Many frames to a write, so that the queue fills in a moment.
        FrameStream stream(
            charger,
            [](int sequence) {
                std::string many;
                for (int i = 0; i < 256; ++i) {
                    many += numberedFrame(sequence * 256 + i);
                }
                return many;
            },
            std::chrono::microseconds(100));
        EXPECT_TRUE(waitFor([&] { return extraction.queuedCount() == fitting; }));
        // One write holds 256 frames of 16 bytes, or 4096 bytes. Receiving more than that beyond
        // the full queue means that at least a whole write's worth found no room.
        receivedWhenFull = port.bytesReceived();
        // Well past the queue's end: those frames were cut and dropped.
        EXPECT_TRUE(waitFor([&] { return port.bytesReceived() > receivedWhenFull + 4096; }));
        EXPECT_TRUE(reports.empty()) << "reported while the handler still runs";
    };
    port.open();
    charger.send(numberedFrame(0));
    // The blocking frame plus a full queue makes fitting + 1 handled frames, so passing fitting
    // means that everything queued before the drop was delivered.
    ASSERT_TRUE(waitFor([&] { return frames.size() > fitting && !reports.empty(); }))
        << frames.size();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(" frames were dropped while a frame handler was busy"),
              std::string::npos)
        << reports[0];
    // Frames after the drop arrive, and the drop is not reported again.
    const std::size_t handled = frames.size();
    charger.send(numberedFrame(1));
    ASSERT_TRUE(waitForFrames(handled + 1));
    EXPECT_EQ(reports.size(), 1u);
    port.close();
}

TEST_F(SerialPortTest, AnOpenFrameIsAbandonedAtItsTimeLimit) {
    port.open();
    // Only the start of a StatusFrame: the three bytes stay pending, as nothing completes them.
    charger.send("\n21");
    ASSERT_TRUE(waitFor([&] { return extraction.pendingCount() == 3; }));
    // One step past the format's limit, so that the frame is overdue at the timer's next look.
    clockAheadMs = (kStatusFrameFormat.timeLimit + kTimeLimitStep).count();
    // Nothing more arrives: only the port's own timer can drop the frame.
    ASSERT_TRUE(waitFor([&] { return extraction.pendingCount() == 0; }));
    // The first five bytes come after the frame's start was dropped, so they must not become a
    // frame. Only the complete frame 5 behind them may arrive.
    charger.send("0123\r" + numberedFrame(5));
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(frames, std::vector<std::string>{numberedFrame(5)});
    port.close();
}

TEST_F(SerialPortTest, AHangUpInsideAHandlersNestedLoopIsReportedOnceAndTheLoopGoesOn) {
    FrameStream stream(charger, numberedFrame, std::chrono::microseconds(200));
    bool loopServed = false;
    onStatus = [&](const std::string&) {
        if (frames.size() != 3) {
            return;
        }
        stream.unplugMidStream();
        // The loss is reported while the handler is still running, not held back until it returns
        // as a queue overflow is.
        EXPECT_TRUE(waitFor([&] { return !reports.empty(); }));
        // A hung-up descriptor left watched would keep the loop reading it.
        loopServed = testing::servePostedEvents();
    };
    port.open();
    ASSERT_TRUE(waitFor([&] { return !port.isOpen() && loopServed; }));
    // Asked again with the handler finished, so that the outer loop is shown to go on as well.
    ASSERT_TRUE(testing::servePostedEvents());
    EXPECT_EQ(reports,
              std::vector<std::string>{"Device " + charger.devicePath() + " disconnected"});
}

TEST_F(SerialPortTest, TheFirstConnectionsThreeBytesAreTraced) {
    port.open();
    charger.send("\n21");
    ASSERT_TRUE(waitFor([&] { return extraction.pendingCount() == 3; }));
    port.close();
    // The trace holds raw received bytes, one bracketed hex pair each, whether or not they ever
    // formed a frame.
    EXPECT_EQ(readFile(traceFile()), "Receive: \r\n[0A][32][31]");
    EXPECT_FALSE(port.tracing());
}

TEST_F(SerialPortTest, AConnectionThatReceivedNothingLeavesAnOldTraceUntouched) {
    // Opening must not truncate the file, and closing writes it only if bytes were received.
    testing::writeFile(traceFile(), "earlier run");
    port.open();
    port.close();
    EXPECT_EQ(readFile(traceFile()), "earlier run");
}

TEST_F(SerialPortTest, TheTraceKeepsTheLastTenThousandBytesAndASecondConnectionWritesNothing) {
    port.open();
    std::string bytes;
    for (int i = 0; i < 700; ++i) { // 11200 bytes
        bytes += numberedFrame(i);
    }
    charger.send(bytes);
    ASSERT_TRUE(waitForFrames(700)) << frames.size();
    port.close();
    // 11200 bytes less the 10000 kept leaves out the first 1200, which are 75 frames of 16 bytes:
    // frames 0 to 74.
    const std::string last = bytes.substr(bytes.size() - TraceRecorder::kCapacity);
    const std::string text = readFile(traceFile());
    EXPECT_EQ(text, formatTrace(bytesOf(last)));
    // The oldest kept byte is the first of frame 75 (0x4B).
    EXPECT_EQ(text.substr(0, 11 + 76), "Receive: \r\n" + std::string("[0A][32][31][30][30][34][42]"
                                                                     "[30][37][30][30][30][31][32]"
                                                                     "[33][0D][0A][32][31]"));

    // With the first trace gone, the file's absence after the second close proves that nothing was
    // written; an old file could hide a rewrite.
    std::filesystem::remove(traceFile());
    port.open();
    charger.send(numberedFrame(1));
    ASSERT_TRUE(waitForFrames(701));
    port.close();
    EXPECT_FALSE(std::filesystem::exists(traceFile()));
}

TEST_F(SerialPortTest, AnUnwritableTraceLeavesThePortOpenAndTheNextCloseCompletes) {
    // A folder in the trace's place makes opening the file for writing fail with EISDIR whatever
    // the user's rights are.
    std::filesystem::create_directory(traceFile()); // unwritable, also for root
    port.open();
    charger.send(numberedFrame(0));
    ASSERT_TRUE(waitForFrames(1));
    try {
        port.close();
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.message(), std::string("APRO.TRC: ") + std::strerror(EISDIR));
    }
    // A close that fails on the trace has not closed the device: frames still arrive below. The
    // second close succeeds although the folder is still in the way, so the failed write is not a
    // lasting obstacle to closing.
    EXPECT_TRUE(port.isOpen());
    charger.send(numberedFrame(1));
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_NO_THROW(port.close());
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, AHangUpClosesThePortReportsOnceAndAReturningDeviceOpensAgain) {
    port.open();
    charger.send(numberedFrame(0));
    ASSERT_TRUE(waitForFrames(1));
    // Kept from before the unplugging, as the report has to name the device that was lost.
    const std::string path = charger.devicePath();
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return !port.isOpen() && !reports.empty(); }));
    EXPECT_EQ(reports, std::vector<std::string>{"Device " + path + " disconnected"});

    FakeCharger back;
    // The new terminal has its own path, so number 1 must be pinned anew before the port can find
    // it.
    table.pin(1, back.devicePath());
    port.open();
    back.send(numberedFrame(7));
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(frames.back(), numberedFrame(7));
    EXPECT_EQ(reports.size(), 1u) << "the lost device gave nothing else";
    port.close();
}

TEST_F(SerialPortTest, CloseRightAfterOpenWithBytesWaitingRunsNoHandlerLater) {
    FrameStream stream(charger, numberedFrame, std::chrono::microseconds(200));
    // Repeated because the bytes come from a stream that is not in step with the loop, so each
    // round closes at a slightly different moment.
    for (int round = 0; round < 20; ++round) {
        const std::uint64_t before = port.bytesReceived();
        port.open();
        // The first read is through; a resume of the notifier is pending.
        ASSERT_TRUE(waitFor([&] { return port.bytesReceived() > before; })) << "round " << round;
        const std::size_t handled = frames.size();
        port.close();
        // Gives anything still posted by the closed connection its chance to run. The frame count
        // must not move, although bytes had already been read.
        QCoreApplication::processEvents();
        EXPECT_EQ(frames.size(), handled) << "a handler ran after the close";
    }
    // Frames still flow on the next connection.
    port.open();
    const std::size_t handled = frames.size();
    ASSERT_TRUE(waitForFrames(handled + 5));
    port.close();
}

TEST_F(SerialPortTest, CloseAndOpenFromInsideAHandlerUnderAStreamOfFrames) {
    FrameStream stream(charger, numberedFrame, std::chrono::microseconds(200));
    int reconnects = 0;
    onStatus = [&](const std::string&) {
        // Fires at frames 10, 20 and so on up to 100. The port is closed and reopened while its
        // own delivery is still on the call stack, so the old batch must not carry on in the new
        // connection.
        if (frames.size() % 10 == 0 && reconnects < 10) {
            ++reconnects;
            port.close();
            port.open();
        }
    };
    port.open();
    ASSERT_TRUE(waitFor([&] { return reconnects == 10; }));
    const std::size_t handled = frames.size();
    ASSERT_TRUE(waitForFrames(handled + 10));
    port.close();

    // Frames keep their order: those of one connection rise, and a closed
    // connection delivers nothing after its close.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].size(), 16u);
        // The difference is taken modulo 0x10000, so a wrap counts as a step forward: from 0xFFFF
        // to 0 gives 1. A repeated frame gives 0, and a step back from 5 to 4 gives 0xFFFF, which
        // the upper bound rejects. Gaps are allowed, since frames may be lost while the port is
        // closed.
        const int step = (sequenceOf(frames[i]) - sequenceOf(frames[i - 1]) + 0x10000) & 0xFFFF;
        EXPECT_GT(step, 0) << "frame " << i;
        EXPECT_LT(step, 0x8000) << "frame " << i;
    }
}

TEST_F(SerialPortTest, CloseFromInsideAHandlerThenOpenFromTheEventLoop) {
    FrameStream stream(charger, numberedFrame, std::chrono::microseconds(200));
    onStatus = [&](const std::string&) {
        // True once only: the next frame, after the reopening, is the fourth, so the second
        // connection is not closed from here.
        if (frames.size() == 3) {
            port.close();
        }
    };
    port.open();
    ASSERT_TRUE(waitFor([&] { return !port.isOpen(); }));
    const std::size_t handled = frames.size();
    // Exactly three, so frames that were already read along with the third are not delivered after
    // the close.
    EXPECT_EQ(handled, 3u);
    port.open();
    ASSERT_TRUE(waitForFrames(handled + 5));
    port.close();
}

} // namespace
} // namespace brevant

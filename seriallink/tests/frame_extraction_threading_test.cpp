// Extraction on a reception thread while the GUI thread changes its state in
// the middle of a hand-off. Every wait below is on an explicit signal, so the
// interleaving is the same on every run.

#include "seriallink/frame_extraction.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevant {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(std::span<const std::uint8_t> frame) {
    return {frame.begin(), frame.end()};
}

TEST(ExtractionThreads, CloseFromAnotherThreadDuringAHandlerKeepsItsDataAndDeliversNothingMore) {
    FrameExtraction extraction{[] { return std::int64_t{0}; }};
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::string batch = "\n210123\r\n310456\r";
    std::vector<std::string> delivered;
    std::size_t pendingAfterClose = 0;
    auto& status = extraction.add(kStatusFrameFormat, [&](std::span<const std::uint8_t> frame) {
        if (delivered.empty()) {
            entered.set_value();
            released.wait();
            // A cleared store still holds the frame's bytes; that they are
            // still pending shows the store was not dropped under the handler.
            pendingAfterClose = extraction.pendingCount();
        }
        // Read only now, after the other thread has closed the port.
        delivered.push_back(textOf(frame));
    });
    extraction.portOpened();

    std::thread reception([&] { extraction.receive(bytesOf(batch)); });
    entered.get_future().wait();
    extraction.portClosing(); // must not wait for the handler
    EXPECT_EQ(extraction.state(status), ExtractorState::Idle);
    release.set_value();
    reception.join();

    EXPECT_EQ(delivered, std::vector<std::string>{"\n210123\r"});
    EXPECT_EQ(pendingAfterClose, batch.size()) << "dropped only after the handler returned";
    EXPECT_EQ(extraction.pendingCount(), 0u);
}

// A stand-in for the GUI event loop: the reception thread posts a call and
// waits until the loop has run it, as the real hand-off does.
class GuiLoop {
  public:
    // Reception thread.
    void runSynchronously(std::function<void()> call) {
        std::unique_lock lock(mutex_);
        bool done = false;
        queue_.push_back([&] {
            call();
            std::lock_guard doneLock(mutex_);
            done = true;
            changed_.notify_all();
        });
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
    }

    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // GUI thread: runs posted calls until finish().
    void exec() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return finished_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            auto call = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool finished_ = false;
};

enum class GuiAction { ClosePort, DisableStatusFrames };

struct HandOffCase {
    const char* name;
    GuiAction action;
    std::vector<std::string> expected;
};

void PrintTo(const HandOffCase& c, std::ostream* out) {
    *out << c.name;
}

class HandOffCases : public ::testing::TestWithParam<HandOffCase> {};

TEST_P(HandOffCases, GuiHandlerChangesTheExtractionDuringItsOwnHandOff) {
    FrameExtraction extraction{[] { return std::int64_t{0}; }};
    GuiLoop gui;
    const std::string batch = "\n1\r\n2\rI3\r";
    std::vector<std::string> delivered; // touched by the GUI thread only
    std::size_t pendingAfterChange = 0;
    FrameExtractor* statusPacket = nullptr;

    auto guiHandler = [&](std::span<const std::uint8_t> frame) {
        delivered.push_back(textOf(frame));
        if (delivered.size() == 1) {
            if (GetParam().action == GuiAction::ClosePort) {
                extraction.portClosing();
            } else {
                extraction.setEnabled(*statusPacket, false);
            }
            // The frame's bytes are still intact after the change, and still
            // pending: a cleared store would still hold them, so only the
            // count shows a store dropped under the handler.
            EXPECT_EQ(textOf(frame), "\n1\r");
            pendingAfterChange = extraction.pendingCount();
        }
    };
    auto handOff = [&](std::span<const std::uint8_t> frame) {
        gui.runSynchronously([&] { guiHandler(frame); });
    };
    statusPacket = &extraction.add(kStatusFrameFormat, handOff);
    extraction.add(kStartFrameFormat, handOff);
    extraction.portOpened();

    std::thread reception([&] {
        extraction.receive(bytesOf(batch));
        gui.finish();
    });
    gui.exec();
    reception.join();

    EXPECT_EQ(delivered, GetParam().expected);
    EXPECT_EQ(pendingAfterChange, batch.size()) << "dropped only after the handler returned";
    EXPECT_EQ(extraction.pendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, HandOffCases,
    ::testing::Values(HandOffCase{"ClosingThePortEndsDeliveryAfterTheRunningFrame",
                                  GuiAction::ClosePort,
                                  {"\n1\r"}},
                      HandOffCase{"DisablingStatusFramesLetsLaterStartFramesThrough",
                                  GuiAction::DisableStatusFrames,
                                  {"\n1\r", "I3\r"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace brevant

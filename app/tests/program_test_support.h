#pragma once
// The whole program against pseudo-terminals that stand in for the charger's
// serial device, in a private settings folder and machine folders; error
// reports are recorded instead of shown (the recording presenter returns at
// once, as a user dismissing the box).

#include "app/brevant_program.h"
#include "gui/error_report.h"
#include "testing/temp_config_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brevant::testing_support {

// A pseudo-terminal whose slave path stands in for the charger's device.
class FakeCharger {
  public:
    FakeCharger() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        path_ = name;
        // Closing our slave would hang up the master's side before the
        // program opens it; keep it open for the life of the charger.
    }
    ~FakeCharger() {
        ::close(slave_);
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    FakeCharger(const FakeCharger&) = delete;
    FakeCharger& operator=(const FakeCharger&) = delete;

    const std::string& path() const { return path_; }
    void send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0) << "write to the pseudo-terminal failed";
            done += static_cast<std::size_t>(n);
        }
    }
    void unplug() {
        ::close(master_);
        master_ = -1;
    }

  protected:
    int master() const { return master_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// A charger that streams StatusFrames from a thread of its own until it is
// unplugged: the thread closes the master between two frames, so the
// device goes away in the middle of the stream.
class StreamingCharger : public FakeCharger {
  public:
    // `prefix` goes out first (a StartFrame), then `frame` over and over.
    StreamingCharger(std::string prefix, std::string frame)
        : prefix_(std::move(prefix)), frame_(std::move(frame)) {
        ::fcntl(master(), F_SETFL, ::fcntl(master(), F_GETFL) | O_NONBLOCK);
    }
    ~StreamingCharger() { unplugNow(); }

    // Once the program has opened the device.
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // Returns once the device is gone.
    void unplugNow() {
        unplugRequested_ = true;
        if (thread_.joinable()) {
            thread_.join();
        } else if (!unplugged_) {
            unplug();
        }
        unplugged_ = true;
    }

  private:
    void run() {
        if (!prefix_.empty()) {
            writeSome(prefix_);
            // A StartFrame in the batch of a StatusFrame would be dropped
            // with it.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        while (!unplugRequested_) {
            writeSome(frame_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        unplug();
    }
    // A full queue (the program is not reading) drops the rest of a frame,
    // as a charger that does not wait for its listener would.
    void writeSome(const std::string& bytes) {
        [[maybe_unused]] const ssize_t n = ::write(master(), bytes.data(), bytes.size());
    }

    std::string prefix_;
    std::string frame_;
    std::atomic<bool> unplugRequested_{false};
    bool unplugged_ = false;
    std::thread thread_;
};

// Serves the GUI thread's events until `condition` holds; false when it did
// not within the limit, which only guards against a hang.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A program in a private settings folder, with empty device folders (only
// pinned pseudo-terminals are offered) and its reports recorded.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultErrorReport::setPresenter([this](const QString&, const QString& text) {
            reports.push_back(text.toStdString());
            if (onReport) {
                onReport(reports.back());
            }
        });
        std::filesystem::create_directories(root / "dev");
        std::filesystem::create_directories(root / "sys");
        std::filesystem::create_directories(root / "trace");
        environment.settingsFile = config.file();
        environment.deviceFolders = {root / "dev", root / "sys"};
        environment.traceDirectory = root / "trace";
    }
    void TearDown() override {
        DefaultErrorReport::setPresenter(nullptr);
        std::filesystem::remove_all(root);
    }

    testing::TempConfigDir config;
    std::filesystem::path root = config.root() / "machine";
    ProgramEnvironment environment;
    std::vector<std::string> reports;
    // Runs inside the report, while the box would be open.
    std::function<void(const std::string&)> onReport;
};

} // namespace brevant::testing_support

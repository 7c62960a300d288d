#pragma once
// Helpers of the serial-link tests: private folders and pseudo-terminals
// that stand in for serial devices. No test touches a device of the machine.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace brevant::test_support {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brevant-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A pseudo-terminal whose slave side plays the serial device: the test keeps
// the master and writes the charger's bytes into it.
class PtyPair {
  public:
    PtyPair() {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        // Only the port under test opens the slave.
        ::close(slave);
        slavePath_ = name;
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void write(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                throw std::runtime_error("write to the pseudo-terminal failed");
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // The device disappears, as when a USB adapter is unplugged.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    std::string slavePath_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A StatusFrame as the charger sends it: LF, 14 digits, CR.
inline std::string statusFrame(int sequence) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "21%04X%04X0123", sequence & 0xFFFF, 0x0700);
    return "\n" + std::string(digits) + "\r";
}

// The charger side of a stream: writes StatusFrames with rising sequence
// numbers into the master, one every `pause`, until stopped, never blocking
// on a full queue.
class FrameStreamer {
  public:
    FrameStreamer(int master, std::chrono::microseconds pause) : master_(master), pause_(pause) {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~FrameStreamer() {
        stop_ = true;
        thread_.join();
    }
    FrameStreamer(const FrameStreamer&) = delete;
    FrameStreamer& operator=(const FrameStreamer&) = delete;

  private:
    void run() {
        int sequence = 0;
        while (!stop_) {
            const std::string frame = statusFrame(sequence);
            if (::write(master_, frame.data(), frame.size()) ==
                static_cast<ssize_t>(frame.size())) {
                sequence = (sequence + 1) & 0xFFFF;
            }
            std::this_thread::sleep_for(pause_);
        }
    }

    int master_;
    std::chrono::microseconds pause_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace brevant::test_support

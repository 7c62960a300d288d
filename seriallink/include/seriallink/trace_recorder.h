#pragma once
// The record of the first connection's received bytes: a ring of the last
// 10000 bytes, written as "APRO.TRC" when that connection closes. Tracing is
// on from construction until the first close that ends a recorded
// connection; later connections are not recorded.
//
// Used on the GUI thread only, where the port reads the line.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace brevant {

class TraceRecorder {
  public:
    static constexpr std::size_t kCapacity = 10000;
    static constexpr char kFileName[] = "APRO.TRC";

    // `directory` holds the trace file; empty means the current directory.
    explicit TraceRecorder(std::filesystem::path directory = {});

    // A connection has opened: while tracing is on, recording starts anew.
    void connectionOpened();

    // The open that started the connection failed after all: what was
    // recorded is dropped, tracing stays on for the next open.
    void connectionFailed();

    // Bytes received, in arrival order; ignored when not recording.
    void record(std::span<const std::uint8_t> bytes);

    // The connection is closing. While tracing is on: writes the file when
    // anything was recorded, and switches tracing off for good, also when the
    // file cannot be written; then the trace is discarded and EFileError
    // names the file error.
    void connectionClosing();

    bool tracing() const;

  private:
    void writeFile(const std::vector<std::uint8_t>& bytes) const;

    std::filesystem::path directory_;
    bool tracing_ = true;
    bool recording_ = false;
    std::vector<std::uint8_t> ring_;
    std::size_t next_ = 0;  // where the next byte goes
    std::size_t count_ = 0; // bytes held, at most kCapacity
};

// The file's text for `bytes`, oldest first.
std::string formatTrace(std::span<const std::uint8_t> bytes);

} // namespace brevant

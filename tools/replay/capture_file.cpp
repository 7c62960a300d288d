#include "capture_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace brevant::replay {
namespace {

constexpr std::string_view kTraceHeader = "Receive: ";

int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool isTrace(const std::vector<std::uint8_t>& contents) {
    return contents.size() >= kTraceHeader.size() &&
           std::memcmp(contents.data(), kTraceHeader.data(), kTraceHeader.size()) == 0;
}

} // namespace

Capture parseCapture(const std::vector<std::uint8_t>& contents) {
    if (!isTrace(contents)) {
        return {contents, {}};
    }
    Capture capture;
    size_t i = kTraceHeader.size();
    while (i < contents.size()) {
        const std::uint8_t c = contents[i];
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        int high = i + 3 < contents.size() ? hexValue(contents[i + 1]) : -1;
        int low = i + 3 < contents.size() ? hexValue(contents[i + 2]) : -1;
        if (c != '[' || high < 0 || low < 0 || contents[i + 3] != ']') {
            capture.bytes.clear();
            capture.error = "not a valid trace file: expected an item such as [0A] at byte " +
                            std::to_string(i);
            return capture;
        }
        capture.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 4;
    }
    return capture;
}

Capture readCapture(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {{}, "cannot open " + path + ": " + std::strerror(errno)};
    }
    std::vector<std::uint8_t> contents((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
    if (file.bad()) {
        return {{}, "cannot read " + path};
    }
    Capture capture = parseCapture(contents);
    if (!capture.error.empty()) {
        capture.error = path + ": " + capture.error;
    }
    return capture;
}

} // namespace brevant::replay

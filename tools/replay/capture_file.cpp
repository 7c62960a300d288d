/*
 * Loads a file whole and decides from its contents and name which form of capture it is.
 * readCapture tests for a charge log's CSV first and hands the rest to parseCapture, which decodes
 * a trace or passes the bytes through unchanged. Failures to open, read or decode come back in the
 * capture's error text, to which readCapture adds the path.
 */
#include "capture_file.h"

#include "chargelog/csv_format.h"
#include "common/hex_digit.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace brevant::replay {
namespace {

constexpr std::string_view kTraceHeader = "Receive: ";

bool isTrace(const std::vector<std::uint8_t>& contents) {
    // The size is tested first so that memcmp does not read past a file shorter than the header.
    return contents.size() >= kTraceHeader.size() &&
           std::memcmp(contents.data(), kTraceHeader.data(), kTraceHeader.size()) == 0;
}

} // namespace

bool isChargeLogCsv(const std::filesystem::path& path, std::string_view contents) {
    const std::string_view firstHeader = kChargeLogColumns.front().header;
    // substr cuts its count to what is there, so contents shorter than the header compare unequal
    // and the name decides.
    return contents.substr(0, firstHeader.size()) == firstHeader ||
           path.filename().string().ends_with(".bdf.csv");
}

Capture parseCapture(const std::vector<std::uint8_t>& contents) {
    if (!isTrace(contents)) {
        return {contents, false, {}};
    }
    Capture capture;
    size_t i = kTraceHeader.size();
    // Line breaks may stand between items but not inside one: "[0A]", CR, LF, "[1F]" gives the
    // bytes 10 and 31.
    while (i < contents.size()) {
        const std::uint8_t c = contents[i];
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        // i + 3 is where the closing bracket belongs. If that is past the end, both digits become
        // -1 and the test below stops before it reads contents[i + 3].
        int high = i + 3 < contents.size() ? hexDigitValue(contents[i + 1]) : -1;
        int low = i + 3 < contents.size() ? hexDigitValue(contents[i + 2]) : -1;
        if (c != '[' || high < 0 || low < 0 || contents[i + 3] != ']') {
            // What was decoded so far is dropped, so an error does not come with half a capture.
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
    // Only a regular file: a directory or a device such as /dev/zero would
    // fail mid-read or never end.
    std::error_code ec;
    // With ec passed, a missing path gives false instead of an exception and so ends in this same
    // message.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {{}, false, "cannot open " + path + ": not a regular file"};
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {{}, false, "cannot open " + path + ": " + systemErrorText(errno)};
    }
    std::vector<std::uint8_t> contents;
    try {
        contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        return {{}, false, "cannot read " + path + ": " + e.what()};
    }
    if (file.bad()) {
        return {{}, false, "cannot read " + path};
    }
    // This has to come before parseCapture, which would take the CSV's text for raw serial bytes.
    if (isChargeLogCsv(path, std::string_view(reinterpret_cast<const char*>(contents.data()),
                                              contents.size()))) {
        return {std::move(contents), true, {}};
    }
    Capture capture = parseCapture(contents);
    if (!capture.error.empty()) {
        capture.error = path + ": " + capture.error;
    }
    return capture;
}

} // namespace brevant::replay

/*
 * Gives a test a real ChargeLogger whose time and write results it sets through plain fields. The
 * callbacks in the setup read nowMs and failWith at each call, so a change to either takes effect
 * at once. sendStatus moves the clock and feeds the frames, and the logger's messages collect in
 * reports.
 */
#pragma once
// A charge logger on a folder of the test's own, its clocks driven by the
// test, its reports kept; frames as the charger sends them.

#include "chargelog/charge_logger.h"
#include "charger/charge_parameters.h"
#include "testing/charger_frames.h"
#include "testing/temp_folder.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace brevant::charge_logger_testing {

using testing::bytesOf;
using testing::hexDigit;
using testing::statusFrame;
using testing::TempFolder;

inline const std::string kStartFrame = "I03E8\r";

class ChargeLoggerTest : public ::testing::Test {
  protected:
    ChargeLoggerTest() { logger.setPort("COM3", "/dev/ttyUSB0"); }

    ChargeLogSetup setup() {
        ChargeLogSetup s;
        s.folder = dir / "charges";
        s.programVersion = "test";
        s.clock.monotonicMs = [this] { return nowMs; };
        s.clock.unixMs = [this] { return 1'800'000'000'000 + nowMs; };
        // Ignores the time it is given, so log names can be foretold: tm counts years from 1900
        // and months from 0, which makes this 2026-12-17, midnight.
        s.clock.localTime = [](std::int64_t) {
            std::tm t{};
            t.tm_year = 126;
            t.tm_mon = 11;
            t.tm_mday = 17;
            return t;
        };
        s.write = [this](int fd, const void* data, std::size_t size) {
            if (failWith != 0) {
                errno = failWith;
                return ssize_t{-1};
            }
            return ::write(fd, data, size);
        };
        return s;
    }

    // Frames every half second, as the charger sends them by default.
    void sendStatus(int count, int state = 2, int currentCode = 0x0200, int error = 0) {
        for (int k = 0; k < count; ++k) {
            // The clock moves before the frame: from 1000 the first comes at 1500, the seventh at
            // 4500.
            nowMs += 500;
            logger.onStatusFrame(
                bytesOf(statusFrame(hexDigit(state), hexDigit(error), currentCode)));
        }
    }
    std::filesystem::path logNamed(const std::string& name) const { return dir / "charges" / name; }

    TempFolder dir;
    std::int64_t nowMs = 1000;
    int failWith = 0;
    ChargeParameters parameters = defaultChargeParameters();
    std::vector<std::string> reports;
    // Declared last, since setup() and the callbacks use the members above: they must exist before
    // the logger and outlive it.
    ChargeLogger logger{setup(), parameters,
                        [this](const std::string& message) { reports.push_back(message); }};
};

} // namespace brevant::charge_logger_testing

// A charge of the simulator, as the bytes charger-sim sends, cut by the
// program's frame extraction and logged by its charge logger, frame by frame
// at the simulated frame times; the log read back and held against the
// simulator's own model. The logger's clock is the simulated one (speed 1:
// the simulated time is the log's test time), so nothing waits.

#include "chargelog/charge_logger.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "charger/charge_parameters.h"
#include "charger_sim/charge_profile.h"
#include "seriallink/frame_extraction.h"
#include "testing/charger_frames.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::TempFolder;

const ChargeParameters kParameters = defaultChargeParameters();

struct LoggedCharge {
    long statusFramesSent = 0;
    double firstFrameSeconds = 0; // simulated times of the first and last StatusFrame
    double lastFrameSeconds = 0;
    std::vector<ChargeRow> rows;
    ChargeSidecar sidecar;
    std::vector<std::string> reports;
};

// The whole charge and a little of the rest after it, as charger-sim sends
// it at `framesPerSecond`: the StartFrame at 0, StatusFrame k at (k + 1)
// periods.
LoggedCharge logSimulatedCharge(double framesPerSecond, const sim::Cell& cell) {
    TempFolder folder;
    std::int64_t nowMs = 0;
    LoggedCharge logged;

    ChargeLogSetup setup;
    setup.folder = folder / "charges";
    setup.programVersion = "test";
    setup.clock.monotonicMs = [&nowMs] { return nowMs; };
    setup.clock.unixMs = [&nowMs] { return 1'800'000'000'000 + nowMs; };
    setup.clock.localTime = [](std::int64_t) {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mday = 1;
        return t;
    };
    std::optional<ChargeLogPaths> paths;
    {
        ChargeLogger logger(std::move(setup), kParameters, [&logged](const std::string& message) {
            logged.reports.push_back(message);
        });
        // As the program's serial link has it: the StatusFrames searched
        // first, and the log fed from the cut frames, not from the handlers.
        FrameExtraction extraction([&nowMs] { return nowMs; });
        extraction.add(kStatusFrameFormat, [](std::span<const std::uint8_t>) {});
        const FrameExtractor& start =
            extraction.add(kStartFrameFormat, [](std::span<const std::uint8_t>) {});
        extraction.setCutObserver(
            [&](const FrameExtractor& owner, std::span<const std::uint8_t> frame) {
                &owner == &start ? logger.onStartFrame(frame) : logger.onStatusFrame(frame);
            });
        extraction.portOpened();
        auto send = [&extraction](const std::string& bytes) {
            extraction.receive(testing::bytesOf(bytes));
        };

        send(sim::startFrame(kParameters));
        paths = logger.currentLog();
        const long frames = std::lround((sim::chargeDuration(kParameters) + 10) * framesPerSecond);
        std::int64_t nextTickMs = 1000;
        for (long k = 0; k < frames; ++k) {
            const double seconds = static_cast<double>(k + 1) / framesPerSecond;
            nowMs = std::llround(seconds * 1000);
            // The program's once-a-second timer.
            for (; nextTickMs <= nowMs; nextTickMs += 1000) {
                logger.tick();
            }
            send(sim::statusFrame(sim::chargeAt(seconds, kParameters, cell), kParameters));
            ++logged.statusFramesSent;
        }
        logged.firstFrameSeconds = 1 / framesPerSecond;
        logged.lastFrameSeconds = static_cast<double>(frames) / framesPerSecond;
        logger.endCharge(ChargeStop::ProgramExit);
        logger.waitForFiles();
    }
    if (!paths) {
        ADD_FAILURE() << "no log was started";
        return logged;
    }
    logged.rows = readChargeLog(paths->csv).rows;
    logged.sidecar = readSidecar(paths->sidecar);
    return logged;
}

// ∫ I dt of the model over [from, to], by the midpoint rule in steps of 1 ms:
// the current's steps in the model fall on whole milliseconds.
double modelChargeAs(double from, double to, const sim::Cell& cell) {
    constexpr double kStep = 0.001;
    const long steps = std::lround((to - from) / kStep);
    double sum = 0;
    for (long i = 0; i < steps; ++i) {
        sum +=
            sim::chargeAt(from + (static_cast<double>(i) + 0.5) * kStep, kParameters, cell).current;
    }
    return sum * kStep;
}

struct SimulatedCharge {
    double framesPerSecond;
    double resistance; // Ω
};

std::ostream& operator<<(std::ostream& out, const SimulatedCharge& c) {
    return out << c.framesPerSecond << " frames/s, " << c.resistance << " ohm";
}

class SimulatedChargeLog : public ::testing::TestWithParam<SimulatedCharge> {};

TEST_P(SimulatedChargeLog, HoldsEveryFrameTheChargeAndTheCellsResistance) {
    const SimulatedCharge c = GetParam();
    sim::Cell cell;
    cell.resistance = c.resistance;
    const LoggedCharge logged = logSimulatedCharge(c.framesPerSecond, cell);
    EXPECT_TRUE(logged.reports.empty()) << logged.reports.front();

    EXPECT_EQ(static_cast<long>(logged.rows.size()), logged.statusFramesSent);
    ASSERT_TRUE(logged.sidecar.summary.has_value());
    const ChargeSummary& summary = *logged.sidecar.summary;
    EXPECT_EQ(summary.rows, logged.statusFramesSent);

    const double modelAh =
        modelChargeAs(logged.firstFrameSeconds, logged.lastFrameSeconds, cell) / 3600;
    EXPECT_NEAR(summary.capacityAh, modelAh, 0.005 * modelAh);

    // One voltage code is about 4.4 mV: over the default step of 0.52 A,
    // 8.4 mΩ, within the 10 % of either resistance.
    ASSERT_TRUE(summary.internalResistance.has_value());
    EXPECT_NEAR(summary.internalResistance->resistance, c.resistance, 0.1 * c.resistance);
}

// The simulator's default pace and a fast one; its default cell and a worn
// one.
INSTANTIATE_TEST_SUITE_P(RatesAndCells, SimulatedChargeLog,
                         ::testing::Values(SimulatedCharge{2, 0.15}, SimulatedCharge{50, 0.15},
                                           SimulatedCharge{2, 0.3}, SimulatedCharge{50, 0.3}),
                         [](const ::testing::TestParamInfo<SimulatedCharge>& info) {
                             return std::to_string(std::lround(info.param.framesPerSecond)) +
                                    "PerSecond_" +
                                    std::to_string(std::lround(info.param.resistance * 1000)) +
                                    "mOhm";
                         });

} // namespace
} // namespace brevant

// long-capture: the serial bytes of one long charge for the benchmarks and
// the figures, to be replayed into a charge log by brevant-replay --log: a
// StartFrame, then StatusFrames of a steady current (the voltage rising
// slowly) with a stretch of frames at a higher current, the spike a chart
// must not lose however far it is zoomed out.
//
//   long-capture --rows N --rate FRAMES_A_SECOND [--spike SECONDS]
//                [--spike-rows K] [--current A] [--spike-current A] OUTPUT
//
// The codes are those whose current, with the default parameters, lies
// nearest the one asked; the currents they give are told on stderr.

#include "charger/charge_parameters.h"
#include "charger/measurement.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using brevant::ChargeParameters;

struct Settings {
    std::uint64_t rows = 0;
    double rate = 0;
    std::optional<double> spikeS;
    std::uint64_t spikeRows = 20;
    double current = 0.600;
    double spikeCurrent = 0.705;
    std::string output;
};

std::optional<double> number(const char* text) {
    double value = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<Settings> parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (!name.starts_with("--")) {
            s.output = name;
            continue;
        }
        if (i + 1 == argc) {
            std::cerr << "long-capture: " << name << " needs a value\n";
            return std::nullopt;
        }
        const std::optional<double> value = number(argv[++i]);
        if (!value) {
            std::cerr << "long-capture: " << name << " needs a number, not '" << argv[i] << "'\n";
            return std::nullopt;
        }
        if (name == "--rows") {
            s.rows = static_cast<std::uint64_t>(*value);
        } else if (name == "--rate") {
            s.rate = *value;
        } else if (name == "--spike") {
            s.spikeS = *value;
        } else if (name == "--spike-rows") {
            s.spikeRows = static_cast<std::uint64_t>(*value);
        } else if (name == "--current") {
            s.current = *value;
        } else if (name == "--spike-current") {
            s.spikeCurrent = *value;
        } else {
            std::cerr << "long-capture: unknown option " << name << '\n';
            return std::nullopt;
        }
    }
    if (s.rows == 0 || s.rate <= 0 || s.output.empty()) {
        std::cerr << "usage: long-capture --rows N --rate FRAMES_A_SECOND [--spike SECONDS] "
                     "[--spike-rows K] [--current A] [--spike-current A] OUTPUT\n";
        return std::nullopt;
    }
    return s;
}

// The current code whose current lies nearest `amperes`.
std::int32_t currentCode(double amperes, const ChargeParameters& p) {
    const double perCode = brevant::chargeCurrent(1000, p) / 1000.0;
    return static_cast<std::int32_t>(std::lround(amperes / perCode));
}

std::int32_t voltageCode(double volts, const ChargeParameters& p) {
    const double perCode = brevant::uncorrectedBatteryVoltage(1000, p) / 1000.0;
    return static_cast<std::int32_t>(std::lround(volts / perCode));
}

void putHex4(char* at, std::int32_t code) {
    std::snprintf(at, 5, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Settings> settings = parse(argc, argv);
    if (!settings) {
        return 2;
    }
    const Settings& s = *settings;
    const ChargeParameters p = brevant::defaultChargeParameters();
    const std::int32_t steady = currentCode(s.current, p);
    const std::int32_t spike = currentCode(s.spikeCurrent, p);
    // The first frame cut is the StartFrame: StatusFrame k is cut at (k + 1)
    // intervals, its row's Test Time.
    const std::uint64_t spikeFirst =
        s.spikeS ? static_cast<std::uint64_t>(std::ceil(*s.spikeS * s.rate - 1e-9)) - 1 : s.rows;
    std::cerr << "long-capture: " << s.rows << " frames at " << s.rate << " a second, "
              << brevant::chargeCurrent(steady, p) << " A";
    if (s.spikeS) {
        std::cerr << ", " << s.spikeRows << " at " << brevant::chargeCurrent(spike, p)
                  << " A from frame " << spikeFirst + 1
                  << " (t = " << static_cast<double>(spikeFirst + 1) / s.rate << " s)";
    }
    std::cerr << '\n';

    std::ofstream out(s.output, std::ios::binary);
    char start[8] = "I";
    putHex4(start + 1, voltageCode(3.6, p));
    start[5] = '\r';
    out.write(start, 6);
    std::vector<char> block;
    block.reserve(16 * 65536);
    char frame[17] = "\n20";
    for (std::uint64_t k = 0; k < s.rows; ++k) {
        const bool high = k >= spikeFirst && k < spikeFirst + s.spikeRows;
        putHex4(frame + 3, high ? spike : steady);
        // From 3.6 V to 4.1 V over the charge.
        putHex4(frame + 7,
                voltageCode(3.6 + 0.5 * static_cast<double>(k) / static_cast<double>(s.rows), p));
        putHex4(frame + 11, 0x0100);
        frame[15] = '\r';
        block.insert(block.end(), frame, frame + 16);
        if (block.size() >= 16 * 65536) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out) {
        std::cerr << "long-capture: cannot write " << s.output << '\n';
        return 1;
    }
    return 0;
}

// A process writing new parameter values, killed at a random moment over and
// over: the settings file must always parse and hold, for every parameter,
// either its old or its new value, and one update of many values must land
// whole or not at all.

#include "store/parameter_store.h"
#include "store/registry_file.h"
#include "testing/run_in_child.h"
#include "testing/stress_rounds.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;
using Values = std::array<double, kChargeParameterTable.size()>;

// Values no earlier round has written.
ChargeParameters valuesOfRound(int round) {
    ChargeParameters p = defaultChargeParameters();
    for (std::size_t k = 0; k < kChargeParameterTable.size(); ++k) {
        const ParameterInfo& info = kChargeParameterTable[k];
        if (info.kind == ParameterKind::Float) {
            p.*info.floatField += (round + 1) * 1e-3 + static_cast<double>(k) * 1e-6;
        } else {
            p.*info.intField += round + 1;
        }
    }
    return p;
}

Values asValues(const ChargeParameters& p) {
    Values v{};
    for (std::size_t k = 0; k < kChargeParameterTable.size(); ++k) {
        v[k] = parameterValue(p, kChargeParameterTable[k]);
    }
    return v;
}

// What the file holds now; throws when it does not parse.
Values storedValues(const std::filesystem::path& file) {
    readRegistryFile(file); // a file that does not parse raises here
    const ParameterStore store = ParameterStore::forReading(file, kProductKeyPath);
    Values v{};
    for (std::size_t k = 0; k < kChargeParameterTable.size(); ++k) {
        const ParameterInfo& info = kChargeParameterTable[k];
        v[k] = info.kind == ParameterKind::Float
                   ? store.readFloat(info.section, info.name, -1)
                   : static_cast<double>(store.readInteger(info.section, info.name, -1));
    }
    return v;
}

enum class WriteStyle {
    OneByOne,  // the settings dialog's OK: one write-through per parameter
    AllAtOnce, // one update of the file carrying all sixteen
};

// The writer: the child process's whole life.
void writeRound(const std::filesystem::path& file, const ChargeParameters& next, WriteStyle style) {
    if (style == WriteStyle::OneByOne) {
        ParameterStore store(file, kProductKeyPath);
        for (const ParameterInfo& info : kChargeParameterTable) {
            writeChargeParameter(store, next, info);
        }
    } else {
        const std::string product = ParameterStore(file, kProductKeyPath).productKey();
        updateRegistryFile(file, [&](RegistryDocument& document) {
            for (const ParameterInfo& info : kChargeParameterTable) {
                const std::string key = product + "\\" + std::string(info.section);
                if (info.kind == ParameterKind::Float) {
                    const double value = next.*info.floatField;
                    std::vector<std::uint8_t> bytes(8);
                    std::memcpy(bytes.data(), &value, 8);
                    document.setValue(
                        key, RegistryValue::makeBinary(std::string(info.name), std::move(bytes)));
                } else {
                    document.setValue(key, RegistryValue::makeDword(
                                               std::string(info.name),
                                               static_cast<std::uint32_t>(next.*info.intField)));
                }
            }
        });
    }
}

// Runs a writer and kills it after `delay` (if it is still running then;
// without a delay it runs to its end). True when it was killed.
bool runAndKill(const std::filesystem::path& file, const ChargeParameters& next, WriteStyle style,
                std::optional<std::chrono::microseconds> delay) {
    const pid_t child = testing::startInChild([&] { writeRound(file, next, style); });
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (delay) {
        std::this_thread::sleep_for(*delay);
        ::kill(child, SIGKILL);
    }
    const testing::ChildResult writer = testing::waitForChild(child);
    if (writer.exited) {
        EXPECT_TRUE(writer.succeeded()) << "the writer failed: " << writer;
        return false;
    }
    EXPECT_TRUE(writer.killedBy(SIGKILL)) << writer;
    return writer.killedBy(SIGKILL);
}

int leftoverTemporaryFiles(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".tmp-";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST(SettingsFileUnderKilledWriters, AlwaysParsesAndHoldsTheOldOrTheNewValueOfEveryParameter) {
    testing::TempFolder config;
    const std::filesystem::path file = config.settingsFile();
    {
        ParameterStore store(file, kProductKeyPath);
        const ChargeParameters defaults = defaultChargeParameters();
        for (const ParameterInfo& info : kChargeParameterTable) {
            writeChargeParameter(store, defaults, info);
        }
    }

    // The kills are spread over the whole life of a writer, from its start
    // to a little past its end.
    std::vector<double> lifetimes;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        runAndKill(file, valuesOfRound(-2 - i),
                   i == 1 ? WriteStyle::AllAtOnce : WriteStyle::OneByOne, std::nullopt);
        lifetimes.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(lifetimes.begin(), lifetimes.end());
    const auto longest = static_cast<long>(lifetimes.back() * 1.2);

    Values old = storedValues(file);
    std::mt19937 random(20240611);
    const int rounds = testing::stressRounds(testing::kKilledWriters);
    int killedMidway = 0;
    for (int round = 0; round < rounds; ++round) {
        const WriteStyle style = round % 2 == 0 ? WriteStyle::OneByOne : WriteStyle::AllAtOnce;
        const Values next = asValues(valuesOfRound(round));
        const std::chrono::microseconds delay(
            std::uniform_int_distribution<long>(0, longest)(random));
        runAndKill(file, valuesOfRound(round), style, delay);

        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " +
                     std::to_string(delay.count()) + " us");
        Values now{};
        try {
            now = storedValues(file);
        } catch (const BrevantError& e) {
            FAIL() << "the file no longer reads back: " << e.message();
        }
        int fromNext = 0;
        for (std::size_t k = 0; k < now.size(); ++k) {
            EXPECT_TRUE(now[k] == old[k] || now[k] == next[k])
                << kChargeParameterTable[k].name << " holds " << now[k] << ", neither " << old[k]
                << " nor " << next[k];
            fromNext += now[k] == next[k] ? 1 : 0;
        }
        if (style == WriteStyle::AllAtOnce) {
            EXPECT_TRUE(fromNext == 0 || fromNext == static_cast<int>(now.size()))
                << "one update landed in part: " << fromNext << " values";
        }
        killedMidway += fromNext > 0 && fromNext < static_cast<int>(now.size()) ? 1 : 0;
        // A writer that died leaves at most its own temporary file, and the
        // next one clears it away.
        EXPECT_LE(leftoverTemporaryFiles(file), 1);
        if (::testing::Test::HasFailure()) {
            break;
        }
        old = now;
    }
    std::printf("%d rounds, writer life up to %ld us, %d killed between two parameters\n", rounds,
                longest, killedMidway);
}

} // namespace
} // namespace brevant

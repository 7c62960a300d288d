// What storing one parameter costs: ParameterStore::writeFloat is a locked
// read-modify-write that replaces the settings file atomically (temporary
// file, flush, rename, flush of the folder), so the disk's flush dominates.
// Runs in a temporary XDG_CONFIG_HOME; the user's settings are not touched.

#include "store/parameter_store.h"
#include "store/registry_file.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace brevant {
namespace {

namespace fs = std::filesystem;

class TemporaryConfigHome {
  public:
    TemporaryConfigHome() {
        std::string pattern = (fs::temp_directory_path() / "brevant-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    ~TemporaryConfigHome() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    TemporaryConfigHome(const TemporaryConfigHome&) = delete;
    TemporaryConfigHome& operator=(const TemporaryConfigHome&) = delete;

  private:
    fs::path folder_;
};

void BM_StoreWriteFloat(benchmark::State& state) {
    TemporaryConfigHome home;
    ParameterStore store(settingsFilePath(), kProductKeyPath);
    // A full parameter set first, as after the first start.
    const ChargeParameters defaults = defaultChargeParameters();
    for (const auto& info : kChargeParameterTable) {
        writeChargeParameter(store, defaults, info);
    }
    double value = 1.3;
    for (auto _ : state) {
        value += 0.001;
        store.writeFloat("Other", "Vref", value);
    }
}
BENCHMARK(BM_StoreWriteFloat)->Unit(benchmark::kMicrosecond);

// The store's part of the start-up, as the settings dialog does it: the
// location checked, the store opened, the sixteen parameters read and each
// written back. On a first run (no settings file) every write-back stores a
// value; on a later run they find the values there and change nothing.
void startUpLoad() {
    const std::filesystem::path file = settingsFilePath();
    if (checkSettingsLocation(file)) {
        std::abort();
    }
    ParameterStore store(file, kProductKeyPath);
    ChargeParameters parameters;
    loadChargeParameters(store, [&](const ParameterInfo& info, double value) {
        setParameterValue(parameters, info, value);
        writeChargeParameter(store, parameters, info);
    });
    benchmark::DoNotOptimize(parameters);
}

void BM_StartUpFirstRun(benchmark::State& state) {
    TemporaryConfigHome home;
    const std::filesystem::path file = settingsFilePath();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
        startUpLoad();
    }
}
BENCHMARK(BM_StartUpFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartUpLaterRun(benchmark::State& state) {
    TemporaryConfigHome home;
    startUpLoad();
    for (auto _ : state) {
        startUpLoad();
    }
}
BENCHMARK(BM_StartUpLaterRun)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brevant

BENCHMARK_MAIN();

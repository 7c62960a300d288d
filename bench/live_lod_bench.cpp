// The running charge's pyramid: what its upkeep costs a row on the logging
// thread (against the 2 us a row it may take), the memory it holds for a
// 7-day charge at 10 frames a second, and a chart's columns over a long
// charge, the old rows read back from the file (against a frame of 16 ms).
//
// Rows as a charge gives them (values converted from ADC codes, capacity
// growing, a 14-byte frame), ten a second; the log hands its rows over ten
// at a time.

#include "chargelog/csv_format.h"
#include "charger/charge_parameters.h"
#include "charger/measurement.h"
#include "lod/live_lod.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace brevant {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRowsAHandOver = 10;

class RowMaker {
  public:
    ChargeRow row(std::size_t i) {
        ChargeRow row;
        row.testTime = static_cast<double>(i) * 0.1;
        row.unixTime = 1765900000.0 + row.testTime;
        const int currentCode = 200 + static_cast<int>(i % 300) + (i % 100000 == 7 ? 400 : 0);
        const int voltageCode = 900 + static_cast<int>(i % 200);
        const int thermistorCode = 256 + static_cast<int>(i % 50);
        row.current = chargeCurrent(currentCode, parameters_);
        row.voltage = convertBatteryVoltage(voltageCode, 0.0123, parameters_);
        row.stepCount = 1 + static_cast<std::int64_t>(i / 100000);
        capacity_ += *row.current * 0.1 / 3600;
        row.chargingCapacity = capacity_;
        row.chargingEnergy = capacity_ * *row.voltage;
        row.state = 2;
        row.errorCode = 0;
        row.currentCode = currentCode;
        row.voltageCode = voltageCode;
        row.thermistorCode = thermistorCode;
        const ThermistorReading t = convertThermistor(thermistorCode, parameters_);
        row.thermistorVoltage = t.Vt;
        row.thermistorResistance = t.Rt;
        char frame[16];
        std::snprintf(frame, sizeof frame, "20%04X%04X%04X", currentCode, voltageCode,
                      thermistorCode);
        row.frame = frame;
        return row;
    }
    void append(std::string& text, const ChargeRow& row) { appendCsvRow(text, row, texts_); }

  private:
    ChargeParameters parameters_ = defaultChargeParameters();
    CsvNumberTexts texts_;
    double capacity_ = 0;
};

// A charge's rows and its CSV, made once.
struct MadeLog {
    std::vector<ChargeRow> rows;
    std::string csv;
    std::vector<std::size_t> ends; // of every row's line in csv
};

MadeLog makeLog(std::size_t count) {
    MadeLog log;
    RowMaker maker;
    log.csv = csvHeaderLine();
    for (std::size_t i = 0; i < count; ++i) {
        log.rows.push_back(maker.row(i));
        maker.append(log.csv, log.rows.back());
        log.ends.push_back(log.csv.size());
    }
    return log;
}

// Feeds rows [from, to) of `log` as the log does: each row appended, the
// lines written ten at a time.
void feed(LiveLod& live, const MadeLog& log, std::size_t from, std::size_t to,
          std::size_t& offset) {
    for (std::size_t i = from; i < to; ++i) {
        live.appendRow(log.rows[i]);
        if ((i + 1) % kRowsAHandOver == 0) {
            const std::size_t end = log.ends[i];
            live.written(offset, std::string_view(log.csv).substr(offset, end - offset));
            offset = end;
        }
    }
}

class BenchFolder {
  public:
    BenchFolder() {
        char name[] = "/tmp/brevant-live-lod-bench-XXXXXX";
        if (::mkdtemp(name) != nullptr) {
            path_ = name;
        }
    }
    ~BenchFolder() {
        if (!path_.empty()) {
            fs::remove_all(path_);
        }
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

double maxResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Each iteration one row appended, and every tenth the ten lines written.
void BM_LiveLodRow(benchmark::State& state) {
    static const MadeLog log = makeLog(1 << 17);
    const std::size_t count = log.rows.size();
    auto live = std::make_unique<LiveLod>();
    live->newCharge("/nonexistent/live.bdf.csv");
    std::size_t row = 0;
    std::size_t offset = 0;
    for (auto _ : state) {
        if (row == count) {
            state.PauseTiming();
            live = std::make_unique<LiveLod>();
            live->newCharge("/nonexistent/live.bdf.csv");
            row = 0;
            offset = 0;
            state.ResumeTiming();
        }
        feed(*live, log, row, row + 1, offset);
        ++row;
    }
    if (live->rowCount() != row) {
        state.SkipWithError("rows were refused");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveLodRow)->Unit(benchmark::kNanosecond);

// A 7-day charge at 10 frames a second fed whole: the memory it holds at
// the end, and the time a row (its line made here too, as the log makes it).
void BM_LiveLodSevenDays(benchmark::State& state) {
    constexpr std::size_t kRows = 7 * 24 * 3600 * 10;
    std::size_t bytes = 0;
    for (auto _ : state) {
        LiveLod live;
        live.newCharge("/nonexistent/week.bdf.csv");
        RowMaker maker;
        std::string lines = csvHeaderLine();
        std::size_t offset = 0;
        for (std::size_t i = 0; i < kRows; ++i) {
            const ChargeRow row = maker.row(i);
            live.appendRow(row);
            maker.append(lines, row);
            if ((i + 1) % kRowsAHandOver == 0) {
                live.written(offset, lines);
                offset += lines.size();
                lines.clear();
            }
        }
        if (live.rowCount() != kRows) {
            state.SkipWithError("rows were refused");
        }
        bytes = live.memoryBytes();
    }
    state.counters["rows"] = static_cast<double>(kRows);
    state.counters["held_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["max_resident_MiB"] = maxResidentMiB();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_LiveLodSevenDays)->Unit(benchmark::kMillisecond)->Iterations(1);

// A chart's columns, 2000 of them, over a charge of a million rows whose
// file is in the page cache, the last thousand rows not written yet: the
// whole charge, a zoom into its middle and one to its first seconds.
void BM_LiveLodColumns(benchmark::State& state) {
    static const MadeLog log = makeLog(1000000);
    static const BenchFolder folder;
    static const fs::path csv = folder.path() / "live.bdf.csv";
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    if (!fs::exists(csv)) {
        std::ofstream(csv, std::ios::binary) << log.csv;
    }
    LiveLod live;
    live.newCharge(csv);
    std::size_t offset = 0;
    feed(live, log, 0, log.rows.size() - 1000, offset);
    for (std::size_t i = log.rows.size() - 1000; i < log.rows.size(); ++i) {
        live.appendRow(log.rows[i]);
    }
    const double end = log.rows.back().testTime;
    const double spans[][2] = {{0, end}, {end / 2, end / 2 + 44}, {0, 1.8}};
    const auto& span = spans[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(live.columns(LodChannel::Current, span[0], span[1], 2000));
    }
}
BENCHMARK(BM_LiveLodColumns)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brevant

BENCHMARK_MAIN();

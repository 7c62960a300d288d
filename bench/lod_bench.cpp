// The level-of-detail pyramid: what the live writer costs a row (against the
// 2 us a row it may take beside the log's writer), the builder's rows per
// second over a log already written, and a chart's columns over a long
// charge (against a frame of 16 ms).
//
// The logs are generated here, in a temporary folder removed at the end:
// rows as a charge gives them (values converted from ADC codes, capacity
// and energy growing, a 14-byte frame), four a second.

#include "chargelog/csv_format.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "charger/charge_parameters.h"
#include "charger/measurement.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "lod/lod_writer.h"
#include "lod/past_charge.h"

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

class BenchFolder {
  public:
    BenchFolder() {
        char name[] = "/tmp/brevant-lod-bench-XXXXXX";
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

BenchFolder& folder() {
    static BenchFolder f;
    return f;
}

// The rows from `first`, as the log's writer formats them, appended to `text`.
class RowMaker {
  public:
    void append(std::string& text, std::size_t i) {
        ChargeRow row;
        row.testTime = static_cast<double>(i) * 0.25;
        row.unixTime = 1765900000.0 + row.testTime;
        const int currentCode = 200 + static_cast<int>(i % 300) + (i % 100000 == 7 ? 400 : 0);
        const int voltageCode = 900 + static_cast<int>(i % 200);
        const int thermistorCode = 256 + static_cast<int>(i % 50);
        row.current = chargeCurrent(currentCode, parameters_);
        row.voltage = convertBatteryVoltage(voltageCode, 0.0123, parameters_);
        row.stepCount = 1 + static_cast<std::int64_t>(i / 100000);
        capacity_ += *row.current * 0.25 / 3600;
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
        appendCsvRow(text, row, texts_);
    }

  private:
    ChargeParameters parameters_ = defaultChargeParameters();
    CsvNumberTexts texts_;
    double capacity_ = 0;
};

// A log of `rows` rows in the bench folder, made once a run.
fs::path generatedLog(std::size_t rows) {
    const fs::path csv = folder().path() / ("log-" + std::to_string(rows) + ".bdf.csv");
    if (fs::exists(csv)) {
        return csv;
    }
    std::ofstream out(csv, std::ios::binary);
    RowMaker maker;
    std::string text = csvHeaderLine();
    for (std::size_t i = 0; i < rows; ++i) {
        maker.append(text, i);
        if (text.size() >= (1u << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
    return csv;
}

double maxResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Each iteration one row handed to the writer, as the log hands over its
// rows at the slowest: one at a time (a hand-over holds a second's rows).
void BM_LodWriterRow(benchmark::State& state) {
    constexpr std::size_t kRows = 1 << 20;
    RowMaker maker;
    std::string text = csvHeaderLine();
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < kRows; ++i) {
        maker.append(text, i);
        ends.push_back(text.size());
    }
    const fs::path lod = folder().path() / "live.bdf.lod";
    auto writer = std::make_unique<LodWriter>(lod);
    writer->appendWritten(0, csvHeaderLine());
    std::size_t row = 0;
    std::size_t offset = csvHeaderLine().size();
    for (auto _ : state) {
        if (row == kRows) {
            state.PauseTiming();
            writer = std::make_unique<LodWriter>(lod);
            writer->appendWritten(0, csvHeaderLine());
            row = 0;
            offset = csvHeaderLine().size();
            state.ResumeTiming();
        }
        writer->appendWritten(offset, std::string_view(text).substr(offset, ends[row] - offset));
        offset = ends[row++];
    }
    if (writer->failed()) {
        state.SkipWithError(writer->failure().c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LodWriterRow)->Unit(benchmark::kNanosecond);

// The whole pyramid of a log already written (in the page cache), read in
// pieces; its size beside the log's, and the most memory the process took.
void BM_BuildLod(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const fs::path csv = generatedLog(rows);
    LodBuildReport report;
    for (auto _ : state) {
        report = buildLod(csv, {});
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(report.rows));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.csvBytes));
    state.counters["lod_percent_of_log"] =
        100.0 * static_cast<double>(report.lodBytes) / static_cast<double>(report.csvBytes);
    state.counters["max_rss_MiB"] = maxResidentMiB();
}
BENCHMARK(BM_BuildLod)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A chart's columns over a 6-million-row charge (some 17 days at four rows
// a second): the whole charge, a day of it, an hour, and stretches zoomed
// in so far that level-0 blocks are wider than columns and their rows are
// read (the most at half a block's rows a column, 28,800 rows).
void BM_LodColumns(benchmark::State& state) {
    constexpr std::size_t kRows = 6'000'000;
    static const fs::path csv = [] {
        const fs::path path = generatedLog(kRows);
        buildLod(path, {});
        return path;
    }();
    const LodOpening opening = LodPyramid::open(csv, {});
    if (!opening.pyramid) {
        state.SkipWithError(opening.reason.c_str());
        return;
    }
    const LodPyramid& pyramid = *opening.pyramid;
    const double rowsInStretch = static_cast<double>(state.range(0));
    // Off the blocks' edges, as a chart's stretch is.
    const double from = pyramid.lastTime() * 0.3137;
    const double to = std::min(pyramid.lastTime(), from + rowsInStretch * 0.25);
    std::size_t vertices = 0;
    for (auto _ : state) {
        const std::vector<LodColumn> columns =
            pyramid.columns(LodChannel::Current, rowsInStretch >= kRows ? 0 : from,
                            rowsInStretch >= kRows ? pyramid.lastTime() : to, 900);
        vertices = 0;
        for (const LodColumn& c : columns) {
            vertices += c.hasValue ? 4 : 0;
        }
        benchmark::DoNotOptimize(columns.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["max_rss_MiB"] = maxResidentMiB();
}
BENCHMARK(BM_LodColumns)
    ->Arg(6'000'000)
    ->Arg(345'600)
    ->Arg(14'400)
    ->Arg(28'800)
    ->Arg(60'000)
    ->Unit(benchmark::kMillisecond);

// Opening it: the pyramid read whole and checked, the CSV's ends read.
void BM_LodOpen(benchmark::State& state) {
    const fs::path csv = generatedLog(6'000'000);
    if (!fs::exists(lodPathOf(csv))) {
        buildLod(csv, {});
    }
    for (auto _ : state) {
        const LodOpening opening = LodPyramid::open(csv, {});
        benchmark::DoNotOptimize(opening.pyramid.get());
    }
}
BENCHMARK(BM_LodOpen)->Unit(benchmark::kMillisecond);

// A generated log with the sidecar a past charge opens with.
fs::path loggedCharge(std::size_t rows) {
    const fs::path csv = generatedLog(rows);
    if (!fs::exists(sidecarPathOf(csv))) {
        ChargeSidecar sidecar;
        sidecar.parameters = defaultChargeParameters();
        writeSidecarAtomically(sidecarPathOf(csv), sidecar);
    }
    return csv;
}

// A past charge's first paint when its pyramid exists: the charts it keeps,
// the pyramid checked; no row read.
void BM_PastChargeFromItsPyramid(benchmark::State& state) {
    const fs::path csv = loggedCharge(6'000'000);
    if (!openPastCharge(csv).fromPyramid) {
        openPastCharge(csv); // the first made it
    }
    for (auto _ : state) {
        const PastCharge charge = openPastCharge(csv);
        if (!charge.fromPyramid) {
            state.SkipWithError("the pyramid did not serve");
        }
        benchmark::DoNotOptimize(charge.charts.get());
    }
    state.counters["max_rss_MiB"] = maxResidentMiB();
}
BENCHMARK(BM_PastChargeFromItsPyramid)->Unit(benchmark::kMillisecond);

// Without a pyramid: the rows recorded, then the pyramid made with their
// charts.
void BM_PastChargeRecordedAndItsPyramidMade(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const fs::path csv = loggedCharge(rows);
    for (auto _ : state) {
        fs::remove(lodPathOf(csv));
        const PastCharge charge = openPastCharge(csv);
        benchmark::DoNotOptimize(charge.charts.get());
    }
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["max_rss_MiB"] = maxResidentMiB();
}
BENCHMARK(BM_PastChargeRecordedAndItsPyramidMade)->Arg(345'600)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant

BENCHMARK_MAIN();

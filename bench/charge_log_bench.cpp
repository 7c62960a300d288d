// Rows per second written to and read from the charge log's CSV text, against
// the 720 StatusFrames per second that a 115200 bit/s line can carry at most.
// Reading back matters as much as writing: the summary of an interrupted
// charge reads its whole log at the next start.
//
// The rows carry what a charge gives: voltages and currents converted from
// ADC codes (up to 17 significant digits, the costly case for the shortest
// text), a step, capacity and energy growing, the frame's 14 bytes.

#include "chargelog/charge_log_file.h"
#include "chargelog/charge_logger.h"
#include "chargelog/csv_format.h"
#include "chargelog/disk_sync_worker.h"
#include "chargelog/log_reader.h"
#include "charger/charge_parameters.h"
#include "charger/measurement.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brevant {
namespace {

constexpr int kRows = 3000;

std::vector<ChargeRow> chargeRows() {
    const ChargeParameters p = defaultChargeParameters();
    std::vector<ChargeRow> rows;
    double capacity = 0;
    for (int i = 0; i < kRows; ++i) {
        ChargeRow row;
        row.testTime = i * 0.25 + 0.001 * (i % 7);
        row.unixTime = 1765900000.0 + row.testTime;
        const int currentCode = 200 + i % 300;
        const int voltageCode = 900 + i % 200;
        const int thermistorCode = 256 + i % 50;
        row.current = chargeCurrent(currentCode, p);
        row.voltage = convertBatteryVoltage(voltageCode, 0.0123, p);
        row.stepCount = 1 + i / 1000;
        capacity += *row.current * 0.25 / 3600;
        row.chargingCapacity = capacity;
        row.chargingEnergy = capacity * *row.voltage;
        row.state = 2;
        row.errorCode = 0;
        row.currentCode = currentCode;
        row.voltageCode = voltageCode;
        row.thermistorCode = thermistorCode;
        const ThermistorReading t = convertThermistor(thermistorCode, p);
        row.thermistorVoltage = t.Vt;
        row.thermistorResistance = t.Rt;
        char frame[16];
        std::snprintf(frame, sizeof frame, "20%04X%04X%04X", currentCode, voltageCode,
                      thermistorCode);
        row.frame = frame;
        rows.push_back(std::move(row));
    }
    return rows;
}

void BM_AppendCsvRow(benchmark::State& state) {
    const std::vector<ChargeRow> rows = chargeRows();
    std::string text;
    for (auto _ : state) {
        text.clear();
        for (const ChargeRow& row : rows) {
            appendCsvRow(text, row);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AppendCsvRow)->Unit(benchmark::kMicrosecond);

// The same rows as a log's writer formats them, remembering the texts of the
// numbers it wrote (these rows take 600 distinct converted values).
void BM_AppendCsvRowRemembered(benchmark::State& state) {
    const std::vector<ChargeRow> rows = chargeRows();
    CsvNumberTexts texts;
    std::string text;
    for (auto _ : state) {
        text.clear();
        for (const ChargeRow& row : rows) {
            appendCsvRow(text, row, texts);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AppendCsvRowRemembered)->Unit(benchmark::kMicrosecond);

void BM_ReadChargeLogText(benchmark::State& state) {
    std::string text = csvHeaderLine();
    for (const ChargeRow& row : chargeRows()) {
        appendCsvRow(text, row);
    }
    for (auto _ : state) {
        ChargeLogContents contents = readChargeLogText(text, "bench.csv");
        benchmark::DoNotOptimize(contents.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadChargeLogText)->Unit(benchmark::kMicrosecond);

// The program's whole cost of one frame in the log: the frame decoded and
// converted, the charge's totals, the row formatted, and the write handed to
// the kernel each second; the machine's clocks, a log in a temporary folder.
void BM_LoggerStatusFrame(benchmark::State& state) {
    char folderName[] = "/tmp/brevant-bench-XXXXXX";
    if (::mkdtemp(folderName) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = folderName;
    const ChargeParameters parameters = defaultChargeParameters();
    std::vector<std::string> frames;
    for (const ChargeRow& row : chargeRows()) {
        frames.push_back(row.frame);
    }
    std::int64_t framesLogged = 0;
    {
        ChargeLogSetup setup;
        setup.folder = folder;
        ChargeLogger logger(setup, parameters, {});
        const std::string start = "I03E8";
        logger.onStartFrame({reinterpret_cast<const std::uint8_t*>(start.data()), start.size()});
        for (auto _ : state) {
            for (const std::string& frame : frames) {
                logger.onStatusFrame(
                    {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()});
            }
            framesLogged += static_cast<std::int64_t>(frames.size());
        }
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(framesLogged);
}
BENCHMARK(BM_LoggerStatusFrame)->Unit(benchmark::kMicrosecond);

// The whole writer as a charge uses it, in rows per second: the CSV created
// and locked, rows formatted into its buffer, handed to the kernel every
// second, synced to the disk by the worker every 10 s and once at the close,
// whose sync is waited for. The times are the charge's own, a row per frame
// at the line's full rate (720 a second), so hand-overs and syncs come as
// often per row as they do in a charge; the file is real, in /tmp.
void BM_ChargeLogFileWrite(benchmark::State& state) {
    char folderName[] = "/tmp/brevant-bench-XXXXXX";
    if (::mkdtemp(folderName) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = folderName;
    const std::vector<ChargeRow> rows = chargeRows();
    const int rowsPerFile = static_cast<int>(state.range(0));
    constexpr int kFramesPerSecond = 720;
    std::int64_t rowsWritten = 0;
    std::int64_t bytesWritten = 0;
    {
        DiskSyncWorker worker;
        for (auto _ : state) {
            const std::filesystem::path csv = folder / "charge.csv";
            ChargeLogFile file(csv, worker, 0);
            for (int i = 0; i < rowsPerFile; ++i) {
                file.append(rows[static_cast<std::size_t>(i % kRows)],
                            std::int64_t{i} * 1000 / kFramesPerSecond);
            }
            file.close();
            worker.waitUntilDone();
            rowsWritten += rowsPerFile;
            state.PauseTiming();
            bytesWritten += static_cast<std::int64_t>(std::filesystem::file_size(csv));
            std::filesystem::remove(csv);
            state.ResumeTiming();
        }
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(rowsWritten);
    state.SetBytesProcessed(bytesWritten);
}
// 100 s of a charge: 100 hand-overs and 11 syncs per file.
BENCHMARK(BM_ChargeLogFileWrite)->Arg(72000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brevant

BENCHMARK_MAIN();

// Frames per second through frame extraction and the charge recorder, against
// the 720 StatusFrames per second that a 115200 bit/s line can carry at most
// (16 bytes of 10 bits each: 115200 / 160 = 720).
//
// The stream restarts the recording every 3000 StatusFrames, so the series
// stay near 1000 points and two thinnings fall in every cycle: the costly
// part of a long charge, at the highest density it ever has.

#include "charger/charge_parameters.h"
#include "charger/charge_recorder.h"
#include "seriallink/frame_extraction.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace brevant {
namespace {

constexpr int kFramesPerRecording = 3000;
constexpr double kLineFramesPerSecond = 720.0;

class NullHeader : public RecorderHeader {
  public:
    std::string statusText() const override { return status; }
    void setStatusText(const std::string& text) override { status = text; }
    void setCurrentReadout(const std::string& text) override { benchmark::DoNotOptimize(text); }
    void setVoltageReadout(const std::string& text) override { benchmark::DoNotOptimize(text); }
    void setThermistorReadout(const std::string& text) override { benchmark::DoNotOptimize(text); }
    void hideWarning() override {}
    std::string status;
};

std::string statusFrame(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "\n%X0%04X%04X%04X\r", i % 4, 200 + i % 300, 900 + i % 200,
                  256 + i % 50);
    return text;
}

// Batches of `framesPerBatch` StatusFrames; a StartFrame always travels alone,
// since a StatusFrame behind it in the same batch would take its bytes.
std::vector<std::string> recordingBatches(int framesPerBatch) {
    std::vector<std::string> batches = {"I03E8\r"};
    std::string batch;
    for (int i = 0; i < kFramesPerRecording; ++i) {
        batch += statusFrame(i);
        if ((i + 1) % framesPerBatch == 0) {
            batches.push_back(std::move(batch));
            batch.clear();
        }
    }
    if (!batch.empty()) {
        batches.push_back(std::move(batch));
    }
    return batches;
}

void BM_ExtractionAndRecorder(benchmark::State& state) {
    const int framesPerBatch = static_cast<int>(state.range(0));
    const std::vector<std::string> batches = recordingBatches(framesPerBatch);

    ChargeParameters parameters = defaultChargeParameters();
    NullHeader header;
    std::int64_t nowMs = 0;
    auto clock = [&nowMs] { return nowMs; };
    ChargeRecorder recorder(parameters, header, clock, ".");
    recorder.resetDecimation();

    FrameExtraction extraction(clock);
    std::int64_t frames = 0;
    extraction.add(kStatusFrameFormat, [&](std::span<const std::uint8_t> frame) {
        ++frames;
        nowMs += 1;
        recorder.onStatusFrame(frame);
    });
    extraction.add(kStartFrameFormat,
                   [&](std::span<const std::uint8_t> frame) { recorder.onStartFrame(frame); });
    extraction.portOpened();

    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& batch = batches[next];
        extraction.receive({reinterpret_cast<const std::uint8_t*>(batch.data()), batch.size()});
        extraction.checkTimeLimit();
        next = (next + 1) % batches.size();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["ratio_to_720"] = benchmark::Counter(
        static_cast<double>(frames) / kLineFramesPerSecond, benchmark::Counter::kIsRate);
    state.counters["plot_divider"] = recorder.plotDivider();
}

// One frame per reception pass, and the 36 frames that 50 ms of a full line
// bring in one pass.
BENCHMARK(BM_ExtractionAndRecorder)->Arg(1)->Arg(36);

} // namespace
} // namespace brevant

BENCHMARK_MAIN();

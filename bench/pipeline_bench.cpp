// Frames per second through frame extraction and the charge recorder, against
// the 720 StatusFrames per second that a 115200 bit/s line can carry at most
// (16 bytes of 10 bits each: 115200 / 160 = 720). Two mixes:
//
// - WholeCharge: one recording of an hour at the line's full rate, never
//   restarted. The divider doubles at every thinning, so thinnings grow rare
//   and most frames only update the header: what a real charge costs.
// - EveryFramePlotted: the divider held at 1, so every frame adds eleven
//   points and the charts thin every 500 frames: the costliest frame there
//   is, at the highest density it ever has.
//
// Each runs with one frame per reception pass and with the 36 frames that
// 50 ms of a full line bring in one pass. WholeChargeThroughTheFramePath is
// the programs' own path: the one decode of each frame, the charge log's
// totals (no files) and the recorder.

#include "charger/charge_parameters.h"
#include "charger/charge_recorder.h"
#include "pipeline/frame_path.h"
#include "seriallink/frame_extraction.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace brevant {
namespace {

constexpr double kLineFramesPerSecond = 720.0;
constexpr std::int64_t kChargeFrames = 3600 * 720;
// The frames below repeat after lcm(4, 300, 200, 50) = 600; a cycle of 1800
// also holds a whole number of 36-frame batches.
constexpr int kCycleFrames = 1800;

class NullHeader : public RecorderHeader {
  public:
    void readoutChanged(const HeaderReadout& latest) override { benchmark::DoNotOptimize(&latest); }
    void hideWarning() override {}
};

std::string statusFrame(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "\n%X0%04X%04X%04X\r", i % 4, 200 + i % 300, 900 + i % 200,
                  256 + i % 50);
    return text;
}

std::vector<std::string> cycleBatches(int framesPerBatch) {
    std::vector<std::string> batches;
    std::string batch;
    for (int i = 0; i < kCycleFrames; ++i) {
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

// The serial port's side: extraction into the recorder, a fake clock moving
// one millisecond per frame.
class Pipeline {
  public:
    explicit Pipeline(bool holdDividerAtOne)
        : recorder_(
              parameters_, header_, [this] { return nowMs_; }, "."),
          extraction_([this] { return nowMs_; }) {
        recorder_.resetDecimation();
        extraction_.add(kStatusFrameFormat,
                        [this, holdDividerAtOne](std::span<const std::uint8_t> frame) {
                            ++frames_;
                            nowMs_ += 1;
                            recorder_.onStatusFrame(frame);
                            if (holdDividerAtOne && recorder_.plotDivider() != 1) {
                                recorder_.resetDecimation();
                            }
                        });
        extraction_.add(kStartFrameFormat, [this](std::span<const std::uint8_t> frame) {
            recorder_.onStartFrame(frame);
        });
        extraction_.portOpened();
    }

    void receive(const std::string& bytes) {
        extraction_.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        extraction_.checkTimeLimit();
    }
    // A StartFrame travels alone: a StatusFrame behind it in the same batch
    // would take its bytes.
    void startCharge() { receive("I03E8\r"); }

    std::int64_t frames() const { return frames_; }
    const ChargeRecorder& recorder() const { return recorder_; }

  private:
    ChargeParameters parameters_ = defaultChargeParameters();
    NullHeader header_;
    std::int64_t nowMs_ = 0;
    std::int64_t frames_ = 0;
    ChargeRecorder recorder_;
    FrameExtraction extraction_;
};

void reportRates(benchmark::State& state, const Pipeline& pipeline) {
    const auto frames = static_cast<double>(pipeline.frames());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["ratio_to_720"] =
        benchmark::Counter(frames / kLineFramesPerSecond, benchmark::Counter::kIsRate);
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["plot_divider"] = pipeline.recorder().plotDivider();
}

// One iteration is a whole charge.
void BM_WholeCharge(benchmark::State& state) {
    const std::vector<std::string> batches = cycleBatches(static_cast<int>(state.range(0)));
    const auto framesPerBatch = static_cast<std::int64_t>(state.range(0));
    Pipeline pipeline(false);
    for (auto _ : state) {
        pipeline.startCharge();
        std::size_t next = 0;
        for (std::int64_t sent = 0; sent < kChargeFrames; sent += framesPerBatch) {
            pipeline.receive(batches[next]);
            next = next + 1 == batches.size() ? 0 : next + 1;
        }
    }
    reportRates(state, pipeline);
}

// One iteration is one reception pass.
void BM_EveryFramePlotted(benchmark::State& state) {
    const std::vector<std::string> batches = cycleBatches(static_cast<int>(state.range(0)));
    Pipeline pipeline(true);
    pipeline.startCharge();
    std::size_t next = 0;
    for (auto _ : state) {
        pipeline.receive(batches[next]);
        next = next + 1 == batches.size() ? 0 : next + 1;
    }
    reportRates(state, pipeline);
}

// A millisecond further at each frame cut.
class FrameTime : public TimeSource {
  public:
    void follow(const FrameExtraction& extraction) { extraction_ = &extraction; }
    std::int64_t monotonicMs() const override {
        return static_cast<std::int64_t>(extraction_->framesCut());
    }
    std::int64_t unixMs() const override { return monotonicMs(); }
    std::int64_t localWallClockMs(std::int64_t unixMs) const override { return unixMs; }
    std::unique_ptr<Timer> timer(std::function<void()>, bool) override { return nullptr; }

  private:
    const FrameExtraction* extraction_ = nullptr;
};

void BM_WholeChargeThroughTheFramePath(benchmark::State& state) {
    const std::vector<std::string> batches = cycleBatches(static_cast<int>(state.range(0)));
    const auto framesPerBatch = static_cast<std::int64_t>(state.range(0));
    const ChargeParameters parameters = defaultChargeParameters();
    FrameTime time;
    FramePathSetup setup;
    setup.time = &time;
    setup.log.logging = false;
    FramePath path(setup, parameters);
    time.follow(path.extraction());
    path.catchFrameFailures(true);
    FrameExtraction& extraction = path.extraction();
    extraction.portOpened();
    const auto receive = [&](const std::string& bytes) {
        extraction.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        extraction.checkTimeLimit();
    };
    std::int64_t frames = 0;
    for (auto _ : state) {
        receive("I03E8\r");
        std::size_t next = 0;
        for (std::int64_t sent = 0; sent < kChargeFrames; sent += framesPerBatch) {
            receive(batches[next]);
            next = next + 1 == batches.size() ? 0 : next + 1;
        }
        frames += kChargeFrames;
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WholeCharge)->Arg(1)->Arg(36)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeChargeThroughTheFramePath)->Arg(1)->Arg(36)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryFramePlotted)->Arg(1)->Arg(36);

} // namespace
} // namespace brevant

BENCHMARK_MAIN();

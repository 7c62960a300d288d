// Arbitrary bytes, cut into arbitrary batches, through frame extraction (both
// extractors) into the charge recorder, with arbitrary charge parameters
// (zero, negative, huge, infinite and NaN among them) that may change between
// batches, and a fake clock that the input moves on.
//
// The recorder keeps at most 2 to 64 points per series (the input's last byte
// chooses) instead of the program's 1000: the same thinning, reached within a
// few frames, so an input can see many thinnings and still run in well under
// a millisecond.
//
// Invariants, each a crash when broken:
// - no series ever holds a point with an infinite or NaN coordinate;
// - after any StatusFrame, failed or not, every series holds at most the
//   limit: a chart thins in the frame that takes it past;
// - no chart deletion is ever refused (a handler never fails with EListError);
// - the recorder never reads past the frame: each frame is copied into an
//   allocation of exactly its size, so AddressSanitizer sees such a read;
// - the header texts never show "nan" or "inf";
// - a handler fails only with one of Brevant's own errors (anything else
//   would reach the user as a library's internal text).

#include "charger/charge_parameters.h"
#include "charger/charge_recorder.h"
#include "charger/text_header.h"
#include "common/errors.h"
#include "seriallink/frame_extraction.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using brevant::ChargeParameters;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}
using brevant::ChartId;

using brevant::TextHeader;

double specialValue(FuzzedDataProvider& input) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double values[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        1e-300,
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        1e154,
        inf,
        -inf,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        0.5,
        4.2,
    };
    const auto choice = input.ConsumeIntegralInRange<int>(0, std::size(values) + 1);
    if (choice < static_cast<int>(std::size(values))) {
        return values[choice];
    }
    if (choice == static_cast<int>(std::size(values))) {
        // Any bit pattern, signalling NaNs included.
        std::uint64_t bits = input.ConsumeIntegral<std::uint64_t>();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    return input.ConsumeFloatingPoint<double>();
}

void setParameter(ChargeParameters& parameters, FuzzedDataProvider& input) {
    const auto& info = brevant::kChargeParameterTable[input.ConsumeIntegralInRange<std::size_t>(
        0, brevant::kChargeParameterTable.size() - 1)];
    if (info.kind == brevant::ParameterKind::Int32) {
        constexpr std::int32_t values[] = {0,
                                           -1,
                                           1,
                                           2047,
                                           std::numeric_limits<std::int32_t>::max(),
                                           std::numeric_limits<std::int32_t>::min()};
        const auto choice = input.ConsumeIntegralInRange<int>(0, std::size(values));
        parameters.*info.intField = choice < static_cast<int>(std::size(values))
                                        ? values[choice]
                                        : input.ConsumeIntegral<std::int32_t>();
    } else {
        parameters.*info.floatField = specialValue(input);
    }
}

bool finitePoints(const brevant::RecordedSeries& series, int from) {
    const auto& xs = series.xs();
    const auto& ys = series.ys();
    if (xs.size() != ys.size()) {
        return false;
    }
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < xs.size(); ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
            return false;
        }
    }
    return true;
}

void checkAllPoints(const brevant::ChargeRecorder& recorder) {
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const auto& series : recorder.chart(id).series) {
            if (!finitePoints(series, 0)) {
                fail("non-finite point in " + series.title());
            }
        }
    }
}

// The last point of each series: the place a recording appends to.
void checkLastPoints(const brevant::ChargeRecorder& recorder) {
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const auto& series : recorder.chart(id).series) {
            if (!finitePoints(series, series.count() - 1)) {
                fail("non-finite point in " + series.title());
            }
        }
    }
}

bool showsNonNumber(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

void checkHeader(const TextHeader& header) {
    for (const std::string* text :
         {&header.status, &header.current, &header.voltage, &header.thermistor}) {
        if (showsNonNumber(*text)) {
            fail("header shows \"" + *text + "\"");
        }
    }
}

std::string seriesCounts(const brevant::ChargeRecorder& recorder) {
    std::string text;
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const auto& series : recorder.chart(id).series) {
            text += " " + series.title() + "=" + std::to_string(series.count());
        }
    }
    return text;
}

int mostPoints(const brevant::ChargeRecorder& recorder) {
    int most = 0;
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const auto& series : recorder.chart(id).series) {
            most = std::max(most, series.count());
        }
    }
    return most;
}

// What every StatusFrame leaves, whatever step failed in it.
void checkStatusFrameEnd(const brevant::ChargeRecorder& recorder, const TextHeader& header,
                         bool mayHaveThinned) {
    if (mayHaveThinned) {
        checkAllPoints(recorder);
    } else {
        checkLastPoints(recorder);
    }
    checkHeader(header);
    if (mostPoints(recorder) > recorder.maxPoints()) {
        fail("a series holds more than " + std::to_string(recorder.maxPoints()) +
             " points after a StatusFrame (divider " + std::to_string(recorder.plotDivider()) +
             ";" + seriesCounts(recorder) + ")");
    }
}

class StatusFrameEndCheck {
  public:
    StatusFrameEndCheck(const brevant::ChargeRecorder& recorder, const TextHeader& header,
                        bool mayHaveThinned)
        : recorder_(recorder), header_(header), mayHaveThinned_(mayHaveThinned) {}
    StatusFrameEndCheck(const StatusFrameEndCheck&) = delete;
    StatusFrameEndCheck& operator=(const StatusFrameEndCheck&) = delete;
    ~StatusFrameEndCheck() { checkStatusFrameEnd(recorder_, header_, mayHaveThinned_); }

  private:
    const brevant::ChargeRecorder& recorder_;
    const TextHeader& header_;
    bool mayHaveThinned_;
};

// What the reception boundary does with a handler's error: report and go on.
// Anything but Brevant's own errors is a fault here.
template <typename Call> bool callLikeTheBoundary(Call&& call) {
    try {
        call();
        return true;
    } catch (const brevant::BrevantError&) {
        return false;
    } catch (const std::exception& e) {
        fail(std::string("a handler threw ") + e.what());
    } catch (...) {
        fail("a handler threw something that is no exception");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int maxPoints = 2 * (1 + input.ConsumeIntegral<std::uint8_t>() % 32);

    ChargeParameters parameters = brevant::defaultChargeParameters();
    const int initialChanges = input.ConsumeIntegralInRange<int>(0, 16);
    for (int i = 0; i < initialChanges; ++i) {
        setParameter(parameters, input);
    }

    std::int64_t monotonicMs = 0;
    std::int64_t wallOffsetMs = 0;
    TextHeader header;
    brevant::ChargeRecorder recorder(
        parameters, header, [&] { return monotonicMs + wallOffsetMs; },
        input.ConsumeBool() ? "." : ",", maxPoints);
    recorder.resetDecimation();

    brevant::FrameExtraction extraction([&] { return monotonicMs; });
    auto deliver = [&](bool status, std::span<const std::uint8_t> frame) {
        // Exactly the frame's bytes, so a read past its end leaves the allocation.
        auto copy = std::make_unique<std::uint8_t[]>(frame.size());
        std::memcpy(copy.get(), frame.data(), frame.size());
        const std::span<const std::uint8_t> copied(copy.get(), frame.size());
        if (!status) {
            checkAllPoints(recorder);
            recorder.onStartFrame(copied);
            checkHeader(header);
            return;
        }
        const bool mayThin = mostPoints(recorder) >= maxPoints;
        if (mayThin) {
            checkAllPoints(recorder); // a thinning may delete a bad point unseen
        }
        // Checked on the way out, whether the frame failed or not, by a
        // destructor: catching and rethrowing would unwind every failed
        // frame twice, and unwinding is the largest part of this program's
        // time.
        const StatusFrameEndCheck endCheck{recorder, header, mayThin};
        try {
            recorder.onStatusFrame(copied);
        } catch (const brevant::EListError& e) {
            fail(std::string("a chart deletion was refused: ") + e.what());
        }
    };
    auto& statusExtractor =
        extraction.add(brevant::kStatusFrameFormat,
                       [&](std::span<const std::uint8_t> frame) { deliver(true, frame); });
    auto& startExtractor =
        extraction.add(brevant::kStartFrameFormat,
                       [&](std::span<const std::uint8_t> frame) { deliver(false, frame); });
    extraction.portOpened();

    std::vector<std::uint8_t> lastBatch;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3: { // a batch of bytes
            lastBatch = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<int>(0, 64));
            callLikeTheBoundary([&] { extraction.receive(lastBatch); });
            break;
        }
        case 4: { // the last batch again, many times: long recordings from short inputs
            // Counted against the limit: 1500 is one and a half charts' worth
            // of the program's 1000 points, and as much of a chart of fewer.
            const int perThousand = input.ConsumeIntegralInRange<int>(1, 1500);
            const int times = 1 + (perThousand - 1) * maxPoints / 1000;
            for (int i = 0; i < times; ++i) {
                monotonicMs += 1;
                callLikeTheBoundary([&] { extraction.receive(lastBatch); });
            }
            break;
        }
        case 5: { // time passes
            const auto step = input.ConsumeIntegral<std::uint8_t>();
            monotonicMs += static_cast<std::int64_t>(step) * step;
            callLikeTheBoundary([&] { extraction.checkTimeLimit(); });
            break;
        }
        case 6: // the wall clock is set, either way
            wallOffsetMs +=
                input.ConsumeIntegralInRange<std::int64_t>(-86'400'000'000, 86'400'000'000);
            break;
        case 7:
            setParameter(parameters, input);
            break;
        case 8: {
            auto& extractor = input.ConsumeBool() ? statusExtractor : startExtractor;
            extraction.setEnabled(extractor, !extraction.enabled(extractor));
            break;
        }
        case 9:
            if (input.ConsumeBool()) {
                extraction.portClosing();
            } else {
                extraction.portOpened();
            }
            break;
        }
    }
    // Bytes left behind a failed frame are searched with the next batch.
    for (int i = 0; i < 64 && extraction.pendingCount() > 0; ++i) {
        if (callLikeTheBoundary([&] { extraction.receive({}); })) {
            break;
        }
    }
    checkAllPoints(recorder);
    checkHeader(header);
    return 0;
}

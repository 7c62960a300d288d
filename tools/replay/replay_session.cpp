/*
 * Replays a capture through the same frame extraction and ChargeRecorder the program uses, then
 * dumps the recorder's final state as text. Bytes go in by batches; when a frame is cut, the cut
 * observer moves the simulated clock and tells onCut, and the frame's handler then passes it to
 * the recorder. Errors from the recorder become records at once, which puts them ahead of the
 * state written at the end.
 */
#include "replay_session.h"

#include "charger/charge_recorder.h"
#include "charger/text_header.h"
#include "common/error_report_text.h"
#include "common/errors.h"
#include "replay_output.h"
#include "seriallink/frame_extraction.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace brevant::replay {
namespace {

// Fields are joined as they are, so text that may hold line breaks must go through escapeText
// first. A comma inside it does no harm as long as it is the last field.
void addLine(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (auto field : fields) {
        if (!first) {
            out += ',';
        }
        out += field;
        first = false;
    }
    out += '\n';
}

} // namespace

std::string replayCapture(const std::vector<std::uint8_t>& bytes,
                          const ChargeParameters& parameters, const SessionSettings& settings,
                          const CutFrameObserver& onCut) {
    std::string out;
    std::int64_t nowMs = kReplayClockStartMs;
    std::int64_t framesCut = 0;
    // Reads nowMs by reference, so the recorder and the extraction see each step the cut observer
    // makes.
    auto clock = [&nowMs] { return nowMs; };

    TextHeader header;
    ChargeRecorder recorder(parameters, header, clock, settings.decimalSeparator);
    recorder.resetDecimation();

    // The boundary where a frame enters the recorder, as the serial port
    // has it: an error is reported and the next frame goes on.
    using Handler = void (ChargeRecorder::*)(std::span<const std::uint8_t>);
    auto boundary = [&](Handler handler) -> FrameHandler {
        // handler is copied because it is a parameter that is gone once boundary returns, while
        // the recorder and out live for the whole replay and are held by reference.
        return [&, handler](std::span<const std::uint8_t> frame) {
            try {
                (recorder.*handler)(frame);
            } catch (const BrevantError& e) {
                addLine(out, {"error", escapeText(errorReportText(e.message()))});
            } catch (const std::exception& e) {
                addLine(out, {"error", escapeText(errorReportText(e.what()))});
            }
        };
    };

    FrameExtraction extraction(clock);
    extraction.add(kStatusFrameFormat, boundary(&ChargeRecorder::onStatusFrame));
    // The extractor's address is kept to recognise StartFrames: the cut observer is shared by both
    // formats and is told only which extractor cut the frame.
    const FrameExtractor& startExtractor =
        extraction.add(kStartFrameFormat, boundary(&ChargeRecorder::onStartFrame));
    extraction.setCutObserver([&](const FrameExtractor& owner,
                                  std::span<const std::uint8_t> frame) {
        ++framesCut;
        // Worked out from the frame count rather than by adding rounded steps, so rounding does
        // not build up. At 0.0004 s per frame the third frame falls at 1.2 ms, rounded to 1;
        // adding rounded steps would stay at 0 for ever.
        nowMs = kReplayClockStartMs +
                std::llround(static_cast<double>(framesCut) * settings.intervalSeconds * 1000.0);
        if (onCut) {
            onCut(&owner == &startExtractor, frame, nowMs);
        }
    });
    extraction.portOpened();
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t offset = 0; offset < all.size(); offset += settings.batchBytes) {
        // The last piece may be shorter: 10 bytes in batches of 4 go in as 4, 4 and 2.
        extraction.receive(all.subspan(offset, std::min(settings.batchBytes, all.size() - offset)));
        extraction.checkTimeLimit();
    }
    extraction.portClosing();

    addLine(out, {"header", "StaticText1", escapeText(header.status)});
    addLine(out, {"header", "textI", escapeText(header.current)});
    addLine(out, {"header", "textVb", escapeText(header.voltage)});
    addLine(out, {"header", "textT", escapeText(header.thermistor)});
    addLine(out, {"state", "ChargerStarted", recorder.chargeStarted() ? "1" : "0"});
    addLine(out, {"state", "PlotDivider", std::to_string(recorder.plotDivider())});
    addLine(out, {"state", "FrameCounter", std::to_string(recorder.frameCounter())});
    addLine(out, {"state", "VoltageCorrection", formatExact(recorder.voltageCorrection())});

    // Both loops below use this order, so the records of all series come before the first point.
    const std::pair<ChartId, std::string_view> charts[] = {{ChartId::Current, "Chart_I"},
                                                           {ChartId::Voltage, "Chart_V"}};
    for (const auto& [id, name] : charts) {
        const auto& series = recorder.chart(id).series;
        for (std::size_t i = 0; i < series.size(); ++i) {
            addLine(out, {"series", name, std::to_string(i), std::to_string(series[i].count()),
                          escapeText(series[i].title())});
        }
    }
    for (const auto& [id, name] : charts) {
        const auto& series = recorder.chart(id).series;
        for (std::size_t i = 0; i < series.size(); ++i) {
            for (int p = 0; p < series[i].count(); ++p) {
                const auto at = static_cast<std::size_t>(p);
                addLine(out, {"point", name, std::to_string(i), std::to_string(p),
                              formatExact(series[i].xs()[at]), formatExact(series[i].ys()[at])});
            }
        }
    }
    return out;
}

} // namespace brevant::replay

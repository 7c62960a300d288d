#pragma once
// One port of the headless recorder: the serial port with the window's two
// frame extractors, the charge recorder that checks each frame as the window
// does, and the charge log, which takes every frame as it is cut. What
// happens on the port goes to the event sink as one text per event.
//
// Everything runs on the thread of the event loop, one port after another;
// nothing a port meets (a device that cannot be opened, that goes away, a
// log that cannot be written) reaches the other ports.

#include "chargelog/charge_logger.h"
#include "charger/charge_parameters.h"
#include "record/frame_error_summary.h"
#include "seriallink/port_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brevant {
class ChargeRecorder;
class RecorderHeader;
class FrameExtraction;
class FrameExtractor;
class SerialPort;
struct LinkEvent;
} // namespace brevant

namespace brevant::mqtt {
class LabFeed;
} // namespace brevant::mqtt

namespace brevant::record {

// `problem`: the line tells a problem, or the end of one (a device back),
// and is printed also when the output is quiet.
using EventSink =
    std::function<void(bool problem, const std::string& portLabel, const std::string& text)>;

struct PortRecorderSetup {
    std::string label;  // the port's name in the output and the log names
    int portNumber = 1; // in the port table given
    std::filesystem::path traceDirectory;
    ChargeLogSetup log;
    // Where the port's status, charges and presence are published; none:
    // nowhere. It must outlive the recorder.
    mqtt::LabFeed* feed = nullptr;
};

class PortRecorder {
  public:
    // `ports` and `parameters` must outlive the recorder.
    PortRecorder(PortTable& ports, PortRecorderSetup setup, const ChargeParameters& parameters,
                 EventSink sink);
    ~PortRecorder();
    PortRecorder(const PortRecorder&) = delete;
    PortRecorder& operator=(const PortRecorder&) = delete;

    const std::string& label() const { return setup_.label; }

    // Opens the port; false, with the reason told, when it cannot be opened.
    bool open();
    // The port is open, or waits for its device to come back.
    bool recording() const;
    // Once a second: the log's flush and checkpoint, the count of frame
    // errors.
    void tick();
    // The end of the program: closes the port, ends a running charge
    // ("program exit") with its summary told, and waits for its files.
    void stop();

  private:
    void onCutFrame(bool startFrame, std::span<const std::uint8_t> frame);
    void onLinkEvent(const LinkEvent& event);
    void onPortError(std::exception_ptr error);
    void checkFrame(void (ChargeRecorder::*handler)(std::span<const std::uint8_t>),
                    std::span<const std::uint8_t> frame);
    void tellChargeEnd(ChargeStop stop);
    // To the feed: when the charger reports the end, and at the charge's end.
    void publishCharge(const ChargeSummary& summary, const std::optional<ChargeLogPaths>& log);
    void tellOnline(bool online);
    void tell(const std::string& text) const;
    void tellError(const std::string& text) const;

    PortTable& ports_;
    PortRecorderSetup setup_;
    EventSink sink_;
    FrameErrorSummary frameErrors_;
    std::unique_ptr<ChargeLogger> logger_;
    std::unique_ptr<RecorderHeader> header_;
    std::unique_ptr<ChargeRecorder> recorder_;
    std::unique_ptr<FrameExtraction> extraction_;
    std::unique_ptr<SerialPort> port_;
    const FrameExtractor* startExtractor_ = nullptr;
    std::string device_;
    bool opened_ = false;
};

} // namespace brevant::record

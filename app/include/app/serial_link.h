#pragma once
// The main window's serial link: the serial port with its two frame
// extractors, as the window uses them.

#include "gui/port_control.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace brevant {

class SerialLink : public PortControl {
  public:
    // Frames reach `onStatusFrame` / `onStartFrame` on the GUI thread, one at
    // a time; an exception leaving them goes to `report`. A device that goes
    // away and comes back is told to `linkEvents`. Frames are timed, and a
    // device gone away is looked for, on `time`.
    SerialLink(PortStore& portStore, DeviceFolders folders, std::filesystem::path traceDirectory,
               TimeSource& time, FrameHandler onStatusFrame, FrameHandler onStartFrame,
               ErrorReport report, LinkEventHandler linkEvents = {});
    ~SerialLink() override;

    std::vector<OfferedPort> offeredPorts() override;
    void close() override;
    void setPortNumber(int number) override;
    void open() override;
    void disableStatusExtractor() override;

    // Every StatusFrame and StartFrame as it is cut, before its handler.
    using CutFrame = std::function<void(bool startFrame, std::span<const std::uint8_t> frame)>;
    void observeCutFrames(CutFrame observer);
    // Told when Start closes the line and opens one: the port's label and
    // device.
    void setLineObserver(std::function<void()> closed,
                         std::function<void(int number, const std::string& device)> opened);

    PortTable& ports() { return ports_; }
    SerialPort& port() { return *port_; }

    // For the frame handler that runs now: how long ago its frame was cut
    // (it waited behind a box), 0 when it is handed over as it is cut.
    std::int64_t handedFrameAgeMs() const;

  private:
    TimeSource& time_;
    PortTable ports_;
    FrameExtraction extraction_;
    FrameExtractor* statusExtractor_ = nullptr;
    FrameExtractor* startExtractor_ = nullptr;
    std::unique_ptr<SerialPort> port_;
    std::function<void()> lineClosed_;
    std::function<void(int, const std::string&)> lineOpened_;
};

} // namespace brevant

#pragma once
// The main window's serial link: the port ApdComPort1 with its two frame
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
    using FrameHandler = PacketHandler;

    // Frames reach `onStatusFrame` / `onStartFrame` on the GUI thread, one at
    // a time; an exception leaving them goes to `report`.
    SerialLink(PortStore& portStore, DeviceFolders folders, std::filesystem::path traceDirectory,
               FrameHandler onStatusFrame, FrameHandler onStartFrame, ErrorReport report);
    ~SerialLink() override;

    bool probe(int number) override;
    QString deviceOf(int number) const override;
    void close() override;
    void setComNumber(int number) override;
    void open() override;
    void disableStatusExtractor() override;

    PortTable& ports() { return ports_; }
    SerialPort& ApdComPort1() { return *port_; }

private:
    PortTable ports_;
    FrameExtraction extraction_;
    DataPacket* ApdDataPacket1_ = nullptr;
    DataPacket* ApdDataPacket2_ = nullptr;
    std::unique_ptr<SerialPort> port_;
};

} // namespace brevant

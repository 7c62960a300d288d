#pragma once
// The main window's serial link: the board's pipeline behind the window's
// port controls.

#include "gui/port_control.h"
#include "pipeline/board_pipeline.h"
#include "seriallink/port_table.h"

#include <memory>

namespace brevant {

class SerialLink : public PortControl {
  public:
    SerialLink(PortStore& portStore, DeviceFolders folders);
    ~SerialLink() override;

    // The board's pipeline, made once the parameters it reads are loaded
    // (before the event loop, so before Start can open the port).
    BoardPipeline& startPipeline(BoardSetup setup, const ChargeParameters& parameters);

    std::vector<OfferedPort> offeredPorts() override;
    void close() override;
    void setPortNumber(int number) override;
    void open() override;
    void disableStatusExtractor() override;

    PortTable& ports() { return ports_; }
    BoardPipeline& pipeline() { return *pipeline_; }
    SerialPort& port() { return pipeline_->port(); }

  private:
    PortTable ports_;
    std::unique_ptr<BoardPipeline> pipeline_;
};

} // namespace brevant

#pragma once
// One board's whole pipeline: the serial port it is connected to, the frame
// path behind it (extraction, decode, charge log, charge recorder) and the
// log's second. The window runs one, brevant-record one per port. What
// happens is told to the observers (board_observer.h); what a program shows
// of it is theirs to decide.
//
// The line's gaps are the pipeline's: a close (Start) and a device that went
// away leave a gap in the running charge, across which nothing is
// integrated; the charge itself ends only at the next StartFrame or at
// finish().

#include "charger/charge_parameters.h"
#include "pipeline/board_observer.h"
#include "pipeline/frame_path.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"

#include <filesystem>
#include <memory>
#include <string>

namespace brevant {

struct BoardSetup {
    // The port's name in the logs' names and the feed; empty: the port
    // number's ("COM3").
    std::string label;
    int portNumber = 1;                   // in the port table given
    std::filesystem::path traceDirectory; // empty: the current directory
    FramePathSetup path;                  // its time is the port's too
    // A handler's failure holds the frames until releaseFrames() (the
    // window's box); otherwise it is told and the next frame goes on.
    bool holdFramesOnFailure = false;
};

class BoardPipeline {
  public:
    // `ports` and `parameters` must outlive the pipeline.
    BoardPipeline(PortTable& ports, BoardSetup setup, const ChargeParameters& parameters);
    // A charge still running ends ("program exit"), told to the observers
    // still registered.
    ~BoardPipeline();
    BoardPipeline(const BoardPipeline&) = delete;
    BoardPipeline& operator=(const BoardPipeline&) = delete;

    void addObserver(BoardObserver& observer) { path_.addObserver(observer); }
    void removeObserver(BoardObserver& observer) { path_.removeObserver(observer); }

    int portNumber() const { return port_->portNumber(); }
    void setPortNumber(int number) { port_->setPortNumber(number); }
    // The label of the port in use now.
    std::string label() const;

    // Opens the port; raises as SerialPort::open(), and then nothing is
    // told. Told as lineOpened, with the device's path.
    void open();
    // Closes the line, a gap in the running charge; told as lineClosed when
    // it was open or waiting. A trace that cannot be written raises
    // EFileError and leaves the port as it was.
    void close();
    // The program's end: closes the port (a trace that cannot be written is
    // told as a port failure, and the port closes without it), ends the
    // running charge ("program exit"), waits for its files and tells, from
    // the log's last second, what became of them.
    void finish();
    // The port is open, or waits for its device to come back.
    bool recording() const { return port_->isOpen() || port_->waiting(); }
    // Frames held since a failure go on (holdFramesOnFailure).
    void releaseFrames() { port_->releaseFrames(); }
    void parametersChanged() { path_.parametersChanged(); }

    SerialPort& port() { return *port_; }
    const SerialPort& port() const { return *port_; }
    FramePath& path() { return path_; }
    ChargeLogger& logger() { return path_.logger(); }
    const ChargeLogger& logger() const { return path_.logger(); }
    ChargeRecorder& recorder() { return path_.recorder(); }
    PortTable& ports() { return ports_; }

  private:
    void onLinkEvent(const LinkEvent& event);
    void onPortError(std::exception_ptr error);
    void secondPassed();

    PortTable& ports_;
    std::string label_;
    FramePath path_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Timer> second_;
    bool opened_ = false; // since the last close: a port that closed itself leaves a gap
};

} // namespace brevant

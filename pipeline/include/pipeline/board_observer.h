#pragma once
// What one board's pipeline tells those who present it: the window, the
// desktop, the status line, the lab's feed, a recorder's event lines. Each
// observer takes what it needs and leaves the rest to the defaults, which do
// nothing. Everything is told on the pipeline's thread, in the order it
// happened; an observer must not throw.

#include "chargelog/log_naming.h"
#include "chargelog/sidecar.h"
#include "charger/charge_row.h"
#include "charger/decoded_status_frame.h"
#include "charger/header_readout.h"
#include "seriallink/serial_port.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace brevant {

class BoardObserver {
  public:
    virtual ~BoardObserver() = default;

    // The line opened on `device` (a path; empty when unknown), the port's
    // label naming its logs; and closed by the user or the program.
    virtual void lineOpened(const std::string& portLabel, const std::string& device) {
        (void)portLabel;
        (void)device;
    }
    virtual void lineClosed() {}
    // The device went away, stays away, came back; a stale lock in the way.
    virtual void linkEvent(const LinkEvent& event) { (void)event; }
    // An error of the port off the caller's stack (a device that does not
    // come back by itself went away, a trace that cannot be written).
    virtual void portFailed(std::exception_ptr error) { (void)error; }

    // A StartFrame began a charge: its first sidecar (who the charge is, the
    // parameters), and its files when it is logged.
    virtual void chargeStarted(const ChargeSidecar& sidecar,
                               const std::optional<ChargeLogPaths>& log) {
        (void)sidecar;
        (void)log;
    }
    // The charger reported the end of the running charge: the sidecar with
    // its summary, not final, has been handed to the disk.
    virtual void chargeReportedEnd(const ChargeSidecar& sidecar,
                                   const std::optional<ChargeLogPaths>& log) {
        (void)sidecar;
        (void)log;
    }
    // A charge ended (a new StartFrame, the program's end): its final
    // sidecar has been handed to the disk.
    virtual void chargeEnded(const ChargeSidecar& sidecar,
                             const std::optional<ChargeLogPaths>& log) {
        (void)sidecar;
        (void)log;
    }

    // A problem of the charge log, told once and without stopping anything
    // (a folder that cannot be written, a write that failed).
    virtual void logProblem(const std::string& message) { (void)message; }

    // Every StatusFrame the moment it is cut, decoded, and the row the log
    // took of it (its times and totals filled in); none outside a charge.
    virtual void statusFrameCut(const DecodedStatusFrame& frame, const ChargeRow* logged) {
        (void)frame;
        (void)logged;
    }
    // A frame's handler failed (the recorder's steps); an error box may
    // hold the frames behind it (BoardPipeline::holdFramesOnFailure).
    virtual void frameFailed(std::exception_ptr error) { (void)error; }
    // The oldest frames waiting behind a box were dropped from the charts
    // (the log has them).
    virtual void framesLeftOut(std::uint64_t count) { (void)count; }

    // The recorder's header: after every recorded StatusFrame; the warning
    // goes at a charge's start.
    virtual void readoutChanged(const HeaderReadout& latest) { (void)latest; }
    virtual void warningHidden() {}

    // Once a second, after the log's own second.
    virtual void secondPassed() {}
};

} // namespace brevant

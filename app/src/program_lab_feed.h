#pragma once
// The window's part in a lab's feed: when the settings name a broker (key
// Mqtt), the charge on the window's port is published as brevant-record
// publishes its ports — status, summaries, online flags. A broker that
// cannot be reached is said once as a warning; the window goes on as
// without one.

#include "chargelog/charge_logger.h"
#include "common/time_source.h"
#include "pipeline/board_observer.h"
#include "seriallink/serial_port.h"

#include <filesystem>
#include <memory>
#include <string>

namespace brevant {

namespace mqtt {
class LabFeed;
class LabLink;
} // namespace mqtt

class ProgramLabFeed : public BoardObserver {
  public:
    // Nothing is published when the settings name no broker; a broker they
    // name wrongly is said once as a warning.
    // A charge's end is told at `time`'s wall clock, the one the log has.
    ProgramLabFeed(const std::filesystem::path& settingsFile, const TimeSource& time);
    // Says goodbye to the broker: the recorder's and the port's online flags
    // go false, after what still waits (a second at most).
    ~ProgramLabFeed();
    ProgramLabFeed(const ProgramLabFeed&) = delete;
    ProgramLabFeed& operator=(const ProgramLabFeed&) = delete;

    bool publishing() const { return feed_ != nullptr; }

    void lineOpened(const std::string& portLabel, const std::string& device) override;
    void lineClosed() override;
    void linkEvent(const LinkEvent& event) override;
    void statusFrameCut(const DecodedStatusFrame& frame, const ChargeRow* logged) override;
    // A charge's summary as its sidecar got it: when the charger reported
    // the end, and at the charge's end.
    void chargeReportedEnd(const ChargeSidecar& sidecar,
                           const std::optional<ChargeLogPaths>& log) override {
        chargeSummedUp(sidecar, log);
    }
    void chargeEnded(const ChargeSidecar& sidecar,
                     const std::optional<ChargeLogPaths>& log) override {
        chargeSummedUp(sidecar, log);
    }

  private:
    void chargeSummedUp(const ChargeSidecar& sidecar, const std::optional<ChargeLogPaths>& log);

    const TimeSource& time_;

    std::string portLabel_; // of the open line; empty while closed
    std::unique_ptr<mqtt::LabLink> link_;
    mqtt::LabFeed* feed_ = nullptr; // the link's, while there is one
};

} // namespace brevant

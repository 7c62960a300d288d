/*
 * Publishes the open line's online flag, its logged rows and its charge summaries over one broker
 * link. The constructor settles for the object's whole life whether there is a feed; without one,
 * each observer call returns at its first check. The label kept by lineOpened is what flags and
 * rows are published under, so both are held back while it is empty. Summaries carry the sidecar's
 * own label and need no open line.
 */
#include "program_lab_feed.h"

#include "mqtt/lab_link.h"
#include "store/mqtt_settings.h"

#include <QtGlobal>
#include <chrono>

namespace brevant {
namespace {

// Closing the window waits this long at most for the broker to take the last
// summary and the goodbye; the summary is in the log in any case.
constexpr std::chrono::seconds kBrokerPatience{1};

} // namespace

ProgramLabFeed::ProgramLabFeed(const std::filesystem::path& settingsFile, const TimeSource& time)
    : time_(time) {
    const MqttSettings settings = readMqttSettings(settingsFile);
    if (settings.url.empty()) {
        return;
    }
    std::string error;
    const auto broker =
        mqtt::brokerAddress(settings.url, settings.passwordFile.value_or(""), error);
    if (!broker) {
        qWarning("Brevant: nothing is published: %s", error.c_str());
        return;
    }
    // The callback captures nothing, so it touches no member from the other thread.
    link_ = std::make_unique<mqtt::LabLink>(*broker, "brevant",
                                            [](bool problem, const std::string& text) {
                                                // From the network thread; said once per loss by
                                                // the publisher.
                                                if (problem) {
                                                    qWarning("Brevant: %s", text.c_str());
                                                }
                                            });
    feed_ = &link_->feed();
}

ProgramLabFeed::~ProgramLabFeed() {
    if (!link_) {
        return;
    }
    // The port's flag must be handed over before finish, which grants the last wait. After an
    // earlier lineClosed this call does nothing.
    lineClosed();
    link_->finish(kBrokerPatience);
}

void ProgramLabFeed::lineOpened(const std::string& portLabel, const std::string&) {
    if (!feed_) {
        return;
    }
    // When the port changes without a lineClosed between, the old label would stay online. From A
    // to B, A is told false first, then B true.
    if (!portLabel_.empty() && portLabel_ != portLabel) {
        feed_->portOnline(portLabel_, false);
    }
    portLabel_ = portLabel;
    feed_->portOnline(portLabel_, true);
}

void ProgramLabFeed::lineClosed() {
    if (!feed_ || portLabel_.empty()) {
        return;
    }
    feed_->portOnline(portLabel_, false);
    portLabel_.clear();
}

void ProgramLabFeed::linkEvent(const LinkEvent& event) {
    if (!feed_ || portLabel_.empty()) {
        return;
    }
    // The label is kept while the link waits, so that Back can raise the same port's flag again.
    if (event.kind == LinkEvent::Kind::Waiting) {
        feed_->portOnline(portLabel_, false);
    } else if (event.kind == LinkEvent::Kind::Back) {
        feed_->portOnline(portLabel_, true);
    }
}

void ProgramLabFeed::statusFrameCut(const DecodedStatusFrame&, const ChargeRow* logged) {
    if (!feed_ || portLabel_.empty() || logged == nullptr) {
        return;
    }
    feed_->rowLogged(portLabel_, *logged);
}

void ProgramLabFeed::chargeSummedUp(const ChargeSidecar& sidecar,
                                    const std::optional<ChargeLogPaths>& log) {
    if (!feed_ || !sidecar.summary) {
        return;
    }
    mqtt::EndedCharge charge;
    charge.port = sidecar.portLabel;
    charge.device = sidecar.devicePath;
    charge.logFile = log ? log->csv.filename().string() : std::string();
    // Milliseconds become seconds with their fraction kept: 1500 gives 1.5.
    charge.endUnixTime = static_cast<double>(time_.unixMs()) / 1000.0;
    charge.summary = *sidecar.summary;
    feed_->chargeEnded(charge);
}

} // namespace brevant

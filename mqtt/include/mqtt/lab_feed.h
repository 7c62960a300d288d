#pragma once
// What a recorder tells a lab's broker, under brevant/<host>/…:
//   <port>/status  JSON, QoS 0, at most once a second per port: the latest
//                  row as logged;
//   <port>/charge  JSON, QoS 1, retained: a charge's summary when the charger
//                  reports its end (completed, or an error), and again,
//                  final, at the charge's end; the summary exactly as the
//                  log's sidecar holds it;
//   <port>/online  retained true/false: the port is recording or not;
//   online         retained true while the recorder runs, false at its clean
//                  end, and the connection's last will false for when it
//                  dies.
// A name that would break the topic's levels ('/', '+', '#', control
// characters) has those characters replaced by '_'.

#include "charger/charge_row.h"
#include "charger/charge_summary.h"
#include "mqtt/broker_address.h"
#include "mqtt/feed_publisher.h"
#include "mqtt/mqtt_outbox.h"
#include "mqtt/mqtt_publisher.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brevant::mqtt {

// The machine's host name, "localhost" when it has none.
std::string machineHostName();

// A connection of `program` on `host` to `broker`: a client id of its own
// process, the recorder's online flag as its greeting and, false, as its will.
MqttConnectionSetup labConnection(const BrokerAddress& broker, const std::string& host,
                                  const std::string& program);

std::string topicLevel(const std::string& name);

MqttMessage recorderOnlineMessage(const std::string& host, bool online);
MqttMessage portOnlineMessage(const std::string& host, const std::string& port, bool online);
MqttMessage statusMessage(const std::string& host, const std::string& port, const ChargeRow& row);

struct EndedCharge {
    std::string port;
    std::string device;
    std::string logFile;    // the CSV's name; empty when the charge was not logged
    double endUnixTime = 0; // of the charger's report, for a summary not final
    ChargeSummary summary;
    std::optional<std::string> cellId; // none: no cell named
    // The figures outside the fences of the cell's earlier charges, as the
    // logbook names them ("capacity_mAh"); empty when none are, or the
    // charge was not compared.
    std::vector<std::string> outliers;
};
MqttMessage chargeMessage(const std::string& host, const EndedCharge& charge);

// "2026-12-17T21:47:58.123Z"
std::string isoUtcTime(double unixSeconds);

// The feed of one recorder (one broker connection, any number of ports).
class LabFeed {
  public:
    using MonotonicMs = std::function<std::int64_t()>;

    // `publisher` must outlive the feed.
    LabFeed(FeedPublisher& publisher, std::string host, MonotonicMs clock);

    const std::string& host() const { return host_; }

    void portOnline(const std::string& port, bool online);
    // Every row as it is logged; sent when the port's last status is a
    // second old.
    void rowLogged(const std::string& port, const ChargeRow& row);
    void chargeEnded(const EndedCharge& charge);

  private:
    FeedPublisher& publisher_;
    std::string host_;
    MonotonicMs clock_;
    std::map<std::string, std::int64_t> lastStatusMs_;
};

} // namespace brevant::mqtt

#include "mqtt/lab_feed.h"

#include "chargelog/sidecar.h"
#include "charger/charger_status.h"

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace brevant::mqtt {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kStatusEveryMs = 1000;

std::string topic(const std::string& host, const std::string& port, const char* leaf) {
    return "brevant/" + topicLevel(host) + "/" + topicLevel(port) + "/" + leaf;
}

Json optionalNumber(const std::optional<double>& value) {
    // JSON has no infinity or NaN: such a value is as good as none.
    return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

template <typename Int> Json optionalInteger(const std::optional<Int>& value) {
    return value ? Json(*value) : Json(nullptr);
}

template <typename Text> Json optionalText(const std::optional<std::int32_t>& code, Text text) {
    return code ? Json(text(*code)) : Json(nullptr);
}

std::string dump(const Json& json) {
    // A device path can be any bytes: the replacement character, not a throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string machineHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

MqttConnectionSetup labConnection(const BrokerAddress& broker, const std::string& host,
                                  const std::string& program) {
    MqttConnectionSetup connection;
    connection.broker = broker;
    connection.clientId = program + "-" + host + "-" + std::to_string(::getpid());
    connection.will = recorderOnlineMessage(host, false);
    connection.greeting = recorderOnlineMessage(host, true);
    return connection;
}

std::string topicLevel(const std::string& name) {
    if (name.empty()) {
        return "_";
    }
    std::string level = name;
    for (char& c : level) {
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '_';
        }
    }
    return level;
}

std::string isoUtcTime(double unixSeconds) {
    if (!std::isfinite(unixSeconds)) {
        unixSeconds = 0;
    }
    const auto wholeMs = static_cast<std::int64_t>(std::floor(unixSeconds * 1000.0));
    const std::time_t seconds = static_cast<std::time_t>(wholeMs / 1000 - (wholeMs % 1000 < 0));
    const int ms = static_cast<int>(((wholeMs % 1000) + 1000) % 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64]; // room for any year an int holds
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

MqttMessage recorderOnlineMessage(const std::string& host, bool online) {
    return {"brevant/" + topicLevel(host) + "/online", online ? "true" : "false", 1, true};
}

MqttMessage portOnlineMessage(const std::string& host, const std::string& port, bool online) {
    return {topic(host, port, "online"), online ? "true" : "false", 1, true};
}

MqttMessage statusMessage(const std::string& host, const std::string& port, const ChargeRow& row) {
    const Json json = {
        {"time", isoUtcTime(row.unixTime)},
        {"port", port},
        {"testTime", optionalNumber(row.testTime)},
        {"state", optionalInteger(row.state)},
        {"stateText", optionalText(row.state, &chargerStateText)},
        {"error", optionalInteger(row.errorCode)},
        {"errorText", optionalText(row.errorCode, &chargerErrorText)},
        {"current", optionalNumber(row.current)},
        {"voltage", optionalNumber(row.voltage)},
        {"thermistorVoltage", optionalNumber(row.thermistorVoltage)},
        {"capacityAh", optionalNumber(row.chargingCapacity)},
        {"energyWh", optionalNumber(row.chargingEnergy)},
    };
    return {topic(host, port, "status"), dump(json), 0, false};
}

MqttMessage chargeMessage(const std::string& host, const EndedCharge& charge) {
    const Json json = {
        {"time", isoUtcTime(charge.endUnixTime)},
        {"port", charge.port},
        {"device", charge.device},
        {"log", charge.logFile.empty() ? Json(nullptr) : Json(charge.logFile)},
        {"summary", Json::parse(chargeSummaryJson(charge.summary))},
        {"cell", charge.cellId ? Json(*charge.cellId) : Json(nullptr)},
        {"outliers", charge.outliers},
    };
    return {topic(host, charge.port, "charge"), dump(json), 1, true};
}

LabFeed::LabFeed(FeedPublisher& publisher, std::string host, MonotonicMs clock)
    : publisher_(publisher), host_(std::move(host)), clock_(std::move(clock)) {}

void LabFeed::portOnline(const std::string& port, bool online) {
    publisher_.publishKept(portOnlineMessage(host_, port, online));
}

void LabFeed::rowLogged(const std::string& port, const ChargeRow& row) {
    const std::int64_t now = clock_();
    const auto [it, first] = lastStatusMs_.try_emplace(port, now);
    if (!first && now - it->second < kStatusEveryMs) {
        return;
    }
    it->second = now;
    publisher_.publishStatus(statusMessage(host_, port, row));
}

void LabFeed::chargeEnded(const EndedCharge& charge) {
    publisher_.publishKept(chargeMessage(host_, charge));
}

} // namespace brevant::mqtt

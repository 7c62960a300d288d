#include "mqtt/mqtt_publisher.h"

#include "broker_packet_check.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace brevant::mqtt {
namespace {

using Clock = std::chrono::steady_clock;

// How long the network thread waits for the socket at most: the longest a
// message handed over waits before it is sent, and the longest before the
// thread sees a finish.
constexpr int kLoopMilliseconds = 100;

// Nothing legitimate a broker sends a publisher is larger than a few
// hundred bytes; asked for in CONNECT, and held to on plain connections.
constexpr std::size_t kMaximumPacketSize = 64 * 1024;

// "10 s", "250 ms": a wait as a report states it.
std::string durationText(std::chrono::milliseconds wait) {
    const auto ms = wait.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// MQTT 5 CONNECT properties are taken only by the blocking connect, and a
// blocking connect to a host that drops packets would hold the network
// thread, and a finish, for minutes. The library keeps the properties it
// was given before it checks the host, and the asynchronous connect sends
// the ones it keeps: a call without a host stores them and connects nothing.
int keepConnectProperties(mosquitto* client, int keepAlive) {
    mosquitto_property* properties = nullptr;
    int rc = mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                          static_cast<std::uint32_t>(kMaximumPacketSize));
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_connect_bind_v5(client, nullptr, 0, keepAlive, nullptr, properties);
        // The missing host is the expected refusal.
        rc = rc == MOSQ_ERR_INVAL ? MOSQ_ERR_SUCCESS : rc;
    }
    mosquitto_property_free_all(&properties);
    return rc;
}

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
};

void useLibrary() {
    // Once per process, never cleaned up: another publisher may start later.
    static const LibraryUse use;
}

} // namespace

struct MqttPublisher::Connection {
    MqttPublisher* owner = nullptr;
    mosquitto* client = nullptr;
    bool sessionUp = false; // the broker's CONNACK accepted us
    // Why the connection is given up: the broker's refusal, or what it did.
    std::string failure;
    std::map<int, MqttMessage> unacknowledged; // by message id, in sending order
    // A plain connection: every packet the broker sends is looked at on the
    // socket before the library takes it.
    bool packetsChecked = false;
    Clock::time_point startedAt;
    // Since when the front packet is waited for to be complete.
    std::optional<Clock::time_point> partialSince;

    ~Connection() {
        if (client) {
            mosquitto_destroy(client);
        }
    }
};

MqttPublisher::MqttPublisher(MqttConnectionSetup setup, MqttReport report)
    : setup_(std::move(setup)), report_(std::move(report)),
      outbox_(setup_.statusCapacity, setup_.keptCapacity) {
    useLibrary();
    thread_ = std::thread([this] { run(); });
}

MqttPublisher::~MqttPublisher() {
    quit_ = true;
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MqttPublisher::publishStatus(MqttMessage message) {
    outbox_.pushStatus(std::move(message));
}

void MqttPublisher::publishKept(MqttMessage message) {
    outbox_.pushKept(std::move(message));
}

bool MqttPublisher::finish(MqttMessage farewell, std::chrono::milliseconds patience) {
    if (!thread_.joinable()) {
        return allAcknowledged_;
    }
    outbox_.pushKept(std::move(farewell));
    {
        const std::lock_guard lock(wakeMutex_);
        finishBy_ = Clock::now() + patience;
        finishing_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return allAcknowledged_;
}

std::vector<MqttMessage> MqttPublisher::takeUnsent() {
    if (thread_.joinable()) {
        throw std::logic_error("the network thread still sends from the outbox");
    }
    std::vector<MqttMessage> unsent;
    while (auto message = outbox_.take()) {
        unsent.push_back(std::move(*message));
    }
    return unsent;
}

bool MqttPublisher::giveUp() const {
    if (quit_) {
        return true;
    }
    if (!finishing_) {
        return false;
    }
    Clock::time_point by;
    {
        const std::lock_guard lock(wakeMutex_);
        by = finishBy_;
    }
    return Clock::now() >= by;
}

void MqttPublisher::waitBeforeRetry(Clock::time_point until) {
    std::unique_lock lock(wakeMutex_);
    // A finish cuts the wait short once, to try at once; from then on the
    // retries keep their pace until the finish's deadline.
    const bool finishingAlready = finishing_;
    if (finishingAlready) {
        until = std::min(until, finishBy_);
    }
    wake_.wait_until(lock, until,
                     [&] { return quit_.load() || (finishing_.load() && !finishingAlready); });
}

bool MqttPublisher::connect(Connection& connection) {
    connection.owner = this;
    connection.client = mosquitto_new(setup_.clientId.c_str(), true, &connection);
    if (!connection.client) {
        report_(true, "MQTT: cannot make a client: out of memory");
        return false;
    }
    mosquitto* client = connection.client;
    mosquitto_threaded_set(client, true);
    const BrokerAddress& broker = setup_.broker;
    // MQTT 5 where every packet is looked at before the library takes it:
    // there the broker is asked for small packets and held to it. Over TLS
    // nothing can be looked at, and MQTT 3.1.1 has no properties, whose
    // unknown kinds stop libmosquitto 2.0 with the whole process.
    connection.packetsChecked = !broker.tls;
    if (connection.packetsChecked) {
        mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    }
    if (!broker.user.empty()) {
        mosquitto_username_pw_set(client, broker.user.c_str(),
                                  broker.password ? broker.password->c_str() : nullptr);
    }
    if (broker.tls) {
        // The system's certificate authorities; the host name is checked.
        mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    }
    const MqttMessage& will = setup_.will;
    mosquitto_will_set(client, will.topic.c_str(), static_cast<int>(will.payload.size()),
                       will.payload.data(), will.qos, will.retain);
    mosquitto_connect_callback_set(client, [](mosquitto*, void* data, int code) {
        auto& c = *static_cast<Connection*>(data);
        if (code == 0) {
            c.sessionUp = true;
            c.owner->connected_ = true;
        } else {
            // MQTT 5's reason codes on a checked connection, 3.1.1's return
            // codes on the other.
            c.failure =
                c.packetsChecked ? mosquitto_reason_string(code) : mosquitto_connack_string(code);
        }
    });
    mosquitto_disconnect_callback_set(client, [](mosquitto*, void* data, int) {
        static_cast<Connection*>(data)->owner->connected_ = false;
    });
    mosquitto_publish_callback_set(client, [](mosquitto*, void* data, int mid) {
        static_cast<Connection*>(data)->unacknowledged.erase(mid);
    });
    // The name lookup happens here, on this thread; the TCP connection is
    // completed by the loop.
    const int keepAlive = static_cast<int>(setup_.keepAlive.count());
    int rc =
        connection.packetsChecked ? keepConnectProperties(client, keepAlive) : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_connect_async(client, broker.host.c_str(), broker.port, keepAlive);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        connection.failure = rc == MOSQ_ERR_ERRNO ? systemErrorText(errno) : mosquitto_strerror(rc);
        return false;
    }
    connection.startedAt = Clock::now();
    return true;
}

int MqttPublisher::serviceNetwork(Connection& connection) {
    mosquitto* client = connection.client;
    if (!connection.packetsChecked) {
        return mosquitto_loop(client, kLoopMilliseconds, 1);
    }
    const int socket = mosquitto_socket(client);
    if (socket < 0) {
        return MOSQ_ERR_NO_CONN;
    }
    pollfd wait{socket, static_cast<short>(POLLIN | (mosquitto_want_write(client) ? POLLOUT : 0)),
                0};
    if (::poll(&wait, 1, kLoopMilliseconds) < 0 && errno != EINTR) {
        return MOSQ_ERR_ERRNO;
    }
    if ((wait.revents & POLLOUT) != 0) {
        if (const int rc = mosquitto_loop_write(client, 1); rc != MOSQ_ERR_SUCCESS) {
            return rc;
        }
    }
    if ((wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const NextPacket next = peekNextPacket(socket, kMaximumPacketSize);
        // Woken only once the packet can be complete, not for each byte of it.
        const int lowWater =
            next.state == NextPacket::State::Partial ? static_cast<int>(next.bytesNeeded) : 1;
        ::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
        switch (next.state) {
        case NextPacket::State::Refused:
            connection.failure = next.refusal;
            return MOSQ_ERR_PROTOCOL;
        case NextPacket::State::Empty:
            break;
        case NextPacket::State::Partial:
            if (!connection.partialSince) {
                connection.partialSince = Clock::now();
            }
            break;
        case NextPacket::State::Ready:
        case NextPacket::State::Other:
            connection.partialSince.reset();
            if (const int rc = mosquitto_loop_read(client, 1); rc != MOSQ_ERR_SUCCESS) {
                return rc;
            }
            break;
        }
    }
    return mosquitto_loop_misc(client);
}

void MqttPublisher::checkAnswers(Connection& connection) const {
    const auto now = Clock::now();
    const std::string wait = durationText(setup_.answerTimeout);
    if (!connection.sessionUp && now - connection.startedAt >= setup_.answerTimeout) {
        connection.failure = "no answer from the broker in " + wait;
    } else if (connection.partialSince && now - *connection.partialSince >= setup_.answerTimeout) {
        connection.failure = "the broker sent part of a packet and nothing more in " + wait;
    }
}

void MqttPublisher::sendWaiting(Connection& connection) {
    while (auto message = outbox_.take()) {
        if (connection.packetsChecked && message->qos > 0 && !connection.unacknowledged.empty()) {
            // One in flight at a time, so that the library reads one packet
            // per call (see broker_packet_check.h).
            outbox_.giveBack(std::move(*message));
            return;
        }
        int mid = 0;
        const int rc = mosquitto_publish(connection.client, &mid, message->topic.c_str(),
                                         static_cast<int>(message->payload.size()),
                                         message->payload.data(), message->qos, message->retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (message->qos > 0) {
                outbox_.giveBack(std::move(*message));
            }
            return;
        }
        if (message->qos > 0) {
            connection.unacknowledged.emplace(mid, std::move(*message));
        }
    }
}

void MqttPublisher::dropConnection(std::unique_ptr<Connection>& connection) {
    connected_ = false;
    // Back to the front, in the order they were sent.
    for (auto it = connection->unacknowledged.rbegin(); it != connection->unacknowledged.rend();
         ++it) {
        outbox_.giveBack(std::move(it->second));
    }
    connection.reset();
}

void MqttPublisher::run() {
    const std::string where = setup_.broker.host + ":" + std::to_string(setup_.broker.port);
    std::chrono::milliseconds retry = setup_.firstRetry;
    bool wasUp = false;
    bool toldDown = false;
    std::unique_ptr<Connection> connection;
    while (!giveUp()) {
        if (!connection) {
            connection = std::make_unique<Connection>();
            if (!connect(*connection)) {
                if (!toldDown) {
                    report_(true, "MQTT: cannot reach the broker " + where + ": " +
                                      connection->failure + "; trying again");
                    toldDown = true;
                }
                dropConnection(connection);
                waitBeforeRetry(Clock::now() + retry);
                retry = std::min(retry * 2, setup_.longestRetry);
                continue;
            }
        }
        const bool upBefore = connection->sessionUp;
        const int rc = serviceNetwork(*connection);
        if (connection->sessionUp && !upBefore) {
            report_(false, "MQTT: connected to " + where);
            wasUp = true;
            toldDown = false;
            retry = setup_.firstRetry;
            if (setup_.greeting) {
                // Ahead of everything waiting: the recorder is online before
                // any of its ports says so.
                outbox_.giveBack(*setup_.greeting);
            }
        }
        if (rc == MOSQ_ERR_SUCCESS && connection->failure.empty()) {
            checkAnswers(*connection);
        }
        if (rc != MOSQ_ERR_SUCCESS || !connection->failure.empty()) {
            std::string why =
                !connection->failure.empty() ? connection->failure
                : rc == MOSQ_ERR_ERRNO       ? systemErrorText(errno)
                : rc == MOSQ_ERR_KEEPALIVE
                    // The library gives up at one and a half times the keep-alive.
                    ? "no answer from the broker in " + durationText(setup_.keepAlive * 3 / 2)
                    : mosquitto_strerror(rc);
            if (!toldDown) {
                report_(true, (wasUp && connection->sessionUp ? "MQTT: lost the broker "
                                                              : "MQTT: cannot reach the broker ") +
                                  where + ": " + why + "; trying again");
                toldDown = true;
            }
            dropConnection(connection);
            waitBeforeRetry(Clock::now() + retry);
            retry = std::min(retry * 2, setup_.longestRetry);
            continue;
        }
        if (connection->sessionUp) {
            sendWaiting(*connection);
            if (finishing_ && outbox_.empty() && connection->unacknowledged.empty()) {
                allAcknowledged_ = true;
                mosquitto_disconnect(connection->client);
                // Lets the DISCONNECT out before the socket closes.
                for (int i = 0; i < 10 && serviceNetwork(*connection) == MOSQ_ERR_SUCCESS; ++i) {
                }
                break;
            }
        }
    }
    connected_ = false;
    if (connection) {
        // Given up with messages in flight: their copies stay in the box.
        dropConnection(connection);
    }
}

} // namespace brevant::mqtt

#pragma once
// A real Mosquitto broker on a free loopback port, in a process of its own,
// that a test can stop and start again on the same port; and a subscriber
// that keeps every message it receives.

#include "testing/child_process.h"
#include "testing/event_loop.h"
#include "testing/temp_folder.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace brevant::testing {

// A loopback port nobody listens on at this moment.
inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        address.sin_port = 0;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class MosquittoBroker {
  public:
    explicit MosquittoBroker(const std::filesystem::path& folder)
        : folder_(folder), port_(freeLoopbackPort()) {
        // As root, Mosquitto would switch to a user of its own unless told
        // to stay who it is.
        const passwd* me = ::getpwuid(::getuid());
        std::ofstream(folder_ / "mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                                  << "allow_anonymous true\n"
                                                  << "persistence false\n"
                                                  << "log_dest stderr\n"
                                                  << "user " << (me ? me->pw_name : "root") << "\n";
        start();
    }

    void start() {
        process_ = std::make_unique<ChildProcess>(
            "/usr/sbin/mosquitto",
            std::vector<std::string>{"-c", (folder_ / "mosquitto.conf").string()},
            folder_ / "mosquitto.out", folder_ / "mosquitto.err");
        EXPECT_TRUE(waitFor([&] { return acceptsConnections(port_); }))
            << readFile(folder_ / "mosquitto.err");
    }

    void stop() {
        process_->stop(SIGTERM);
        process_.reset();
    }

    int port() const { return port_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

  private:
    std::filesystem::path folder_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

// Subscribes to brevant/# and keeps what comes, retained messages first.
class FeedSubscriber {
  public:
    explicit FeedSubscriber(int port) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, "brevant/#", 1);
            }
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<FeedSubscriber*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto& s = *static_cast<FeedSubscriber*>(self);
                const std::lock_guard lock(s.mutex_);
                s.messages_.push_back({m->topic,
                                       std::string(static_cast<const char*>(m->payload),
                                                   static_cast<std::size_t>(m->payloadlen)),
                                       m->retain});
            });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
        EXPECT_TRUE(waitFor([&] { return subscribed_.load(); }));
    }
    ~FeedSubscriber() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    FeedSubscriber(const FeedSubscriber&) = delete;
    FeedSubscriber& operator=(const FeedSubscriber&) = delete;

    // A retained message of the test's own: once it has come back, every
    // message the broker retained before it has come too.
    void publishRetained(const std::string& topic, const std::string& payload) {
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, true);
    }

    std::vector<ReceivedMessage> messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

    std::vector<ReceivedMessage> on(const std::string& topic) const {
        std::vector<ReceivedMessage> found;
        for (const ReceivedMessage& m : messages()) {
            if (m.topic == topic) {
                found.push_back(m);
            }
        }
        return found;
    }

    // The last payload on `topic`; empty when none came.
    std::string last(const std::string& topic) const {
        const auto found = on(topic);
        return found.empty() ? std::string() : found.back().payload;
    }

  private:
    mosquitto* client_ = nullptr;
    std::atomic<bool> subscribed_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedMessage> messages_;
};

} // namespace brevant::testing

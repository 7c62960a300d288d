#pragma once
// A broker that misbehaves on purpose: a loopback listener that reads each
// client's CONNECT and answers it with the bytes it was given (a CONNACK and
// whatever should follow, or nothing at all), then only listens until the
// client hangs up. It counts the connections it was offered, so that a test
// can wait for the client to try again.

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brevant::mqtt::testing {

// An MQTT 5 CONNACK that accepts the client: no session, success, no
// properties.
inline const std::string kConnackAccepted{"\x20\x03\x00\x00\x00", 5};

class FakeBroker {
  public:
    explicit FakeBroker(std::string answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 8) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            wake_[0] = wake_[1] = -1;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeBroker() {
        const char stop = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
        thread_.join();
        for (const Client& client : clients_) {
            ::close(client.fd);
        }
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;

    int port() const { return port_; }

    // False when fewer than `count` clients connected within `limit`, which
    // only guards against a hang.
    bool waitForConnections(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return connections_ >= count; });
    }

    // The first CONNECT packet, whole; empty when none came within `limit`,
    // which only guards against a hang.
    std::string firstConnect(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return !firstConnect_.empty(); });
        return firstConnect_;
    }

    // False when fewer than `count` clients hung up within `limit`, which
    // only guards against a hang.
    bool waitForHangUps(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return closed_ >= count; });
    }

    // The first byte (type and flags) of each packet after the CONNECTs, in
    // the order they came, of all connections.
    std::vector<unsigned char> laterPackets() const {
        const std::lock_guard lock(mutex_);
        return laterPackets_;
    }

  private:
    struct Client {
        int fd;
        std::string received;
        bool answered = false;
    };

    // The length of the packet at the front of `bytes`; 0 while incomplete.
    static std::size_t completePacket(const std::string& bytes) {
        std::size_t remaining = 0;
        std::size_t scale = 1;
        for (std::size_t i = 1; i < bytes.size() && i <= 4; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            remaining += (byte & 0x7FU) * scale;
            scale *= 128;
            if ((byte & 0x80U) == 0) {
                const std::size_t total = i + 1 + remaining;
                return bytes.size() >= total ? total : 0;
            }
        }
        return 0;
    }

    void serve() {
        for (;;) {
            std::vector<pollfd> waits{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Client& client : clients_) {
                waits.push_back({client.fd, POLLIN, 0});
            }
            if (::poll(waits.data(), waits.size(), -1) < 0) {
                continue;
            }
            if (waits[0].revents != 0) {
                return;
            }
            if ((waits[1].revents & POLLIN) != 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    clients_.push_back({fd, {}, false});
                    const std::lock_guard lock(mutex_);
                    ++connections_;
                    changed_.notify_all();
                }
            }
            for (std::size_t i = 2; i < waits.size(); ++i) {
                if (waits[i].revents != 0) {
                    readFrom(waits[i].fd);
                }
            }
            clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                          [](const Client& c) { return c.fd < 0; }),
                           clients_.end());
        }
    }

    void readFrom(int fd) {
        auto client = std::find_if(clients_.begin(), clients_.end(),
                                   [&](const Client& c) { return c.fd == fd; });
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(fd);
            client->fd = -1;
            const std::lock_guard lock(mutex_);
            ++closed_;
            changed_.notify_all();
            return;
        }
        client->received.append(buffer, static_cast<std::size_t>(got));
        while (const std::size_t length = completePacket(client->received)) {
            const std::string packet = client->received.substr(0, length);
            client->received.erase(0, length);
            const std::lock_guard lock(mutex_);
            if (client->answered) {
                laterPackets_.push_back(static_cast<unsigned char>(packet[0]));
                continue;
            }
            client->answered = true;
            if (firstConnect_.empty()) {
                firstConnect_ = packet;
                changed_.notify_all();
            }
            if (!answer_.empty()) {
                [[maybe_unused]] const ssize_t n =
                    ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            }
        }
    }

    const std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::vector<Client> clients_; // the serving thread's alone
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int connections_ = 0;
    int closed_ = 0;
    std::vector<unsigned char> laterPackets_;
    std::string firstConnect_;
    std::thread thread_;
};

} // namespace brevant::mqtt::testing

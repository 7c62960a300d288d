#include "broker_packet_check.h"

#include <cerrno>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace brevant::mqtt {
namespace {

// A fixed header: the packet's type and flags, then its remaining length in
// one to four bytes of seven bits each.
constexpr std::size_t kLongestHeader = 5;
constexpr std::size_t kLongestLength = 4;

NextPacket refused(std::string why) {
    return {NextPacket::State::Refused, 0, std::move(why)};
}

// What a broker may send a client that publishes at QoS 0 and 1 and
// subscribes to nothing.
bool expectedFromBroker(unsigned char firstByte) {
    switch (firstByte) {
    case 0x20: // CONNACK
    case 0x40: // PUBACK
    case 0xD0: // PINGRESP
    case 0xE0: // DISCONNECT
        return true;
    default:
        return false;
    }
}

NextPacket judgeNextPacket(const unsigned char* header, std::size_t length, std::size_t available,
                           std::size_t maximumPacketSize) {
    if (length == 0) {
        return {NextPacket::State::Partial, 1, {}};
    }
    if (!expectedFromBroker(header[0])) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", header[0]);
        return refused(std::string("the broker sent data that is not MQTT (") + byte +
                       " where a packet should begin)");
    }
    std::size_t remaining = 0;
    std::size_t scale = 1;
    for (std::size_t i = 1;; ++i) {
        if (i > kLongestLength) {
            return refused("the broker sent data that is not MQTT (a packet length of more "
                           "than four bytes)");
        }
        if (i >= length) {
            return {NextPacket::State::Partial, i + 1, {}};
        }
        remaining += (header[i] & 0x7FU) * scale;
        scale *= 128;
        if ((header[i] & 0x80U) == 0) {
            const std::size_t total = i + 1 + remaining;
            if (total > maximumPacketSize) {
                return refused("the broker began a packet of " + std::to_string(total) +
                               " bytes, more than the " + std::to_string(maximumPacketSize) +
                               " asked for");
            }
            if (available < total) {
                return {NextPacket::State::Partial, total, {}};
            }
            return {NextPacket::State::Ready, total, {}};
        }
    }
}

} // namespace

NextPacket peekNextPacket(int socket, std::size_t maximumPacketSize) {
    unsigned char header[kLongestHeader];
    const ssize_t got = ::recv(socket, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return {NextPacket::State::Partial, 1, {}};
    }
    if (got <= 0) {
        return {};
    }
    int available = 0;
    if (::ioctl(socket, FIONREAD, &available) != 0) {
        return {};
    }
    return judgeNextPacket(header, static_cast<std::size_t>(got),
                           static_cast<std::size_t>(available), maximumPacketSize);
}

} // namespace brevant::mqtt

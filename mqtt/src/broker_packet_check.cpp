#include "broker_packet_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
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

std::string hexByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// How a property's value is laid out, by its identifier; nothing for an
// identifier MQTT 5 does not have.
enum class Layout { Byte, Two, Four, Variable, Counted, CountedPair };

std::optional<Layout> propertyLayout(unsigned char id) {
    switch (id) {
    case 0x01:
    case 0x17:
    case 0x19:
    case 0x24:
    case 0x25:
    case 0x28:
    case 0x29:
    case 0x2A:
        return Layout::Byte;
    case 0x13:
    case 0x21:
    case 0x22:
    case 0x23:
        return Layout::Two;
    case 0x02:
    case 0x11:
    case 0x18:
    case 0x27:
        return Layout::Four;
    case 0x0B:
        return Layout::Variable;
    case 0x03:
    case 0x08:
    case 0x09:
    case 0x12:
    case 0x15:
    case 0x16:
    case 0x1A:
    case 0x1C:
    case 0x1F:
        return Layout::Counted;
    case 0x26:
        return Layout::CountedPair;
    default:
        return std::nullopt;
    }
}

// A variable byte integer at `at`, moved past it; nothing when it does not
// end within four bytes or before `end`.
std::optional<std::size_t> readVariable(const std::string& bytes, std::size_t& at,
                                        std::size_t end) {
    std::size_t value = 0;
    std::size_t scale = 1;
    for (std::size_t i = 0; i < 4 && at < end; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value += (byte & 0x7FU) * scale;
        scale *= 128;
        if ((byte & 0x80U) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// libmosquitto 2.0 stops the whole process on a property it does not know
// (an assertion in its log call), so every property of a packet is looked
// at before the library parses it. Empty when all are ones it knows.
std::string propertyProblem(const std::string& packet, std::size_t headerLength) {
    const std::size_t remaining = packet.size() - headerLength;
    // Where the properties start after the variable header, by the packet's
    // type; PINGRESP has none, and PUBACK and DISCONNECT only when they are
    // long enough to carry them.
    std::size_t at = headerLength;
    switch (static_cast<unsigned char>(packet[0])) {
    case 0x20:
        at += 2;
        break;
    case 0x40:
        if (remaining <= 3) {
            return {};
        }
        at += 3;
        break;
    case 0xE0:
        if (remaining <= 1) {
            return {};
        }
        at += 1;
        break;
    default:
        return {};
    }
    const std::size_t end = packet.size();
    const std::string pastEnd = "the broker sent data that is not MQTT (a property longer "
                                "than its packet)";
    const auto length = readVariable(packet, at, end);
    if (!length || *length > end - at) {
        return pastEnd;
    }
    const std::size_t last = at + *length;
    const auto skipCounted = [&] {
        if (last - at < 2) {
            return false;
        }
        const std::size_t count = static_cast<unsigned char>(packet[at]) * 256U +
                                  static_cast<unsigned char>(packet[at + 1]);
        at += 2;
        if (count > last - at) {
            return false;
        }
        at += count;
        return true;
    };
    while (at < last) {
        const auto id = static_cast<unsigned char>(packet[at++]);
        const std::optional<Layout> layout = propertyLayout(id);
        if (!layout) {
            return "the broker sent data that is not MQTT (an unknown property " + hexByte(id) +
                   ")";
        }
        bool fits = true;
        switch (*layout) {
        case Layout::Byte:
        case Layout::Two:
        case Layout::Four: {
            const std::size_t size = *layout == Layout::Byte ? 1 : *layout == Layout::Two ? 2 : 4;
            fits = size <= last - at;
            at += fits ? size : 0;
            break;
        }
        case Layout::Variable:
            fits = readVariable(packet, at, last).has_value();
            break;
        case Layout::Counted:
            fits = skipCounted();
            break;
        case Layout::CountedPair:
            fits = skipCounted() && skipCounted();
            break;
        }
        if (!fits) {
            return pastEnd;
        }
    }
    return {};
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
        return refused("the broker sent data that is not MQTT (" + hexByte(header[0]) +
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
            return {NextPacket::State::Ready, total, {}, i + 1};
        }
    }
}

} // namespace

NextPacket peekNextPacket(int socket, std::size_t maximumPacketSize) {
    unsigned char header[kLongestHeader];
    const ssize_t got = ::recv(socket, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return {NextPacket::State::Empty, 0, {}};
    }
    if (got <= 0) {
        return {};
    }
    int available = 0;
    if (::ioctl(socket, FIONREAD, &available) != 0) {
        return {};
    }
    NextPacket next = judgeNextPacket(header, static_cast<std::size_t>(got),
                                      static_cast<std::size_t>(available), maximumPacketSize);
    if (next.state != NextPacket::State::Ready) {
        return next;
    }
    // Complete in the socket and no larger than asked for: all of it.
    std::string packet(next.bytesNeeded, '\0');
    const ssize_t peeked = ::recv(socket, packet.data(), packet.size(), MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0) {
        return {};
    }
    if (static_cast<std::size_t>(peeked) < packet.size()) {
        return {NextPacket::State::Partial, packet.size(), {}};
    }
    if (std::string problem = propertyProblem(packet, next.headerLength); !problem.empty()) {
        return refused(std::move(problem));
    }
    return next;
}

} // namespace brevant::mqtt

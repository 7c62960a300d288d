#pragma once
// A look at the next packet a broker sends on a plain connection before
// libmosquitto takes it. The library allocates whatever length a packet's
// header declares and reads it whole, with no client-side limit; a broker
// that ignores the Maximum Packet Size we ask for could make the recorder
// hold 256 MB. The header is peeked at on the socket instead, and a packet
// is handed to the library only when it is one a publisher expects, no
// larger than asked for, and already complete in the socket: the library
// then reads exactly that packet and the next one starts at the socket's
// front again.
//
// That holds because the library reads as many packets per call as it has
// QoS 1 or 2 messages in flight, at least one: the publisher keeps one at
// most in flight on such a connection, and a broker's PUBLISH (the only way
// to add incoming ones) is refused here. Under TLS the bytes on the socket
// are encrypted and nothing can be peeked at; see docs/lab.md.

#include <cstddef>
#include <string>

namespace brevant::mqtt {

struct NextPacket {
    enum class State {
        Empty,   // nothing in the socket after all
        Ready,   // complete in the socket: the library may read it
        Partial, // wait for `bytesNeeded` bytes in the socket
        Refused, // `refusal` says why
        Other,   // the end of the stream or an error: the library reads it and tells
    };
    State state = State::Other;
    std::size_t bytesNeeded = 0;
    std::string refusal;
    std::size_t headerLength = 0; // of a packet Ready
};

// The packet at the front of `socket`, peeked at: one a publisher expects
// (CONNACK, PUBACK, PINGRESP, DISCONNECT) of at most `maximumPacketSize`,
// with no property that libmosquitto does not know (it would abort on one).
NextPacket peekNextPacket(int socket, std::size_t maximumPacketSize);

} // namespace brevant::mqtt

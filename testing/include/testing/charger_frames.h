#pragma once
// The charger's frames as the tests send them, and the bytes of a text for
// the handlers that take a frame's bytes. Fields are written as the charger
// writes them: upper-case hexadecimal, each code of 16 bits in two's
// complement.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brevant::testing {

// The bytes of `text`; they live as long as the text does.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A state or error code, 0 to 15, as its one digit.
inline char hexDigit(int code) {
    return "0123456789ABCDEF"[code & 0xF];
}

// A current, voltage or thermistor code as its four digits.
inline std::string hexCode(int code) {
    std::string digits(4, '0');
    for (int i = 3; i >= 0; --i, code >>= 4) {
        digits[static_cast<std::size_t>(i)] = hexDigit(code);
    }
    return digits;
}

// A StatusFrame: LF, the state and error digits (any byte, so a test can
// send a bad one), the current, voltage and thermistor codes, then `end`:
// the CR, or a digit too many before it ("0\r"), which the link cuts off
// at sixteen bytes, leaving the CR as noise before the next frame's LF.
// The defaults are a rapid charge without error.
inline std::string statusFrame(char state = '2', char error = '0', int currentCode = 0x0200,
                               int voltageCode = 0x0400, int thermistorCode = 0x0100,
                               std::string_view end = "\r") {
    return "\n" + std::string{state, error} + hexCode(currentCode) + hexCode(voltageCode) +
           hexCode(thermistorCode) + std::string(end);
}

// A StatusFrame of a rapid charge numbered by the low twelve bits of
// `sequence` in its current code, so a test can tell the frames apart; it
// carries a digit too many.
inline std::string chargeFrame(int sequence) {
    return statusFrame('2', '0', sequence & 0xFFF, 0x0040, 0x0010, "0\r");
}

// A whole StatusFrame numbered by `sequence` in its current code, for tests
// that compare the frames delivered with the frames sent.
inline std::string numberedFrame(int sequence) {
    return statusFrame('2', '1', sequence, 0x0700, 0x0123);
}

// A StartFrame: "I", the voltage field as given (four digits, or anything a
// test sends in their place), CR.
inline std::string startFrame(std::string_view voltageField = "03E8") {
    return "I" + std::string(voltageField) + "\r";
}

} // namespace brevant::testing

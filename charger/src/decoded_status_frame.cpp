#include "charger/decoded_status_frame.h"

#include "charger/frame_fields.h"
#include "common/checked_math.h"
#include "common/errors.h"
#include "common/hex_digit.h"

#include <cmath>
#include <stdexcept>

namespace brevant {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;

// One field: its code, or nothing with `error` set when a byte of it is no
// hexadecimal digit, or nothing at all when the frame ends before it. The
// error is made without a throw: a frame with a bad field costs no unwinding
// until a step that needs the field raises it.
std::optional<std::int32_t> fieldOf(std::span<const std::uint8_t> frame, int position, int width,
                                    std::exception_ptr& error) {
    if (static_cast<std::size_t>(position) + static_cast<std::size_t>(width) > frame.size()) {
        return std::nullopt;
    }
    const std::uint8_t* bytes = frame.data() + position;
    std::int32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const int digit = hexDigitValue(bytes[i]);
        if (digit < 0) {
            error = std::make_exception_ptr(EConvertError(invalidFieldMessage(bytes, width)));
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return width == 4 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(value)) : value;
}

// A conversion's value, or nothing with `error` set to what it raised. The
// checked arithmetic never gives an infinity or NaN; should one come, it
// fails here as the checked call would, so a value and an error never come
// together and neither is ever missing for a field that decoded.
template <typename Convert>
auto convertedOf(Convert&& convert, std::exception_ptr& error)
    -> std::optional<decltype(convert())> {
    try {
        return convert();
    } catch (const BrevantError&) {
        error = std::current_exception();
    }
    return std::nullopt;
}

double finite(double value) {
    return std::isfinite(value) ? value : checked::finite(value);
}

void raiseIfSet(const std::exception_ptr& error) {
    if (error) {
        std::rethrow_exception(error);
    }
}

// A step's value where neither its field nor its conversion failed. Only a
// frame that ends before the field has none: a caller's mistake, since the
// recorder drops such frames first.
template <typename T> T reached(const std::optional<T>& value) {
    if (!value) {
        throw std::logic_error("a StatusFrame step read past the end of the frame");
    }
    return *value;
}

} // namespace

std::int32_t DecodedStatusFrame::state() const {
    raiseIfSet(errors_.state);
    return reached(row_.state);
}

std::int32_t DecodedStatusFrame::errorCode() const {
    raiseIfSet(errors_.errorCode);
    return reached(row_.errorCode);
}

double DecodedStatusFrame::current() const {
    raiseIfSet(errors_.currentCode);
    raiseIfSet(errors_.current);
    return reached(row_.current);
}

double DecodedStatusFrame::senseVoltage() const {
    raiseIfSet(errors_.currentCode);
    raiseIfSet(errors_.current);
    raiseIfSet(errors_.senseVoltage);
    return reached(senseVoltage_);
}

double DecodedStatusFrame::batteryVoltage() const {
    raiseIfSet(errors_.voltageCode);
    raiseIfSet(errors_.batteryVoltage);
    return reached(row_.voltage);
}

ThermistorReading DecodedStatusFrame::thermistor() const {
    raiseIfSet(errors_.thermistorCode);
    raiseIfSet(errors_.thermistor);
    return {reached(row_.thermistorVoltage), reached(row_.thermistorResistance)};
}

namespace {
thread_local std::uint64_t decodedOnThisThread = 0;
} // namespace

std::uint64_t statusFramesDecodedOnThisThread() {
    return decodedOnThisThread;
}

double startFrameVoltageCorrection(std::span<const std::uint8_t> frame, const ChargeParameters& p) {
    return startVoltageCorrection(decodeFieldInside(frame.data(), start_frame::kVoltageCode, 4), p);
}

DecodedStatusFrame decodeStatusFrame(std::span<const std::uint8_t> frame, const ChargeParameters& p,
                                     double voltageCorrection) {
    ++decodedOnThisThread;
    DecodedStatusFrame decoded;
    decoded.voltageCorrection_ = voltageCorrection;
    decoded.holdsEveryField_ = frame.size() >= static_cast<std::size_t>(status_frame::kDecodedSize);
    ChargeRow& row = decoded.row_;
    DecodedStatusFrame::Errors& errors = decoded.errors_;

    std::span<const std::uint8_t> text = frame.empty() ? frame : frame.subspan(1);
    if (!text.empty() && text.back() == kCarriageReturn) {
        text = text.first(text.size() - 1);
    }
    row.frame.assign(text.begin(), text.end());

    row.state = fieldOf(frame, status_frame::kStateCode, 1, errors.state);
    row.errorCode = fieldOf(frame, status_frame::kErrorCode, 1, errors.errorCode);
    row.currentCode = fieldOf(frame, status_frame::kCurrentCode, 4, errors.currentCode);
    row.voltageCode = fieldOf(frame, status_frame::kVoltageCode, 4, errors.voltageCode);
    row.thermistorCode = fieldOf(frame, status_frame::kThermistorCode, 4, errors.thermistorCode);

    if (row.currentCode) {
        row.current =
            convertedOf([&] { return finite(chargeCurrent(*row.currentCode, p)); }, errors.current);
    }
    if (row.current) {
        decoded.senseVoltage_ = convertedOf(
            [&] { return finite(brevant::senseVoltage(*row.current, p)); }, errors.senseVoltage);
    }
    if (row.voltageCode) {
        row.voltage = convertedOf(
            [&] { return finite(convertBatteryVoltage(*row.voltageCode, voltageCorrection, p)); },
            errors.batteryVoltage);
    }
    if (row.thermistorCode) {
        const auto reading = convertedOf(
            [&] {
                const ThermistorReading r = convertThermistor(*row.thermistorCode, p);
                return ThermistorReading{finite(r.Vt), finite(r.Rt)};
            },
            errors.thermistor);
        if (reading) {
            row.thermistorVoltage = reading->Vt;
            row.thermistorResistance = reading->Rt;
        }
    }
    return decoded;
}

} // namespace brevant

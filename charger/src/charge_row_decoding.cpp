#include "charger/charge_row_decoding.h"

#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "common/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace brevant {
namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// The bytes after the LF. Positions in frame_fields.h count from the LF, so
// a field lies one byte earlier here.
class FrameBody {
  public:
    explicit FrameBody(std::span<const std::uint8_t> body) : body_(body) {}

    std::optional<std::int32_t> field(int position, int width) const {
        // Fields lie in the first bytes, so a body longer than any int counts
        // as the longest one.
        const auto size = static_cast<std::int32_t>(
            std::min<std::size_t>(body_.size(), std::numeric_limits<std::int32_t>::max()));
        try {
            return decodeHexField(body_.data(), size, position - 1, width);
        } catch (const EConvertError&) {
            return std::nullopt;
        }
    }

  private:
    std::span<const std::uint8_t> body_;
};

// A conversion's value, or nothing when it raised one of Brevant's errors or
// (which the checked arithmetic should never let happen) gave no finite
// number.
template <typename Convert> std::optional<double> valueOf(Convert&& convert) {
    try {
        const double value = convert();
        if (std::isfinite(value)) {
            return value;
        }
    } catch (const BrevantError&) {
    }
    return std::nullopt;
}

} // namespace

ChargeRow decodeChargeRow(std::span<const std::uint8_t> frame, const ChargeParameters& p,
                          double voltageCorrection, double testTime, double unixTime) {
    if (!frame.empty() && frame.front() == kLineFeed) {
        frame = frame.subspan(1);
    }
    if (!frame.empty() && frame.back() == kCarriageReturn) {
        frame = frame.first(frame.size() - 1);
    }

    ChargeRow row;
    row.testTime = testTime;
    row.unixTime = unixTime;
    row.frame.assign(frame.begin(), frame.end());

    const FrameBody body(frame);
    row.state = body.field(status_frame::kStateCode, 1);
    row.errorCode = body.field(status_frame::kErrorCode, 1);
    row.currentCode = body.field(status_frame::kCurrentCode, 4);
    row.voltageCode = body.field(status_frame::kVoltageCode, 4);
    row.thermistorCode = body.field(status_frame::kThermistorCode, 4);

    if (row.currentCode) {
        row.current = valueOf([&] { return chargeCurrent(*row.currentCode, p); });
    }
    if (row.voltageCode) {
        row.voltage =
            valueOf([&] { return convertBatteryVoltage(*row.voltageCode, voltageCorrection, p); });
    }
    if (row.thermistorCode) {
        try {
            const ThermistorReading reading = convertThermistor(*row.thermistorCode, p);
            if (std::isfinite(reading.Vt) && std::isfinite(reading.Rt)) {
                row.thermistorVoltage = reading.Vt;
                row.thermistorResistance = reading.Rt;
            }
        } catch (const BrevantError&) {
        }
    }
    return row;
}

} // namespace brevant

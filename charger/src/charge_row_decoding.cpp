/*
 * Turns one status frame, with or without its leading line feed, into a ChargeRow stamped with the
 * caller's times; a field that fails to decode leaves its value empty and raises nothing here.
 */
#include "charger/charge_row_decoding.h"

#include "charger/decoded_status_frame.h"

#include <vector>

namespace brevant {

ChargeRow decodeChargeRow(std::span<const std::uint8_t> frame, const ChargeParameters& p,
                          double voltageCorrection, double testTime, double unixTime) {
    constexpr std::uint8_t kLineFeed = 0x0A;
    ChargeRow row;
    if (!frame.empty() && frame.front() == kLineFeed) {
        row = std::move(decodeStatusFrame(frame, p, voltageCorrection).row());
    } else {
        // A logged frame text: the LF it was taken after, back in front.
        std::vector<std::uint8_t> delivered;
        delivered.reserve(frame.size() + 1);
        delivered.push_back(kLineFeed);
        delivered.insert(delivered.end(), frame.begin(), frame.end());
        row = std::move(decodeStatusFrame(delivered, p, voltageCorrection).row());
    }
    // Set last, since either branch above replaces the whole row.
    row.testTime = testTime;
    row.unixTime = unixTime;
    return row;
}

} // namespace brevant

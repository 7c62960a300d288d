/*
 * Splits one CSV line at its commas without copying it, then converts only the cells the pyramid
 * needs. readRowLine notes where each cell starts and ends, checks the quotes of the last one, and
 * fills the sample, with a bit in `present` for each optional value found. The first problem ends
 * the work and is returned as a fixed text, with the sample possibly half filled.
 */
#include "lod_line.h"

#include "chargelog/csv_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace brevant::lod {
namespace {

constexpr std::size_t kCells = kChargeLogColumns.size();
constexpr std::size_t kTestTimeCell = 0;
constexpr std::size_t kCapacityCell = 5;
// By LodChannel.
constexpr std::size_t kChannelCells[kLodChannelCount] = {3, 2, 12};

bool readNumber(const char* from, const char* to, double& value) {
    // The whole cell must be used up, so "1.5x" is refused. from_chars also takes "inf" and "nan",
    // hence the check for a finite value.
    auto [stop, error] = std::from_chars(from, to, value);
    return error == std::errc{} && stop == to && std::isfinite(value);
}

} // namespace

const char* readRowLine(std::string_view line, LodSample& sample) {
    // The first cells hold no commas of their own; the frame, last, may.
    const char* cellStart[kCells];
    const char* cellEnd[kCells];
    const char* p = line.data();
    const char* const end = p + line.size();
    // Stops one cell short, so commas in the last cell are not taken as separators.
    for (std::size_t cell = 0; cell + 1 < kCells; ++cell) {
        const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
        if (comma == nullptr) {
            return "the row has too few cells";
        }
        cellStart[cell] = p;
        cellEnd[cell] = static_cast<const char*>(comma);
        p = cellEnd[cell] + 1;
    }
    // At least two characters, so that a single quote mark does not count as both the opening and
    // the closing one.
    if (end - p < 2 || *p != '"' || end[-1] != '"') {
        return "\"Frame\" is not quoted";
    }

    if (cellStart[kTestTimeCell] == cellEnd[kTestTimeCell]) {
        return "\"Test Time / s\" is empty";
    }
    if (!readNumber(cellStart[kTestTimeCell], cellEnd[kTestTimeCell], sample.time)) {
        return "\"Test Time / s\" is not a number";
    }
    sample.time = roundToMillisecond(sample.time);
    // Cleared for each line, as callers reuse the sample: an empty cell leaves the old value
    // standing, and only its missing bit says not to use it.
    sample.present = 0;
    for (int c = 0; c < kLodChannelCount; ++c) {
        const std::size_t cell = kChannelCells[c];
        if (cellStart[cell] == cellEnd[cell]) {
            continue;
        }
        if (!readNumber(cellStart[cell], cellEnd[cell], sample.values[c])) {
            switch (c) {
            case 0:
                return "\"Current / A\" is not a number";
            case 1:
                return "\"Voltage / V\" is not a number";
            default:
                return "\"Thermistor Voltage / V\" is not a number";
            }
        }
        sample.present |= static_cast<std::uint8_t>(1u << c);
    }
    if (cellStart[kCapacityCell] != cellEnd[kCapacityCell]) {
        if (!readNumber(cellStart[kCapacityCell], cellEnd[kCapacityCell], sample.capacity)) {
            return "\"Charging Capacity / Ah\" is not a number";
        }
        sample.present |= LodSample::kCapacityPresent;
    }
    return nullptr;
}

} // namespace brevant::lod

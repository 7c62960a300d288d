/*
 * Words the lines the recorder prints. The functions hold no state: each event has one that
 * returns its bare text, and eventLine() later puts the time and the port's label in front. Texts
 * for failures built with errorText() start with "error: ", which a script can look for.
 */
#include "record/event_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brevant::record {

std::string eventLine(const std::tm& local, const std::string& portLabel, const std::string& text) {
    // tm_gmtoff counts seconds east of UTC. The sign is printed apart from the size, as an offset
    // such as -1800 would lose it in the division by hours: it gives "-00:30". Likewise -12600 is
    // 210 minutes and gives "-03:30".
    const long offset = local.tm_gmtoff;
    const long offsetMinutes = std::labs(offset) / 60;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', offsetMinutes / 60,
                  offsetMinutes % 60);
    return std::string(stamp) + " " + portLabel + " " + text;
}

// Fractions of a second are dropped and hours do not wrap into days: 3725.9 gives "1:02:05" and
// 90000 gives "25:00:00".
std::string durationText(double seconds) {
    // NaN and infinity have no value as a whole number, so they become 0 before the cast.
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    const auto whole = static_cast<long long>(std::floor(seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

namespace {

// Numbers in the output are for scripts as much as for people: always a
// point, whatever the locale.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // printf takes its decimal mark from the C locale. "%f" groups no thousands, so a comma here
    // can only be that mark: "1234,5" becomes "1234.5".
    for (char& c : s) {
        if (c == ',') {
            c = '.';
        }
    }
    return s;
}

} // namespace

std::string portOpenedText(const std::string& device) {
    return "port opened: " + device;
}

std::string openFailedText(const std::string& message, int retrySeconds) {
    return errorText(message + "; trying again every " + std::to_string(retrySeconds) + " s");
}

std::string chargeStartedText(const std::string& logFile) {
    return logFile.empty() ? "charge started, not logged" : "charge started: " + logFile;
}

std::string chargeEndedText(const ChargeSummary& summary, const ChargeComparison& comparison) {
    std::string text = "charge ended: " + fixed(summary.capacityMah, 1) + " mAh, " +
                       fixed(summary.energyWh, 3) + " Wh, " +
                       durationText(summary.durationSeconds) + ", " + chargeEndText(summary.end);
    if (comparison.cellId) {
        text += ", cell " + *comparison.cellId;
    }
    // The first figure brings the introduction and later ones a comma, so a charge without
    // outliers gets neither.
    for (std::size_t i = 0; i < comparison.outliers.size(); ++i) {
        text += (i == 0 ? "; outside the cell's fences: " : ", ") + comparison.outliers[i];
    }
    return text;
}

std::string summaryNotWrittenText(const ChargeSummary& summary, const std::string& reason) {
    // The charge's figures stay in the line, so the output has them even when the sidecar does
    // not.
    return errorText(chargeEndedText(summary) + "; its summary could not be written: " + reason);
}

std::string deviceLostText(const std::string& device) {
    return "device lost: " + device + ", waiting for it to come back";
}

std::string staleLockText(const std::string& device, const std::string& lockFile) {
    return "no lock file for " + device + ": the stale lock " + lockFile +
           " is another user's and may not be removed (the device is held alone all the same)";
}

std::string deviceStillAwayText(const std::string& device, int seconds) {
    return "device still away after " + std::to_string(seconds) + " s: " + device;
}

std::string deviceBackText(const std::string& device) {
    return "device back: " + device;
}

std::string errorText(const std::string& message) {
    return "error: " + message;
}

} // namespace brevant::record

#pragma once
// The lines brevant-record prints: one per event, each led by the local time
// (ISO 8601, with the offset from UTC) and the port's label, so that the
// output of many ports and days can be read, grepped and sorted as it is.

#include "charger/charge_summary.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace brevant::record {

// "2026-12-17T10:45:05+01:00 COM3 <text>". `local` must carry its offset
// from UTC in tm_gmtoff, as localtime_r() fills it in.
std::string eventLine(const std::tm& local, const std::string& portLabel, const std::string& text);

// "1:02:03": hours, minutes and seconds of a duration, rounded down to the
// second; hours run past 24.
std::string durationText(double seconds);

std::string portOpenedText(const std::string& device);
// "error: ie_BadId - Specified comport doesn't exist; trying again every
// 10 s".
std::string openFailedText(const std::string& message, int retrySeconds);
// `logFile` empty: the charge is followed but no log could be made.
std::string chargeStartedText(const std::string& logFile);
// A charge against its cell's earlier ones, as the logbook has them.
struct ChargeComparison {
    std::optional<std::string> cellId;
    std::vector<std::string> outliers; // the logbook's keys, "capacity_mAh"
};

// "charge ended: 1234.5 mAh, 4.567 Wh, 1:02:03, completed", then ", cell
// A17" when it names one and "; outside the cell's fences: capacity_mAh,
// energy_Wh" when figures are.
std::string chargeEndedText(const ChargeSummary& summary, const ChargeComparison& comparison = {});
// "error: charge ended: ..., completed; its summary could not be written:
// Cannot write ...: No space left on device".
std::string summaryNotWrittenText(const ChargeSummary& summary, const std::string& reason);
std::string deviceLostText(const std::string& device);
std::string deviceStillAwayText(const std::string& device, int seconds);
std::string deviceBackText(const std::string& device);
// Opened without a lock file: another user's stale lock is in the way.
std::string staleLockText(const std::string& device, const std::string& lockFile);
std::string errorText(const std::string& message);

} // namespace brevant::record

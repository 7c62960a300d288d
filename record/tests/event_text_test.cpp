// The event lines of brevant-record, as a script or a person reads them.

#include "record/event_text.h"

#include <cmath>
#include <gtest/gtest.h>

namespace brevant::record {
namespace {

// Builds the broken-down time by hand, so that the expected text does not depend on the time zone
// of the machine running the test.
std::tm localTime(int year, int month, int day, int hour, int minute, int second,
                  long offsetSeconds) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0: December 2026 is stored as 126 and 11.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Seconds east of UTC, negative to the west. It is the source of the offset at the end of the
    // time stamp.
    t.tm_gmtoff = offsetSeconds;
    return t;
}

struct LineCase {
    const char* name;
    std::tm local;
    const char* expected;
};

// The offsets that are not whole hours check the split into hours and minutes: -(3 * 3600 + 1800)
// is -12600 s and must read -03:30, with one sign for both parts, and 5 * 3600 + 2700 is 20700 s,
// which reads +05:45. Single-digit months, days and hours must be padded to two digits.
TEST(EventLine, StartsWithTheLocalTimeAndItsOffsetThenThePortLabel) {
    const LineCase cases[] = {
        {"east of UTC", localTime(2026, 12, 17, 9, 5, 3, 3600),
         "2026-12-17T09:05:03+01:00 COM3 port opened: /dev/ttyUSB0"},
        {"UTC", localTime(2026, 1, 2, 0, 0, 0, 0),
         "2026-01-02T00:00:00+00:00 COM3 port opened: /dev/ttyUSB0"},
        {"west with half hours", localTime(2027, 7, 31, 23, 59, 59, -(3 * 3600 + 1800)),
         "2027-07-31T23:59:59-03:30 COM3 port opened: /dev/ttyUSB0"},
        {"quarter hours", localTime(2026, 3, 4, 12, 0, 0, 5 * 3600 + 2700),
         "2026-03-04T12:00:00+05:45 COM3 port opened: /dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eventLine(c.local, "COM3", portOpenedText("/dev/ttyUSB0")), c.expected) << c.name;
    }
}

// Hours are not folded into days, so 90000 s is 25:00:00, and 3723 s is 3600 + 120 + 3, or
// 1:02:03. Fractions are cut, not rounded: 59.999 s stays at 59 seconds. A negative or NaN
// duration reads as zero.
TEST(EventLine, DurationsCountHoursPastADayAndDropPartsOfASecond) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00:00"},      {59.999, "0:00:59"}, {3723, "1:02:03"},
        {90000, "25:00:00"}, {-1, "0:00:00"},     {std::nan(""), "0:00:00"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(durationText(seconds), expected) << seconds;
    }
}

// The capacity is given once, in mAh, and the Ah field is derived from it, so the two cannot
// disagree: 1234.56 mAh becomes 1.23456 Ah. Fields not set here keep their defaults.
ChargeSummary summaryOf(double mah, double wh, double seconds, ChargeEnd end) {
    ChargeSummary s;
    s.capacityMah = mah;
    s.capacityAh = mah / 1000;
    s.energyWh = wh;
    s.durationSeconds = seconds;
    s.end = end;
    return s;
}

TEST(EventLine, AChargesEndTellsCapacityEnergyDurationAndReason) {
    const std::pair<ChargeSummary, const char*> cases[] = {
        {summaryOf(1234.56, 4.5678, 3723, {ChargeEndKind::Completed, 0}),
         "charge ended: 1234.6 mAh, 4.568 Wh, 1:02:03, completed"},
        {summaryOf(0, 0, 0, {ChargeEndKind::ProgramExit, 0}),
         "charge ended: 0.0 mAh, 0.000 Wh, 0:00:00, program exit"},
        {summaryOf(12, 0.05, 61, {ChargeEndKind::ChargerError, 3}),
         "charge ended: 12.0 mAh, 0.050 Wh, 0:01:01, error 3 Activation Timeout Error"},
        {summaryOf(500, 2, 7200, {ChargeEndKind::NewCharge, 0}),
         "charge ended: 500.0 mAh, 2.000 Wh, 2:00:00, new charge"},
    };
    for (const auto& [summary, expected] : cases) {
        EXPECT_EQ(chargeEndedText(summary), expected);
    }
    // The same summary with a cell: the name alone adds ", cell A17", and a list of fields outside
    // the fences adds a second clause that names them in the order given.
    const ChargeSummary completed = summaryOf(1234.56, 4.5678, 3723, {ChargeEndKind::Completed, 0});
    EXPECT_EQ(chargeEndedText(completed, {"A17", {}}),
              "charge ended: 1234.6 mAh, 4.568 Wh, 1:02:03, completed, cell A17");
    EXPECT_EQ(chargeEndedText(completed, {"A17", {"capacity_mAh", "energy_Wh"}}),
              "charge ended: 1234.6 mAh, 4.568 Wh, 1:02:03, completed, cell A17; outside the "
              "cell's fences: capacity_mAh, energy_Wh");
}

// The wording is compared whole, since scripts may match these lines. A summary that could not be
// written repeats the full text of the charge's end, so its figures still reach the reader of the
// output, and then gives the reason.
TEST(EventLine, OtherEventsNameTheirDeviceOrLog) {
    const std::pair<std::string, const char*> cases[] = {
        {chargeStartedText("/logs/2026-12-17T09-05-03_COM3.bdf.csv"),
         "charge started: /logs/2026-12-17T09-05-03_COM3.bdf.csv"},
        {chargeStartedText(""), "charge started, not logged"},
        {deviceLostText("/dev/serial/by-id/x"),
         "device lost: /dev/serial/by-id/x, waiting for it to come back"},
        {deviceStillAwayText("/dev/serial/by-id/x", 30),
         "device still away after 30 s: /dev/serial/by-id/x"},
        {deviceBackText("/dev/serial/by-id/x"), "device back: /dev/serial/by-id/x"},
        {errorText("ie_BadId - Specified comport doesn't exist"),
         "error: ie_BadId - Specified comport doesn't exist"},
        {openFailedText("ie_BadId - Specified comport doesn't exist", 10),
         "error: ie_BadId - Specified comport doesn't exist; trying again every 10 s"},
        {summaryNotWrittenText(summaryOf(500, 2, 7200, {ChargeEndKind::NewCharge, 0}),
                               "Cannot write /logs/a.json: No space left on device"),
         "error: charge ended: 500.0 mAh, 2.000 Wh, 2:00:00, new charge; its summary could not "
         "be written: Cannot write /logs/a.json: No space left on device"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
}

} // namespace
} // namespace brevant::record

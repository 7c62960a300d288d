#include "charger/measurement.h"
#include "common/user_locale.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

// CTest runs this with LC_ALL=de_DE.UTF-8: the readouts take the comma of
// the user's regional settings, whether or not the system has that locale
// installed (Qt carries its own locale data).
TEST(ReadoutsUnderACommaLocale, ShowACommaAsDecimalSeparator) {
    const std::string separator = userDecimalSeparator();
    EXPECT_EQ(separator, ",");
    auto p = defaultChargeParameters();
    EXPECT_EQ(currentReadout(convertCurrent(512, p), separator), "I=0,488 (Ur=0,163)");
    EXPECT_EQ(voltageReadout(convertBatteryVoltage(1024, 0.0, p), separator), "Vb=4,476");
    EXPECT_EQ(thermistorReadout(convertThermistor(256, p), separator), "Vt=0,650 (Rt=9,990)");
}

} // namespace
} // namespace brevant

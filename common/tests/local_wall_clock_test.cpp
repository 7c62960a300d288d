// Local wall-clock time, which a charge's times are shown in, across a
// daylight-saving switch.

#include "common/time_source.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevant {
namespace {

// The zone for one test; the machine's comes back at its end.
class ZoneForTest {
  public:
    explicit ZoneForTest(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneForTest() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

  private:
    std::optional<std::string> old_;
};

// Each on a thread of its own: the offset is kept per thread.
std::vector<std::int64_t> offsetsAt(const std::vector<std::int64_t>& unixMs) {
    std::vector<std::int64_t> offsets;
    std::thread([&] {
        for (const std::int64_t at : unixMs) {
            offsets.push_back(localWallClockMs(at) - at);
        }
    }).join();
    return offsets;
}

TEST(LocalWallClock, MeetsADaylightSavingSwitchAtItsMillisecond) {
    ZoneForTest berlin("Europe/Berlin");
    constexpr std::int64_t kHour = 3'600'000;
    // 2026-03-29 01:00 UTC: Berlin goes from +1 h to +2 h; and back on
    // 2026-10-25 01:00 UTC.
    constexpr std::int64_t kSpring = 1'774'746'000'000;
    constexpr std::int64_t kAutumn = 1'792'890'000'000;
    EXPECT_EQ(offsetsAt({kSpring - 1000, kSpring - 1, kSpring, kSpring + 1000}),
              (std::vector<std::int64_t>{kHour, kHour, 2 * kHour, 2 * kHour}));
    EXPECT_EQ(offsetsAt({kAutumn - 1, kAutumn, kAutumn - 1}),
              (std::vector<std::int64_t>{2 * kHour, kHour, 2 * kHour}))
        << "and back, when the clock is set back";
}

} // namespace
} // namespace brevant

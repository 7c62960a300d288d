// The watcher against sequences of frames, line events and clock ticks: each
// event told once, sleep held from a StartFrame to the charger's end or the
// line's close.

#include "charger/charge_event_watcher.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace brevant {
namespace {

// Each of these input structs stands for one call on the watcher, made by run(). Times are passed
// in as milliseconds, so the cases need no real clock and can place a tick one millisecond short
// of a limit.
struct Start {
    std::int64_t ms;
};
// The cases fill this by position. An empty reported is a frame that announces no end, and a
// capacity left out means none was logged.
struct Frame {
    std::optional<ChargeEnd> reported;
    std::int64_t ms;
    std::optional<double> capacityMah = std::nullopt;
};
struct Lost {
    std::string device;
};
struct Back {
    std::string device;
    std::int64_t ms;
};
// Carries no time because lineClosed() takes none; opening does, since the silence is counted anew
// from there.
struct Closed {};
struct Opened {
    std::int64_t ms;
};
struct Tick {
    std::int64_t ms;
};
using Input = std::variant<Start, Frame, Lost, Back, Closed, Opened, Tick>;

const ChargeEnd completed{ChargeEndKind::Completed, 0};
ChargeEnd error(std::int32_t code) {
    return {ChargeEndKind::ChargerError, code};
}

// Puts an event into one line of text so that a case can list what it expects as plain strings.
// The casts to int cut off fractions: a capacity of 1234.9 reads "1234 mAh", and 229.999 s reads
// "229 s".
std::string describe(const ChargeEvent& event) {
    // There is no catch-all overload, so an event type added to the variant without a text here
    // fails to compile instead of passing unnoticed.
    struct {
        std::string operator()(const charge_event::Completed& e) {
            return "completed " +
                   (e.capacityMah ? std::to_string(static_cast<int>(*e.capacityMah)) + " mAh "
                                  : std::string()) +
                   "in " + std::to_string(static_cast<int>(e.durationSeconds)) + " s";
        }
        std::string operator()(const charge_event::ChargerError& e) {
            // The code shows up twice in the expected strings, as in "code 9: error 9", because
            // the event's text brings its own "error 9".
            return "code " + std::to_string(e.code) + ": " + e.text;
        }
        std::string operator()(const charge_event::DeviceLost& e) { return "lost " + e.device; }
        std::string operator()(const charge_event::DeviceBack& e) { return "back " + e.device; }
        std::string operator()(const charge_event::Silent& e) {
            return "silent " + std::to_string(e.seconds) + " s";
        }
    } visitor;
    return std::visit(visitor, event);
}

// Everything the watcher said, in order: its events and the lock's changes.
std::vector<std::string> run(const std::vector<Input>& inputs) {
    // A new watcher for each run, so no charge, lost device or lock carries over from one case to
    // the next.
    ChargeEventWatcher watcher; // 30 s of silence
    std::vector<std::string> said;
    for (const Input& input : inputs) {
        // std::visit needs the same return type from each branch, so a call added here must return
        // a ChargeEventReaction too.
        const ChargeEventReaction reaction = std::visit(
            [&](const auto& in) {
                using T = std::decay_t<decltype(in)>;
                if constexpr (std::is_same_v<T, Start>) {
                    return watcher.chargeStarted(in.ms);
                } else if constexpr (std::is_same_v<T, Frame>) {
                    return watcher.statusFrame(in.reported, in.capacityMah, in.ms);
                } else if constexpr (std::is_same_v<T, Lost>) {
                    return watcher.deviceLost(in.device);
                } else if constexpr (std::is_same_v<T, Back>) {
                    return watcher.deviceBack(in.device, in.ms);
                } else if constexpr (std::is_same_v<T, Closed>) {
                    return watcher.lineClosed();
                } else if constexpr (std::is_same_v<T, Opened>) {
                    return watcher.lineOpened(in.ms);
                } else {
                    // Tick is what remains for this branch. A new input type that also has an ms
                    // member would land here silently, so give it a branch of its own above.
                    return watcher.tick(in.ms);
                }
            },
            input);
        // Events are written before the lock change of the same reaction. That is why the cases
        // expect "completed" ahead of "release lock"; the order is set here and says nothing about
        // the order inside the watcher.
        for (const ChargeEvent& event : reaction.events) {
            said.push_back(describe(event));
        }
        // A reaction that leaves the lock alone adds no line, so a missing or surplus lock change
        // makes the lists differ.
        if (reaction.sleepLock == SleepLockChange::Take) {
            said.emplace_back("take lock");
        } else if (reaction.sleepLock == SleepLockChange::Release) {
            said.emplace_back("release lock");
        }
    }
    return said;
}

struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<std::string> said;
    // GoogleTest finds this by argument lookup and prints the case's name in a failure message,
    // where it would otherwise dump the struct's bytes.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class ChargeEventWatcherSequence : public ::testing::TestWithParam<Case> {};

TEST_P(ChargeEventWatcherSequence, TellsEachEventOnceAndHoldsSleepWhileCharging) {
    // Compares the whole list, so an event told twice fails just as one left out or out of order
    // does.
    EXPECT_EQ(run(GetParam().inputs), GetParam().said);
}

// The times sit on the edges of the 30 s limit. After a frame at 1000 the tick at 30'999 is quiet
// and the one at 31'000 tells the silence; later ticks add nothing until the frame at 91'000
// restarts the count, which runs out at 121'000. A device's return and an opened line restart it
// too: back at 60'000, still quiet at 89'999. Durations run from the StartFrame, so a start at
// 5000 and an end at 125'000 give 120 s, and closing the line in between does not reset them.
const Case cases[] = {
    {"CompletionRepeatedForAnHourIsToldOnce",
     {Start{0}, Frame{{}, 1000}, Frame{completed, 7'500'000, 1234.9},
      Frame{completed, 7'501'000, 1235.0}, Frame{completed, 11'100'000, 1235.0}},
     {"take lock", "completed 1234 mAh in 7500 s", "release lock"}},
    {"CompletionWithoutALoggedCapacityHasOnlyTheDuration",
     {Start{5000}, Frame{completed, 125'000}},
     {"take lock", "completed in 120 s", "release lock"}},
    {"ANewStartFrameStartsACharge'sEventsAndItsLockAnew",
     {Start{0}, Frame{completed, 60'000}, Start{100'000}, Frame{completed, 160'000},
      Frame{completed, 161'000}},
     {"take lock", "completed in 60 s", "release lock", "take lock", "completed in 60 s",
      "release lock"}},
    {"AStartFrameDuringACharge'sLockTakesANewOne",
     {Start{0}, Frame{{}, 1000}, Start{2000}},
     {"take lock", "take lock"}},
    {"AnErrorIsToldOnceWithItsText",
     {Start{0}, Frame{error(3), 1000}, Frame{error(3), 2000}, Frame{{}, 3000},
      Frame{error(3), 4000}},
     {"take lock", "code 3: error 3 Activation Timeout Error", "release lock"}},
    {"AnErrorAfterCompletionIsAnEventOfItsOwn",
     {Start{0}, Frame{completed, 1000}, Frame{error(5), 2000}, Frame{error(5), 3000}},
     {"take lock", "completed in 1 s", "release lock", "code 5: error 5 Full Timeout Error"}},
    {"ACodeWithoutATextIsToldByItsNumber",
     {Start{0}, Frame{error(9), 1000}},
     {"take lock", "code 9: error 9", "release lock"}},
    {"FramesBeforeAnyStartFrameTellNothing",
     {Frame{completed, 1000}, Frame{error(3), 2000}, Tick{100'000}},
     {}},
    {"ALossAndAReturnAreToldOnceEach",
     {Start{0}, Lost{"/dev/ttyUSB0"}, Lost{"/dev/ttyUSB0"}, Back{"/dev/ttyUSB0", 5000},
      Back{"/dev/ttyUSB0", 6000}, Lost{"/dev/ttyUSB0"}},
     {"take lock", "lost /dev/ttyUSB0", "back /dev/ttyUSB0", "lost /dev/ttyUSB0"}},
    {"ALossIsToldWithoutACharge",
     {Lost{"/dev/ttyACM0"}, Back{"/dev/ttyACM0", 1000}},
     {"lost /dev/ttyACM0", "back /dev/ttyACM0"}},
    {"SilenceIsToldOnceAndAgainOnlyAfterFramesCameBack",
     {Start{0}, Frame{{}, 1000}, Tick{30'999}, Tick{31'000}, Tick{32'000}, Tick{90'000},
      Frame{{}, 91'000}, Tick{120'999}, Tick{121'000}},
     {"take lock", "silent 30 s", "silent 30 s"}},
    {"SilenceCountsFromTheStartFrameBeforeTheFirstStatusFrame",
     {Start{10'000}, Tick{39'999}, Tick{40'000}},
     {"take lock", "silent 30 s"}},
    {"NoSilenceAfterCompletionOrWhileTheDeviceIsAwayOrTheLineClosed",
     {Start{0}, Lost{"/dev/x"}, Tick{60'000}, Back{"/dev/x", 60'000}, Tick{89'999}, Closed{},
      Tick{200'000}, Opened{200'000}, Tick{229'999}, Frame{completed, 229'999}, Tick{500'000}},
     {"take lock", "lost /dev/x", "back /dev/x", "release lock", "take lock", "completed in 229 s",
      "release lock"}},
    {"ClosingTheLineLetsSleepGoAndOpeningItTakesItAgainWhileTheChargeRuns",
     {Start{0}, Closed{}, Closed{}, Opened{1000}, Opened{2000}, Frame{completed, 3000}, Closed{},
      Opened{4000}},
     {"take lock", "release lock", "take lock", "completed in 3 s", "release lock"}},
    {"ALineOpenedWithoutAChargeTakesNothing", {Opened{0}, Closed{}, Opened{1000}}, {}},
    {"AnOpenEndsTheWaitingForALostDeviceWithoutItsReturn",
     {Lost{"/dev/a"}, Closed{}, Opened{0}, Lost{"/dev/a"}},
     {"lost /dev/a", "lost /dev/a"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChargeEventWatcherSequence, ::testing::ValuesIn(cases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and some case names hold an apostrophe. Names must
                             // also stay distinct once it is removed, since duplicates are
                             // refused.
                             std::erase(name, '\'');
                             return name;
                         });

} // namespace
} // namespace brevant

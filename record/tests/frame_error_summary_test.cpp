// Frame errors are told once and then counted a minute at a time, on a
// clock the test moves.

#include "record/frame_error_summary.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brevant::record {
namespace {

// One step of a scenario: at `ms`, a frame fails with `error`, or (empty)
// the once-a-second tick; and the line printed then, if any.
struct Step {
    // Steps stand in rising order of time, since the summary is given these values as its clock.
    std::int64_t ms;
    // Null, not an empty string, marks the tick.
    const char* error;
    // Null means that the step must print nothing.
    const char* printed;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST(FrameErrorSummary, TellsTheFirstErrorAndCountsTheRestOfEachMinute) {
    // The error told at once is left out of the count: A at 0, then B and C, gives 2 at 60000, and
    // 59999 is still too early. Where the tick is missed, e3 at 70000 brings out the count for e2
    // and is itself counted in a new minute from 70000, told at 130000. A minute without errors
    // ends silently, so the error after it is told at once again.
    const Scenario scenarios[] = {
        {"a single error is told at once and nothing follows",
         {{1000, "bad A", "frame error: bad A"},
          {61000, nullptr, nullptr},
          {62000, nullptr, nullptr}}},
        {"errors after the first are counted until the minute is over",
         {{0, "bad A", "frame error: bad A"},
          {10, "bad B", nullptr},
          {20, "bad C", nullptr},
          {59999, nullptr, nullptr},
          {60000, nullptr, "2 frames with errors in the last minute, the last: bad C"}}},
        {"one more error is a frame, not frames",
         {{0, "bad A", "frame error: bad A"},
          {5, "bad B", nullptr},
          {60000, nullptr, "1 frame with errors in the last minute, the last: bad B"}}},
        {"errors go on: every minute has its count",
         {{0, "e1", "frame error: e1"},
          {1, "e2", nullptr},
          {60000, nullptr, "1 frame with errors in the last minute, the last: e2"},
          {60001, "e3", nullptr},
          {60002, "e4", nullptr},
          {119999, nullptr, nullptr},
          {120000, nullptr, "2 frames with errors in the last minute, the last: e4"}}},
        {"a quiet minute ends the spell and the next error is told at once",
         {{0, "e1", "frame error: e1"},
          {1, "e2", nullptr},
          {60000, nullptr, "1 frame with errors in the last minute, the last: e2"},
          {120000, nullptr, nullptr},
          {130000, "e3", "frame error: e3"}}},
        {"a minute over without its tick is told at the next error",
         {{0, "e1", "frame error: e1"},
          {1, "e2", nullptr},
          {70000, "e3", "1 frame with errors in the last minute, the last: e2"},
          {130000, nullptr, "1 frame with errors in the last minute, the last: e3"}}},
    };
    for (const auto& scenario : scenarios) {
        // A new one for each scenario, because its state carries over from step to step.
        FrameErrorSummary summary;
        for (const Step& step : scenario.steps) {
            // Either call may return a line: an error can bring out the count of a minute that is
            // already over.
            const std::optional<std::string> line =
                step.error ? summary.frameFailed(step.error, step.ms) : summary.due(step.ms);
            // Compared as optionals, so that no line and an empty line stay different results.
            const std::optional<std::string> expected =
                step.printed ? std::optional<std::string>(step.printed) : std::nullopt;
            EXPECT_EQ(line, expected) << scenario.name << ", at " << step.ms << " ms";
        }
    }
}

} // namespace
} // namespace brevant::record

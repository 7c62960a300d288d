#pragma once
// The round counts of the stress tests, in one place. Each test runs its
// documented count (a smaller one where a sanitizer slows each round down
// many times, so that scripts/test stays well inside CI's time) unless the
// environment variable named here sets another (a positive integer), e.g. to
// run a hundred thousand closes overnight:
//
//   BREVANT_STRESS_CLOSES=100000 ctest -L stress
//
// The README's "Working on Brevant" lists the same table.

#include <cstdlib>
#include <string>

namespace brevant::testing {

struct StressCount {
    const char* variable;
    int documented;
    int underSanitizers;
};

// Settings writers SIGKILLed at a random moment of an update (each round
// forks a writer: about 90 ms a round under AddressSanitizer).
inline constexpr StressCount kKilledWriters{"BREVANT_STRESS_KILLED_WRITERS", 1000, 200};
// Reindexes of fifty sidecars SIGKILLed at a random moment (each round forks
// a child and reads the fifty again to mend the logbook after it: 50 ms a
// round, 800 ms under AddressSanitizer).
inline constexpr StressCount kKilledReindexes{"BREVANT_STRESS_KILLED_REINDEXES", 100, 20};
// Closes of the port while a batch of frames waits to be handed over.
inline constexpr StressCount kClosesUnderLoad{"BREVANT_STRESS_CLOSES", 10000, 10000};
// Devices unplugged mid-stream under the whole program.
inline constexpr StressCount kUnplugs{"BREVANT_STRESS_UNPLUGS", 100, 100};

inline int stressRounds(const StressCount& count) {
    if (const char* text = std::getenv(count.variable)) {
        char* end = nullptr;
        const long rounds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && rounds > 0 && rounds <= 100'000'000) {
            return static_cast<int>(rounds);
        }
    }
#ifdef BREVANT_SANITIZED_BUILD
    return count.underSanitizers;
#else
    return count.documented;
#endif
}

} // namespace brevant::testing

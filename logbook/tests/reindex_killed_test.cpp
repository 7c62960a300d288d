// A process reindexing fifty changed sidecars into the logbook, SIGKILLed at
// a random moment over and over: the logbook it leaves must open as it is
// (never be taken for a broken one and moved aside), hold for every log
// either the row it had or the new one, and be mended by the next reindex.
// Every few rounds the child makes the logbook anew, so that some kills land
// in its schema's making too.

#include "logbook/log_indexing.h"
#include "logbook/logbook_file.h"
#include "testing/manual_time.h"
#include "testing/run_in_child.h"
#include "testing/stress_rounds.h"
#include "testing/temp_folder.h"
#include "testing/waiting_child.h"
#include "versioned_sidecars.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLogs = 50;

using Micros = std::chrono::microseconds;

Micros since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration_cast<Micros>(end - start);
}

// Where to kill a child: once it has told `afterSidecars` sidecars read
// (none: at once), `delay` later.
struct KillAt {
    std::size_t afterSidecars = 0;
    Micros delay{0};
};

// How a child ended, and when it told what. The times of a child not
// killed measure its steps: opening the logbook (to its first sidecar
// read), reading the sidecars, and writing their rows and closing.
struct ChildRun {
    testing::ChildResult child;
    std::size_t sidecarsRead = 0;
    Micros firstRead{0}, lastRead{0}, end{0}; // since the fork
};

class KilledReindex : public ::testing::Test {
  protected:
    KilledReindex() {
        for (int i = 0; i < kLogs; ++i) {
            logs_.push_back(testing::versionedLogPath(folder_ / "charges", i));
        }
    }

    void writeVersion(int version) {
        for (int i = 0; i < kLogs; ++i) {
            testing::writeSidecarVersion(logs_[i], i, version);
        }
    }

    void removeLogbook() {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::path companion = file_;
            companion += suffix;
            std::filesystem::remove(companion);
        }
    }

    // Reindexes in a child, which tells each sidecar read through a pipe;
    // kills it at `killAt` unless it ended before.
    ChildRun reindexInChild(std::optional<KillAt> killAt) {
        testing::Pipe progress;
        const auto start = Clock::now();
        const pid_t child = testing::startInChild(
            [&] {
                progress.closeReading();
                OpenedLogbook opened = openLogbook(file_, time_);
                if (opened.notice) {
                    std::fprintf(stderr, "the child moved the logbook aside: %s\n",
                                 opened.notice->c_str());
                    return testing::kChildFailedStatus;
                }
                Logbook logbook(std::move(opened.database));
                const std::filesystem::path folders[] = {folder_ / "charges"};
                reindex(logbook, folders, [&](std::size_t, std::size_t) {
                    if (::write(progress.writing(), "+", 1) != 1) {
                        std::abort();
                    }
                });
                return 0;
            },
            std::chrono::seconds(60));
        progress.closeWriting();
        ChildRun run;
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            return run;
        }
        // The pipe ends when the child does.
        bool ended = false;
        auto readOne = [&] {
            char told = 0;
            if (::read(progress.reading(), &told, 1) != 1) {
                run.end = since(start, Clock::now());
                ended = true;
                return;
            }
            run.lastRead = since(start, Clock::now());
            if (++run.sidecarsRead == 1) {
                run.firstRead = run.lastRead;
            }
        };
        if (killAt) {
            while (!ended && run.sidecarsRead < killAt->afterSidecars) {
                readOne();
            }
            std::this_thread::sleep_for(killAt->delay);
            ::kill(child, SIGKILL);
        }
        while (!ended) {
            readOne();
        }
        run.child = testing::waitForChild(child);
        return run;
    }

    std::vector<std::string> brokenLogbooks() const {
        std::vector<std::string> broken;
        for (const std::string& name : testing::namesIn(folder_.path())) {
            if (name.find(".broken-") != std::string::npos) {
                broken.push_back(name);
            }
        }
        return broken;
    }

    testing::TempFolder folder_;
    std::filesystem::path file_ = folder_ / "logbook.sqlite";
    testing::ManualTime time_;
    std::vector<std::filesystem::path> logs_;
};

TEST_F(KilledReindex, TheLogbookOpensAsItIsAndTheNextReindexMendsIt) {
    // The kills are spread over the steps of a child's life, a third in
    // each: its making or opening of the logbook, its reading of the
    // sidecars, and its writing of their rows. Each kill waits for the
    // child to tell that it reached its step, then a random delay within
    // that step's measured time (the median of a few): a disk slow to flush
    // holds back the kills along with the child.
    std::vector<Micros> opening, oneSidecar, writing;
    for (int version = 1; version <= 5; ++version) {
        if (version == 1) {
            removeLogbook();
        }
        writeVersion(version);
        const ChildRun measured = reindexInChild(std::nullopt);
        ASSERT_TRUE(measured.child.succeeded()) << measured.child;
        ASSERT_EQ(measured.sidecarsRead, std::size_t{kLogs});
        opening.push_back(measured.firstRead);
        oneSidecar.push_back((measured.lastRead - measured.firstRead) / (kLogs - 1));
        writing.push_back(measured.end - measured.lastRead);
    }
    auto median = [](std::vector<Micros> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const Micros steps[] = {median(opening), median(oneSidecar), median(writing)};

    std::mt19937 random(20261201);
    auto upTo = [&](Micros limit) {
        return Micros(std::uniform_int_distribution<long>(0, limit.count())(random));
    };
    const int rounds = testing::stressRounds(testing::kKilledReindexes);
    int whileOpening = 0, whileReading = 0, beforeCommit = 0, afterCommit = 0, ranToEnd = 0;
    for (int round = 0; round < rounds; ++round) {
        const int version = 6 + round;
        const bool fresh = round % 5 == 4;
        if (fresh) {
            removeLogbook();
        }
        writeVersion(version);
        KillAt killAt;
        switch (round % 3) {
        case 0:
            killAt = {0, upTo(steps[0])};
            break;
        case 1:
            killAt = {std::uniform_int_distribution<std::size_t>(1, kLogs - 1)(random),
                      upTo(steps[1])};
            break;
        default:
            killAt = {kLogs, upTo(steps[2])};
            break;
        }
        const ChildRun killed = reindexInChild(killAt);
        SCOPED_TRACE("round " + std::to_string(round) + (fresh ? ", a new logbook" : "") +
                     ", killed " + std::to_string(killAt.delay.count()) + " us after sidecar " +
                     std::to_string(killAt.afterSidecars) + ", having read " +
                     std::to_string(killed.sidecarsRead));
        if (killed.child.exited) {
            ASSERT_TRUE(killed.child.succeeded()) << killed.child;
        } else {
            ASSERT_TRUE(killed.child.killedBy(SIGKILL)) << killed.child;
        }

        OpenedLogbook opened = openLogbook(file_, time_);
        ASSERT_EQ(opened.notice, std::nullopt);
        Logbook logbook(std::move(opened.database));
        // A row is the one the log had, or the new one; none half of each.
        std::int64_t atOld = 0, atNew = 0, none = 0;
        for (int i = 0; i < kLogs; ++i) {
            const std::optional<IndexedCharge> row = logbook.chargeAt(logs_[i]);
            if (!row) {
                ++none;
            } else if (*row == testing::rowOfVersion(logs_[i], i, version)) {
                ++atNew;
            } else {
                EXPECT_TRUE(*row == testing::rowOfVersion(logs_[i], i, version - 1))
                    << logs_[i] << " holds \"" << row->note << "\"";
                ++atOld;
            }
        }
        EXPECT_TRUE(fresh || none == 0) << none << " rows are gone";

        const std::filesystem::path folders[] = {folder_ / "charges"};
        EXPECT_EQ(
            reindex(logbook, folders),
            (IndexingCounts{.logs = kLogs, .added = none, .updated = atOld, .unchanged = atNew}));
        EXPECT_EQ(testing::rowsNotAtVersion(logbook, logs_, version), std::vector<std::string>{});
        EXPECT_EQ(logbook.charges({}).size(), std::size_t{kLogs});
        EXPECT_EQ(brokenLogbooks(), std::vector<std::string>{});
        if (::testing::Test::HasFailure()) {
            break;
        }
        if (killed.child.exited) {
            ++ranToEnd;
        } else if (atNew > 0) {
            ++afterCommit;
        } else if (killed.sidecarsRead == kLogs) {
            ++beforeCommit;
        } else if (killed.sidecarsRead > 0) {
            ++whileReading;
        } else {
            ++whileOpening;
        }
    }
    std::printf("%d rounds; a child took %ld us to open the logbook, %ld us a sidecar, %ld us to"
                " write the rows and end. Killed while opening the logbook %d, while reading"
                " the sidecars %d, before its rows were committed %d, after %d; ran to its"
                " end %d\n",
                rounds, static_cast<long>(steps[0].count()), static_cast<long>(steps[1].count()),
                static_cast<long>(steps[2].count()), whileOpening, whileReading, beforeCommit,
                afterCommit, ranToEnd);
}

} // namespace
} // namespace brevant

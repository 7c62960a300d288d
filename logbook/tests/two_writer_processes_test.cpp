// Two programs writing one logbook at once, as the program and
// brevant-record do: one reindexes its folder over and over while its
// sidecars change; the other puts the row of each charge of its own as its
// sidecar changes, and reconciles now and then. Neither may ever fail (no
// "database is locked"), and at the end every row holds the figures of the
// last version of its sidecar: no update lost, none overwritten by an older.
//
// Processes, not threads: SQLite's locks between two processes go through
// the file, its write-ahead log and its shared-memory index; a second
// connection of one process (concurrent_connections_test) shares more.

#include "logbook/log_indexing.h"
#include "logbook/logbook_file.h"
#include "testing/manual_time.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/waiting_child.h"
#include "versioned_sidecars.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLogsEach = 12;
constexpr int kIndexerRounds = 40; // each writes all of its sidecars again
constexpr int kRecorderPuts = 240; // each writes one sidecar again
constexpr int kPutsPerReconcile = 8;

// The version of log `log`'s sidecar that the recorder writes last.
int lastRecordedVersion(int log) {
    int last = 0;
    for (int put = 1; put <= kRecorderPuts; ++put) {
        last = put % kLogsEach == log ? put : last;
    }
    return last;
}

class TwoWriterProcesses : public ::testing::Test {
  protected:
    TwoWriterProcesses() {
        for (int i = 0; i < kLogsEach; ++i) {
            indexerLogs_.push_back(testing::versionedLogPath(indexerFolder_, i, "COM4"));
            recorderLogs_.push_back(testing::versionedLogPath(recorderFolder_, i, "COM5"));
        }
    }

    Logbook openedLogbook() {
        OpenedLogbook opened = openLogbook(file_, time_);
        if (opened.notice) {
            throw std::runtime_error(*opened.notice);
        }
        return Logbook(std::move(opened.database));
    }

    // Starts `work` in a child that waits for the start to be given, so
    // that both children begin at once, opening the logbook too.
    template <typename Work> pid_t startWriter(const char* name, Work work) {
        return testing::startInChild(
            [this, name, work] {
                start_.closeWriting();
                testing::waitForClosing(start_);
                const auto began = Clock::now();
                Logbook logbook = openedLogbook();
                work(logbook);
                std::fprintf(
                    stderr, "the %s wrote for %.0f ms\n", name,
                    std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            },
            std::chrono::seconds(120));
    }

    testing::TempFolder folder_;
    std::filesystem::path file_ = folder_ / "logbook.sqlite";
    std::filesystem::path indexerFolder_ = folder_ / "indexed";
    std::filesystem::path recorderFolder_ = folder_ / "recorded";
    std::vector<std::filesystem::path> indexerLogs_, recorderLogs_;
    testing::ManualTime time_;
    testing::Pipe start_;
};

TEST_F(TwoWriterProcesses, LoseNoUpdateAndNeverFail) {
    const pid_t indexer = startWriter("indexer", [&](Logbook& logbook) {
        const std::filesystem::path folders[] = {indexerFolder_};
        for (int round = 1; round <= kIndexerRounds; ++round) {
            for (int i = 0; i < kLogsEach; ++i) {
                testing::writeSidecarVersion(indexerLogs_[i], i, round);
            }
            reindex(logbook, folders);
        }
    });
    const pid_t recorder = startWriter("recorder", [&](Logbook& logbook) {
        for (int put = 1; put <= kRecorderPuts; ++put) {
            const int log = put % kLogsEach;
            testing::writeSidecarVersion(recorderLogs_[log], log, put);
            logbook.put(readIndexedCharge(recorderLogs_[log]));
            if (put % kPutsPerReconcile == 0) {
                reconcile(logbook);
            }
        }
    });
    start_.closeWriting();
    const testing::ChildResult indexed = testing::waitForChild(indexer);
    const testing::ChildResult recorded = testing::waitForChild(recorder);
    EXPECT_TRUE(indexed.succeeded()) << "the indexer: " << indexed;
    EXPECT_TRUE(recorded.succeeded()) << "the recorder: " << recorded;

    Logbook logbook = openedLogbook();
    std::vector<std::string> wrong =
        testing::rowsNotAtVersion(logbook, indexerLogs_, kIndexerRounds);
    for (int i = 0; i < kLogsEach; ++i) {
        const std::optional<IndexedCharge> row = logbook.chargeAt(recorderLogs_[i]);
        if (!row || *row != testing::rowOfVersion(recorderLogs_[i], i, lastRecordedVersion(i))) {
            wrong.push_back(recorderLogs_[i].filename().string() + ": \"" +
                            (row ? row->note : "no row") + "\", not version " +
                            std::to_string(lastRecordedVersion(i)));
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(logbook.charges({}).size(), std::size_t{2 * kLogsEach});
}

} // namespace
} // namespace brevant

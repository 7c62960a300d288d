// The logs of a charges folder as the past-charge dialog lists them.

#include "chargelog/charge_log_listing.h"
#include "chargelog/csv_format.h"
#include "chargelog/sidecar.h"
#include "testing/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace brevant {
namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends, before any
// listing opens it. Binary mode keeps line feeds and control bytes as they are given.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The summary stays unset here. That alone makes a listed charge count as running, so a test that
// wants a finished one has to add the summary itself.
ChargeSidecar sidecarOn(const std::string& port) {
    ChargeSidecar sidecar;
    sidecar.portLabel = port;
    sidecar.parameters = defaultChargeParameters();
    return sidecar;
}

TEST(ChargeLogListing, ListsEveryLogNewestFirstWithWhatItsSidecarTells) {
    testing::TempFolder folder;
    const std::filesystem::path charges = folder / "charges";
    std::filesystem::create_directories(charges);
    struct Log {
        const char* stem;
        const char* sidecar; // "finished", "running", "broken", "none"
    };
    // The stems are out of time order on purpose: the third is older than the second, so the
    // expected order can only come from sorting. Each log stands for another state its sidecar can
    // be in.
    const Log logs[] = {
        {"2026-12-15T08-00-00_COM1", "finished"},
        {"2026-12-17T09-30-00_COM2", "running"},
        {"2026-12-16T10-00-00_COM3", "broken"},
        {"2026-12-14T07-00-00_COM4", "none"},
    };
    for (const Log& log : logs) {
        writeText(charges / (std::string(log.stem) + ".bdf.csv"), csvHeaderLine());
        const std::filesystem::path json = charges / (std::string(log.stem) + ".json");
        const std::string kind = log.sidecar;
        // The date and time take 19 characters and the underscore one more, so the port starts at
        // index 20: "2026-12-15T08-00-00_COM1" gives "COM1".
        ChargeSidecar sidecar = sidecarOn(std::string(log.stem).substr(20));
        if (kind == "finished") {
            ChargeSummary summary;
            summary.durationSeconds = 3725.4;
            summary.capacityMah = 812.5;
            summary.end = {ChargeEndKind::Completed, 0};
            sidecar.summary = summary;
            writeSidecarAtomically(json, sidecar);
        } else if (kind == "running") {
            writeSidecarAtomically(json, sidecar);
        } else if (kind == "broken") {
            // The text breaks off after a key, so it is no complete JSON. The file is there and
            // can be opened, which keeps this case apart from the log that has no sidecar.
            writeText(json, "{\"programName\": ");
        }
    }
    // Neither a log nor a folder of logs.
    writeText(charges / "notes.txt", "x");
    // A folder with the ending of a log shows that the name alone does not make an entry.
    std::filesystem::create_directories(charges / "old.bdf.csv");

    const std::vector<ChargeLogEntry> entries = listChargeLogs(charges);
    // The entries are indexed from here on, so a wrong count has to stop the test.
    ASSERT_EQ(entries.size(), 4u);

    EXPECT_EQ(entries[0].csv, charges / "2026-12-17T09-30-00_COM2.bdf.csv");
    EXPECT_EQ(entries[0].started, "2026-12-17 09:30:00");
    EXPECT_EQ(entries[0].port, "COM2");
    EXPECT_EQ(entries[0].endReason, "running");
    // Duration and capacity come from the summary. A charge without one has them empty rather than
    // zero, so the two cannot be mistaken for measured values.
    EXPECT_FALSE(entries[0].durationSeconds.has_value());
    EXPECT_FALSE(entries[0].capacityMah.has_value());
    EXPECT_EQ(entries[0].problem, "");

    // An unreadable sidecar does not drop the log. The start still comes from the file name, and
    // the problem text says what is wrong.
    EXPECT_EQ(entries[1].started, "2026-12-16 10:00:00");
    EXPECT_NE(entries[1].problem.find("not a charge log sidecar"), std::string::npos)
        << entries[1].problem;

    EXPECT_EQ(entries[2].started, "2026-12-15 08:00:00");
    EXPECT_EQ(entries[2].port, "COM1");
    EXPECT_EQ(entries[2].durationSeconds, 3725.4);
    EXPECT_EQ(entries[2].capacityMah, 812.5);
    EXPECT_EQ(entries[2].endReason, "completed");

    EXPECT_EQ(entries[3].started, "2026-12-14 07:00:00");
    EXPECT_NE(entries[3].problem.find("Cannot read"), std::string::npos) << entries[3].problem;
    // The file name ends in COM4, yet the port stays empty: it is taken from the sidecar and not
    // guessed from the name.
    EXPECT_EQ(entries[3].port, "");
}

TEST(ChargeLogListing, ChargesOfOneSecondGoByTheNumberTheirNamesGot) {
    testing::TempFolder folder;
    // Sorted as text these names would come out the other way round, as "-10" is before "-2" and
    // "-" before ".". The number has to be compared as a number, with a name without one as the
    // oldest.
    for (const char* name :
         {"2026-12-17T09-30-00_COM1.bdf.csv", "2026-12-17T09-30-00_COM1-2.bdf.csv",
          "2026-12-17T09-30-00_COM1-10.bdf.csv"}) {
        writeText(folder / name, csvHeaderLine());
    }
    const auto entries = listChargeLogs(folder.path());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].csv.filename(), "2026-12-17T09-30-00_COM1-10.bdf.csv");
    EXPECT_EQ(entries[1].csv.filename(), "2026-12-17T09-30-00_COM1-2.bdf.csv");
    EXPECT_EQ(entries[2].csv.filename(), "2026-12-17T09-30-00_COM1.bdf.csv");
}

TEST(ChargeLogListing, AFolderThatIsNotThereListsNothing) {
    testing::TempFolder folder;
    EXPECT_TRUE(listChargeLogs(folder / "never made").empty());
}

TEST(ChargeLogListing, ALogNamedOtherwiseGoesByItsLastChange) {
    testing::TempFolder folder;
    writeText(folder / "2026-12-17T09-30-00_COM1.bdf.csv", csvHeaderLine());
    // This name holds no date, so its start has to come from the time of the file's last change.
    writeText(folder / "renamed.bdf.csv", csvHeaderLine());
    // Far in the past: listed after the named one, whatever today is.
    std::filesystem::last_write_time(folder / "renamed.bdf.csv",
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(24 * 365 * 20));
    const auto entries = listChargeLogs(folder.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].csv.filename(), "renamed.bdf.csv");
    // The text itself depends on the day the test runs, so only its length is checked: 19
    // characters, as for a start taken from a name.
    EXPECT_EQ(entries[1].started.size(), std::string("2006-12-17 09:30:00").size());
}

} // namespace
} // namespace brevant

// A log or a sidecar that is not the file its name claims: a FIFO, a link to
// /dev/zero or to another file, a sidecar far too large. Every reader says
// so, naming the file, and none blocks or reads without end.

#include "chargelog/charge_log_error.h"
#include "chargelog/charge_log_listing.h"
#include "chargelog/csv_format.h"
#include "chargelog/interrupted_logs.h"
#include "chargelog/log_reader.h"
#include "chargelog/logged_charge.h"
#include "chargelog/logged_charge_recording.h"
#include "chargelog/sidecar.h"
#include "testing/temp_folder.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;

// A FIFO whose other end keeps being opened for writing and closed again.
// A reader that opened the FIFO as a file, blocking, is let go that way and
// then reads an empty file, so its test fails on what it read rather than
// never ending.
class Fifo {
  public:
    explicit Fifo(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        writer_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            done_ = true;
        });
    }
    ~Fifo() {
        stop_ = true;
        // The writer may wait in its open for a reader: be one until it ends.
        while (!done_) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        writer_.join();
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

  private:
    fs::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread writer_;
};

// A charge log of one row with its sidecar, in a folder of its own.
struct GoodLog {
    explicit GoodLog(const fs::path& folder)
        : csv(folder / "2026-12-17T08-00-00_COM1.bdf.csv"), sidecar(sidecarPathOf(csv)) {
        ChargeRow row;
        row.testTime = 0.5;
        row.unixTime = 1'800'000'000.5;
        row.frame = "20020004000100";
        std::string text = csvHeaderLine();
        appendCsvRow(text, row);
        testing::writeFile(csv, text);
        ChargeSidecar s;
        s.portLabel = "COM1";
        s.parameters = defaultChargeParameters();
        writeSidecarAtomically(sidecar, s);
    }
    fs::path csv;
    fs::path sidecar;
};

// What a reader raised, or "(read)".
std::string errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const ChargeLogError& e) {
        return e.message();
    }
    return "(read)";
}

// How a file can be other than it claims; `make` puts it at the path and
// returns what keeps it there.
struct Impostor {
    const char* name;
    std::function<std::shared_ptr<void>(const fs::path& at, const fs::path& realFile)> make;
    const char* reason; // for a file no link is expected at
};

std::shared_ptr<void> fifoAt(const fs::path& at, const fs::path&) {
    fs::remove(at);
    return std::make_shared<Fifo>(at);
}

std::shared_ptr<void> linkTo(const fs::path& at, const fs::path& target) {
    fs::remove(at);
    fs::create_symlink(target, at);
    return nullptr;
}

const Impostor kImpostors[] = {
    {"a FIFO", &fifoAt, "not a regular file"},
    {"a link to /dev/zero",
     [](const fs::path& at, const fs::path&) { return linkTo(at, "/dev/zero"); },
     "a symbolic link"},
    {"a link to a good copy",
     [](const fs::path& at, const fs::path& real) {
         const fs::path copy = at.parent_path() / "elsewhere" / at.filename();
         fs::create_directories(copy.parent_path());
         fs::copy_file(real, copy);
         return linkTo(at, copy);
     },
     "a symbolic link"},
};

TEST(UnexpectedSidecar, EveryReaderRefusesItNamingTheFile) {
    struct Reader {
        const char* name;
        std::function<std::string(const GoodLog&)> error;
    };
    const Reader readers[] = {
        {"the sidecar reader",
         [](const GoodLog& log) { return errorOf([&] { readSidecar(log.sidecar); }); }},
        {"the listing",
         [](const GoodLog& log) {
             const std::vector<ChargeLogEntry> entries = listChargeLogs(log.csv.parent_path());
             return entries.size() == 1 ? entries[0].problem : "(not listed once)";
         }},
        {"the logged charge",
         [](const GoodLog& log) { return errorOf([&] { readLoggedCharge(log.csv); }); }},
        {"the charts of a past charge",
         [](const GoodLog& log) { return errorOf([&] { recordChargeLogFile(log.csv); }); }},
        {"the finisher of interrupted logs",
         [](const GoodLog& log) { return errorOf([&] { finishInterruptedLog(log.sidecar); }); }},
    };
    for (const Impostor& impostor : kImpostors) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(impostor.name) + ", " + reader.name);
            testing::TempFolder folder;
            const GoodLog log(folder / "charges");
            const auto kept = impostor.make(log.sidecar, log.sidecar);
            EXPECT_EQ(reader.error(log),
                      "Cannot read " + log.sidecar.string() + ": " + impostor.reason);
        }
    }
}

TEST(UnexpectedSidecar, OneLargerThanAnySidecarIsRefused) {
    testing::TempFolder folder;
    const GoodLog log(folder.path());
    std::string huge = testing::readFile(log.sidecar);
    huge.insert(huge.size() - 2, std::string(kSidecarMaxBytes, ' '));
    testing::writeFile(log.sidecar, huge);
    EXPECT_EQ(errorOf([&] { readSidecar(log.sidecar); }),
              "Cannot read " + log.sidecar.string() + ": the file is larger than 4 MiB");
}

// A log the user names by its path: a link to it is the user's own and is
// followed; whatever it leads to must be a regular file.
TEST(UnexpectedLog, ANamedLogIsReadThroughALinkButNeverFromANonFile) {
    struct Reader {
        const char* name;
        std::function<void(const fs::path&)> read;
    };
    const Reader readers[] = {
        {"the log reader", [](const fs::path& csv) { readChargeLog(csv); }},
        {"the rows after a checkpoint",
         [](const fs::path& csv) { readChargeLogRowsAfter(csv, 0); }},
        {"the logged charge", [](const fs::path& csv) { readLoggedCharge(csv); }},
        {"the charts of a past charge", [](const fs::path& csv) { recordChargeLogFile(csv); }},
    };
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>(const fs::path& at, const fs::path& real)> make;
        const char* outcome; // after "Cannot read <csv>: "; empty when it reads
    } cases[] = {
        {"a FIFO", &fifoAt, "not a regular file"},
        {"a link to /dev/zero",
         [](const fs::path& at, const fs::path&) { return linkTo(at, "/dev/zero"); },
         "not a regular file"},
        {"a link to a folder",
         [](const fs::path& at, const fs::path&) { return linkTo(at, at.parent_path()); },
         "not a regular file"},
        {"a link to the log", kImpostors[2].make, ""},
    };
    for (const auto& c : cases) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(c.name) + ", " + reader.name);
            testing::TempFolder folder;
            const GoodLog log(folder.path());
            const auto kept = c.make(log.csv, log.csv);
            const std::string expected = *c.outcome == '\0'
                                             ? "(read)"
                                             : "Cannot read " + log.csv.string() + ": " + c.outcome;
            EXPECT_EQ(errorOf([&] { reader.read(log.csv); }), expected);
        }
    }
}

// A log found by listing a folder others may write to is not followed, by
// the listing nor by the finisher of interrupted logs.
TEST(UnexpectedLog, AListedLogThatIsNoFileOrALinkIsListedWithTheReason) {
    for (const Impostor& impostor : kImpostors) {
        SCOPED_TRACE(impostor.name);
        testing::TempFolder folder;
        const GoodLog log(folder / "charges");
        const auto kept = impostor.make(log.csv, log.csv);
        const std::vector<ChargeLogEntry> entries = listChargeLogs(log.csv.parent_path());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].started, "2026-12-17 08:00:00");
        EXPECT_EQ(entries[0].problem, "Cannot read " + log.csv.string() + ": " + impostor.reason);
        const std::string refused = "Cannot read " + log.csv.string() + ": " + impostor.reason;
        EXPECT_EQ(errorOf([&] { recordChargeLogFile(log.csv, ".", {}, LinkRule::Refuse); }),
                  refused);
        EXPECT_EQ(errorOf([&] { finishInterruptedLog(log.sidecar); }), refused);
    }
}

} // namespace
} // namespace brevant

/*
 * Turns a CSV charge log into its pyramid file in one pass over the text, with a second reading
 * for the charts when the caller gives none. buildLod reads pieces into a buffer, CsvPass cuts
 * them into lines, checks them and hands each row to the PyramidFileWriter, and an unfinished last
 * line goes into a checksum instead. The writer works on a temporary file beside the target, which
 * takes the target's name only after finish() and close() have succeeded. Any error before that
 * leaves by an exception, and the temporary file is removed on the way out.
 */
#include "lod/lod_builder.h"

#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"
#include "chargelog/logged_charge_recording.h"
#include "common/atomic_replace.h"
#include "common/bounded_file.h"
#include "common/system_error_text.h"
#include "crc32c.h"
#include "lod_line.h"
#include "pyramid_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;

// A piece of the CSV: large enough that reads cost nothing beside the rows,
// small enough to stay in the cache.
constexpr std::size_t kPieceBytes = 1024 * 1024;

// A new file beside `lod` for reading and writing (the levels above level 0
// are made by reading it back), under a name nobody can have prepared.
int createReadableTemporaryBeside(const fs::path& lod, fs::path& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    // Both bounds are inclusive and sizeof counts the closing NUL: 37 bytes for 36 letters and
    // digits, so the last index is 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryPrefix(lod);
        for (int i = 0; i < 8; ++i) {
            name += kLetters[pick(entropy)];
        }
        temporary = lod.parent_path() / name;
        const int fd =
            ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other error would meet the next name
        // as well, and goes to the caller in errno.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary file unless it was renamed.
struct TemporaryFile {
    fs::path path;
    int fd = -1;
    // Set once the rename has succeeded; until then every way out of buildLod deletes the file.
    bool kept = false;
    ~TemporaryFile() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!kept && !path.empty()) {
            ::unlink(path.c_str());
        }
    }
};

class CsvPass {
  public:
    CsvPass(const fs::path& csv, lod::PyramidFileWriter& out) : csv_(csv.string()), out_(out) {
        header_ = csvHeaderLine();
    }

    // The whole lines at the start of `text`; returns how many bytes they take.
    std::size_t lines(std::string_view text) {
        std::size_t from = 0;
        lod::LodSample sample;
        for (;;) {
            const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
            if (found == nullptr) {
                break;
            }
            const std::size_t end =
                static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
            // The line keeps its "\n": the header is compared with it and addRow() gets it, while
            // readRowLine() wants the line without.
            const std::string_view line = text.substr(from, end + 1 - from);
            ++lineNumber_;
            if (line.size() > kLodMaxLineBytes) {
                fail("the line is longer than any row");
            }
            if (lineNumber_ == 1) {
                if (line != header_) {
                    fail("the header is not that of a charge log");
                }
            } else {
                if (const char* problem =
                        lod::readRowLine(line.substr(0, line.size() - 1), sample)) {
                    fail(problem);
                }
                // Equal times are allowed, only a step back is refused. Before the first row there
                // is no last time to compare with.
                if (out_.hasRows() && sample.time < out_.lastTime()) {
                    fail("the Test Time goes back");
                }
                out_.addRow(sample, line);
            }
            from = end + 1;
        }
        // The bytes of the whole lines only; the caller moves the rest to the front of its buffer
        // and reads on. 0 when no line ended yet.
        return from;
    }

    // What follows the last "\n": a torn row, or a header cut short.
    void torn(std::string_view rest) {
        ++lineNumber_;
        if (lineNumber_ == 1 || rest.size() > kLodMaxLineBytes) {
            fail(lineNumber_ == 1 ? "the header is not whole" : "the line is longer than any row");
        }
        // A torn row is not added to the pyramid, but its bytes still reach finish() through this
        // checksum.
        tailCrc_.update(rest);
    }
    void noTornLine() {
        if (lineNumber_ == 0) {
            ++lineNumber_;
            fail("the header is not whole");
        }
    }
    std::uint32_t tailCrc() const { return tailCrc_.value(); }

  private:
    [[noreturn]] void fail(const char* problem) const {
        throw LodError(csv_ + ", line " + std::to_string(lineNumber_) + ": " + problem);
    }

    std::string csv_;
    lod::PyramidFileWriter& out_;
    std::string header_;
    std::uint64_t lineNumber_ = 0;
    lod::Crc32c tailCrc_;
};

// The charts of the log as the live recorder drew them; none without its
// sidecar, or for rows the log's reader refuses (opening the charge then
// says why).
std::optional<LodCharts> recordedCharts(const fs::path& csv, const LodBuildOptions& options) {
    try {
        const auto recording = recordChargeLogFile(csv, ".", options.stopRequested);
        return chartsOf(recording->recorder());
    } catch (const ChargeLogReadStopped&) {
        // A stop during this second reading cancels the whole build rather than passing for a log
        // without charts.
        throw LodBuildCancelled("Making the pyramid of " + csv.string() + " was stopped");
    } catch (const BrevantError&) {
        return std::nullopt;
    }
}

} // namespace

LodBuildReport buildLod(const fs::path& csv, const std::vector<ChargeGap>& gaps,
                        const LodBuildOptions& options) {
    LodBuildReport report;
    report.lod = options.lod ? *options.lod : lodPathOf(csv);
    // Checked before anything is opened, so a bad block size leaves no file behind.
    if (options.blockRows < kLodMinBlockRows || options.blockRows > kLodMaxBlockRows) {
        throw LodError("Cannot write " + report.lod.string() + ": " +
                       std::to_string(options.blockRows) + " rows a block is out of range");
    }
    OpenedRegularFile in(csv, LinkRule::Follow);
    if (!in.isOpen()) {
        throw LodError("Cannot read " + csv.string() + ": " + in.reason());
    }
    TemporaryFile temporary;
    temporary.fd = createReadableTemporaryBeside(report.lod, temporary.path);
    if (temporary.fd < 0) {
        // The path may name a file somebody else made, the last name tried; cleared, so that the
        // destructor does not delete it.
        temporary.path.clear();
        throw LodError("Cannot write " + report.lod.string() + ": " + systemErrorText(errno));
    }
    lod::PyramidFileWriter out(temporary.fd, report.lod.string(), options.blockRows, false);
    for (const ChargeGap& gap : gaps) {
        out.noteGap(gap.start, gap.end);
    }

    CsvPass pass(csv, out);
    const auto sizeAtStart = static_cast<std::uint64_t>(in.size());
    // At most kLodMaxLineBytes are carried over from one round to the next, so each read has room
    // for at least kPieceBytes + 1 bytes. It therefore never asks for 0 bytes, and a result of 0
    // can only mean the end of the file.
    std::string buffer(kPieceBytes + kLodMaxLineBytes + 1, '\0');
    std::size_t held = 0;
    std::uint64_t read = 0;
    for (;;) {
        if (options.stopRequested && options.stopRequested()) {
            throw LodBuildCancelled("Making the pyramid of " + csv.string() + " was stopped");
        }
        const ssize_t n = ::read(in.descriptor(), buffer.data() + held, buffer.size() - held);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw LodError("Cannot read " + csv.string() + ": " + systemErrorText(errno));
        }
        if (n == 0) {
            break;
        }
        held += static_cast<std::size_t>(n);
        read += static_cast<std::uint64_t>(n);
        const std::size_t used = pass.lines({buffer.data(), held});
        // What is left is the start of a line, shorter than any row may be
        // when it is to go on: the buffer has room for a whole one after it.
        if (held - used > kLodMaxLineBytes) {
            // Always throws here: either the header has not ended yet or the rest is longer than a
            // line may be.
            pass.torn({buffer.data() + used, held - used});
        }
        // The two ranges can overlap when little was used, which memcpy does not allow.
        std::memmove(buffer.data(), buffer.data() + used, held - used);
        held -= used;
        if (options.progress) {
            // The log may grow while it is read: with 5 MB at the start and 6 MB read, this
            // reports 6 of 6, not 6 of 5.
            options.progress(read, std::max(read, sizeAtStart));
        }
    }
    if (held > 0) {
        pass.torn({buffer.data(), held});
    } else {
        pass.noTornLine();
    }
    std::optional<LodCharts> recorded;
    // Charts from the caller take precedence and spare reading the log a second time.
    if (!options.charts) {
        recorded = recordedCharts(csv, options);
    }
    // `read` counts every byte of the CSV, the torn tail included. A null pointer says that no
    // charts were kept.
    out.finish(read, pass.tailCrc(),
               options.charts ? options.charts
               : recorded     ? &*recorded
                              : nullptr);
    report.rows = out.rowCount();
    report.csvBytes = read;
    report.lodBytes = out.fileBytes();

    if (::close(temporary.fd) != 0) {
        // Given up even after a failed close, since the number may already belong to another file
        // and the destructor must not close it again.
        temporary.fd = -1;
        throw LodError("Cannot write " + report.lod.string() + ": " + systemErrorText(errno));
    }
    temporary.fd = -1;
    // Both names are in one directory, so the rename replaces an older pyramid in one step and
    // readers find either the old file or the new.
    if (::rename(temporary.path.c_str(), report.lod.c_str()) != 0) {
        throw LodError("Cannot write " + report.lod.string() + ": " + systemErrorText(errno));
    }
    temporary.kept = true;
    return report;
}

} // namespace brevant

/*
 * Makes a pyramid alongside the writing of its log, from the same bytes that go into the CSV. The
 * constructor creates the file, appendWritten() parses whole rows and hands them to the
 * PyramidFileWriter, noteGap() passes gaps on, and finish() completes and closes the file. The
 * bytes must come in order and without holes. A failure is kept in failure_ and drops file_, after
 * which the later calls do nothing.
 */
#include "lod/lod_writer.h"

#include "chargelog/csv_format.h"
#include "common/system_error_text.h"
#include "crc32c.h"
#include "lod_line.h"
#include "pyramid_file_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brevant {

LodWriter::LodWriter(const std::filesystem::path& lod, std::uint32_t blockRows) : path_(lod) {
    if (blockRows < kLodMinBlockRows || blockRows > kLodMaxBlockRows) {
        fail("Cannot write " + lod.string() + ": " + std::to_string(blockRows) +
             " rows a block is out of range");
        return;
    }
    // A pyramid left at the name is an older one's (of a log since removed):
    // the new one replaces it, and is created anew, so that nothing planted
    // there is written through.
    if (::unlink(lod.c_str()) != 0 && errno != ENOENT) {
        fail("Cannot write " + lod.string() + ": " + systemErrorText(errno));
        return;
    }
    // O_EXCL makes this fail if something took the name again after the unlink.
    fd_ = ::open(lod.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        fail("Cannot write " + lod.string() + ": " + systemErrorText(errno));
        return;
    }
    try {
        file_ = std::make_unique<lod::PyramidFileWriter>(fd_, lod.string(), blockRows, true);
    } catch (const LodError& e) {
        fail(e.message());
    }
}

LodWriter::~LodWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LodWriter::fail(const std::string& why) {
    // The first reason is kept, since later ones may only follow from it.
    if (failure_.empty()) {
        failure_ = why;
    }
    // The writer goes before the descriptor it was given is closed.
    file_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void LodWriter::appendWritten(std::uint64_t offset, std::string_view bytes) {
    if (!file_ || finished_) {
        return;
    }
    // The header is compared in one piece, so the first call must bring all of it. Rows may follow
    // it in the same call.
    if (offset == 0) {
        const std::string header = csvHeaderLine();
        if (bytes.substr(0, header.size()) != header) {
            fail(path_.string() + ": the log does not start with the charge log's header");
            return;
        }
        bytes.remove_prefix(header.size());
        offset = header.size();
    }
    // Bytes told twice or left out would shift the offset of each later block, so either ends the
    // writing.
    if (offset != file_->coveredBytes()) {
        fail(path_.string() + ": the log's bytes at " + std::to_string(offset) +
             " do not follow those before, at " + std::to_string(file_->coveredBytes()));
        return;
    }
    try {
        lod::LodSample sample;
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            // end leaves out the newline, so a row with its newline may be kLodMaxLineBytes long
            // but no longer. A call must end with a whole row, as no part is kept for the next
            // one.
            if (end == std::string_view::npos || end >= kLodMaxLineBytes) {
                fail(path_.string() + ": the log's row at byte " +
                     std::to_string(file_->coveredBytes()) + " is not whole");
                return;
            }
            const std::string_view line = bytes.substr(0, end + 1);
            if (const char* problem = lod::readRowLine(line.substr(0, end), sample)) {
                fail(path_.string() + ": the log's row at byte " +
                     std::to_string(file_->coveredBytes()) + " is no row: " + problem);
                return;
            }
            // Equal times are allowed. Going back is not, because rows are later found by a binary
            // search over the blocks' times.
            if (file_->hasRows() && sample.time < file_->lastTime()) {
                fail(path_.string() + ": the Test Time of the log's row at byte " +
                     std::to_string(file_->coveredBytes()) + " goes back");
                return;
            }
            file_->addRow(sample, line);
            bytes.remove_prefix(line.size());
        }
    } catch (const LodError& e) {
        fail(e.message());
    }
}

void LodWriter::noteGap(const ChargeGap& gap) {
    if (file_ && !finished_) {
        file_->noteGap(gap.start, gap.end);
    }
}

void LodWriter::finish() {
    finishWith(nullptr);
}

void LodWriter::finish(const LodCharts& charts) {
    finishWith(&charts);
}

void LodWriter::finishWith(const LodCharts* charts) {
    if (!file_ || finished_) {
        return;
    }
    try {
        // Only whole rows were taken, so the log's size is the bytes covered, and the torn last
        // line is empty with the checksum of no bytes.
        file_->finish(file_->coveredBytes(), lod::crc32cOf({}), charts);
        finished_ = true;
    } catch (const LodError& e) {
        fail(e.message());
        return;
    }
    if (::close(fd_) != 0) {
        // Cleared before fail(), which would otherwise close the same descriptor again.
        fd_ = -1;
        fail("Cannot write " + path_.string() + ": " + systemErrorText(errno));
        return;
    }
    fd_ = -1;
}

std::uint64_t LodWriter::rowsWritten() const {
    // After a failure this is 0, not the number of rows taken until then.
    return file_ ? file_->rowCount() : 0;
}

} // namespace brevant

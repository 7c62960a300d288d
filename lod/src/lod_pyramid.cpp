/*
 * Opens a pyramid file beside the CSV log it sums up and answers simple questions about it. The
 * ways to open one gather the pyramid's bytes and a source of the CSV's bytes into one Data, then
 * pass both to checked(), which parses the bytes first and compares them with the log second. A
 * LodPyramid is made only when both steps pass; a step that fails gives an opening without a
 * pyramid, with the problem and its reason. The accessors here read the parsed Data and go back to
 * no file.
 */
#include "lod/lod_pyramid.h"

#include "common/bounded_file.h"
#include "common/system_error_text.h"
#include "csv_sources.h"
#include "pyramid_check.h"
#include "pyramid_data.h"

#include <cerrno>
#include <unistd.h>

namespace brevant {

namespace fs = std::filesystem;

// Null when the pyramid carries no charts. The pointer leads into data_, so it must not outlive
// the pyramid.
const LodCharts* LodPyramid::charts() const {
    return data_->charts ? &*data_->charts : nullptr;
}

std::filesystem::path lodPathOf(const fs::path& csv) {
    fs::path lod = csv;
    // Only a final .csv is replaced: run.csv gives run.lod, but run.txt gives run.txt.lod. The
    // case counts, so run.CSV gives run.CSV.lod.
    if (lod.extension() == ".csv") {
        return lod.replace_extension(".lod");
    }
    lod += ".lod";
    return lod;
}

namespace {

LodOpening refused(LodProblem problem, std::string reason) {
    return {nullptr, problem, std::move(reason)};
}

// The whole pyramid file, read as one: it is small beside its log.
std::optional<LodOpening> readPyramidFile(const fs::path& lod, std::uint64_t csvBytes,
                                          std::string& bytes) {
    OpenedRegularFile file(lod, LinkRule::Refuse);
    if (!file.isOpen()) {
        return refused(file.missing() ? LodProblem::Missing : LodProblem::Unreadable,
                       "Cannot read " + lod.string() + ": " + file.reason());
    }
    const auto size = static_cast<std::uint64_t>(file.size());
    // Tested before the buffer is made, so that a huge file at this name cannot make assign() take
    // as much memory.
    if (size > lod::largestPyramidOf(csvBytes)) {
        return refused(LodProblem::Damaged, lod.string() + ": it is too large for its log");
    }
    bytes.assign(size, '\0');
    std::size_t done = 0;
    // pread may give fewer bytes than asked, so the loop goes on from done. Bytes appended after
    // the size was taken are not read.
    while (done < bytes.size()) {
        const ssize_t n = ::pread(file.descriptor(), bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return refused(LodProblem::Unreadable,
                           "Cannot read " + lod.string() + ": " + systemErrorText(errno));
        }
        if (n == 0) {
            // It shrank while read: whoever did that will have finished it.
            bytes.resize(done);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

LodOpening checked(std::unique_ptr<LodPyramid::Data> data, std::string_view bytes,
                   const std::vector<ChargeGap>& gaps) {
    // The order matters: checkAgainstLog() uses the offsets, levels and trailer that this call
    // fills in.
    if (auto failure = lod::readPyramidBytes(bytes, *data)) {
        return refused(failure->problem, std::move(failure->what));
    }
    if (auto failure = lod::checkAgainstLog(*data, gaps)) {
        return refused(failure->problem, std::move(failure->what));
    }
    return {std::make_unique<LodPyramid>(std::move(data)), LodProblem::None, {}};
}

} // namespace

LodOpening LodPyramid::open(const fs::path& csv, const std::vector<ChargeGap>& gaps) {
    return open(lodPathOf(csv), csv, gaps);
}

LodOpening LodPyramid::open(const fs::path& lod, const fs::path& csv,
                            const std::vector<ChargeGap>& gaps) {
    auto file = std::make_unique<OpenedRegularFile>(csv, LinkRule::Follow);
    if (!file->isOpen()) {
        return refused(file->missing() ? LodProblem::Missing : LodProblem::Unreadable,
                       "Cannot read " + csv.string() + ": " + file->reason());
    }
    // The size comes from the same open file that becomes the CSV source below, so the bound and
    // the later reads concern one file.
    const auto csvBytes = static_cast<std::uint64_t>(file->size());
    std::string bytes;
    if (auto refusal = readPyramidFile(lod, csvBytes, bytes)) {
        return std::move(*refusal);
    }
    auto data = std::make_unique<Data>();
    data->name = lod.string();
    data->csvName = csv.string();
    data->csv = std::make_unique<lod::CsvFileSource>(std::move(file), csv.string());
    return checked(std::move(data), bytes, gaps);
}

LodOpening LodPyramid::open(std::string_view lodBytes, std::unique_ptr<LodCsvSource> csv,
                            const std::vector<ChargeGap>& gaps, const std::string& name) {
    auto data = std::make_unique<Data>();
    data->name = name;
    data->csvName = "the log of " + name;
    data->csv = std::move(csv);
    return checked(std::move(data), lodBytes, gaps);
}

LodPyramid::LodPyramid(std::unique_ptr<Data> data) : data_(std::move(data)) {}
// Defaulted here, where Data is a complete type, as the unique_ptr needs to delete it.
LodPyramid::~LodPyramid() = default;

std::uint32_t LodPyramid::rowCount() const {
    return data_->trailer.rowCount;
}
std::uint32_t LodPyramid::blockRows() const {
    return data_->header.blockRows;
}
std::uint32_t LodPyramid::levelCount() const {
    return data_->trailer.levelCount;
}

std::vector<ChargeGap> LodPyramid::gaps() const {
    // The file keeps when each gap was, not why.
    std::vector<ChargeGap> gaps;
    gaps.reserve(data_->gaps.size());
    for (const lod::GapEntry& gap : data_->gaps) {
        gaps.push_back({gap.start, gap.end, {}});
    }
    return gaps;
}

double LodPyramid::firstTime() const {
    // The top level is a single block over all rows, so its times are the log's. A log without
    // rows has no levels and gives 0.
    return data_->levels.empty() ? 0 : data_->levels.back().front().firstTime;
}

double LodPyramid::lastTime() const {
    return data_->levels.empty() ? 0 : data_->levels.back().front().lastTime;
}

} // namespace brevant

/*
 * Opens a log's rows through its pyramid, trying up to three places in turn: the pyramid found
 * beside the log, one built anew there, and one built in a temporary folder. The sidecar's gaps
 * are read first, since both the build and the opening take them. Whatever ends one try becomes
 * the reason told on the error stream before the next build. Found and built pyramids pass through
 * the same checks in tryPyramid.
 */
#include "pyramid_opening.h"

#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "common/bounded_file.h"
#include "common/system_error_text.h"
#include "lod/lod_builder.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <unistd.h>

namespace brevant::logtool {

namespace fs = std::filesystem;

namespace {

// Either `rows` is set or `reason` says why not.
struct Attempt {
    std::optional<LoggedRows> rows;
    std::string reason; // why not
    // Set only when the open itself failed; it turns the note into "has no pyramid yet" instead of
    // an open error.
    bool missing = false;
};

Attempt tryPyramid(const fs::path& lod, const fs::path& csv, const std::vector<ChargeGap>& gaps) {
    OpenedRegularFile file(lod, LinkRule::Refuse);
    if (!file.isOpen()) {
        return {std::nullopt, "Cannot read " + lod.string() + ": " + file.reason(), file.missing()};
    }
    std::error_code ec;
    // On failure file_size returns the largest value, and adding to it would wrap, so `ec` is
    // tested before the sum. The extra 1 MiB leaves room for short logs: a 10 MiB CSV admits a
    // pyramid of up to 11 MiB.
    const std::uintmax_t csvBytes = fs::file_size(csv, ec);
    // A pyramid is a small share of its log: a larger one is no pyramid.
    if (ec || static_cast<std::uintmax_t>(file.size()) > csvBytes + (std::uintmax_t{1} << 20)) {
        return {std::nullopt, lod.string() + ": it is too large for its log"};
    }
    LodOpening opening = LodPyramid::open(lod, csv, gaps);
    if (opening.problem != LodProblem::None) {
        return {std::nullopt, opening.reason};
    }
    return {LoggedRows(std::move(opening.pyramid), csv.string()), {}};
}

// Making a file in a folder takes both write and search permission. The answer can be out of date
// by the time of the build, so a failed write is still handled there.
bool folderWritable(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// A private folder for a pyramid the log's folder cannot hold, removed with
// what it holds.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        // mkdtemp replaces the X's in place, so the name must be a buffer of its own.
        std::string name = (fs::temp_directory_path() / "brevant-log-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            throw LodError("Cannot make a temporary folder in " +
                           fs::temp_directory_path().string() + ": " + systemErrorText(errno));
        }
        path_ = name;
    }
    ~TemporaryFolder() {
        // The error code keeps remove_all from throwing out of a destructor; a folder that cannot
        // be removed stays.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

LoggedRows builtIn(const fs::path& lod, const fs::path& csv, const std::vector<ChargeGap>& gaps) {
    LodBuildOptions options;
    options.lod = lod;
    buildLod(csv, gaps, options);
    Attempt built = tryPyramid(lod, csv, gaps);
    if (!built.rows) {
        throw LodError("The pyramid made from " + csv.string() +
                       " cannot be used: " + built.reason);
    }
    return std::move(*built.rows);
}

} // namespace

LoggedRows openLoggedRows(const fs::path& csv, std::ostream& err,
                          const std::optional<std::string>& distrust) {
    std::vector<ChargeGap> gaps;
    std::optional<std::string> noSidecar;
    try {
        gaps = readSidecar(sidecarPathOf(csv)).gaps;
    } catch (const BrevantError& e) {
        // The rows do not need it; a pyramid made without its gaps is not
        // to replace one that may have them.
        noSidecar = e.message();
    }
    const fs::path beside = lodPathOf(csv);
    std::string reason;
    if (distrust) {
        reason = *distrust;
    } else {
        Attempt attempt = tryPyramid(beside, csv, gaps);
        if (attempt.rows) {
            return std::move(*attempt.rows);
        }
        reason = attempt.missing ? csv.string() + " has no pyramid yet" : attempt.reason;
    }
    const bool writeBeside = !noSidecar && folderWritable(csv.parent_path());
    if (writeBeside) {
        err << "brevant-log: " << reason << "; making the pyramid " << beside.string() << '\n'
            << std::flush;
        try {
            return builtIn(beside, csv, gaps);
        } catch (const LodBuildCancelled&) {
            throw;
        } catch (const LodError& e) {
            // Not for a log that is none: only where the file cannot go.
            if (!e.message().starts_with("Cannot write ")) {
                throw;
            }
            // Only the start of the message tells a failed write from other errors, so rewording
            // it in the builder would end this fallback.
            reason = e.message();
        }
    }
    err << "brevant-log: " << reason << "; making the pyramid in a temporary file"
        << (noSidecar ? " (" + *noSidecar + ")" : std::string()) << '\n'
        << std::flush;
    // The folder outlives the building of the return value, so the pyramid is opened while its
    // file still exists, and the file is removed before the caller gets the rows.
    const TemporaryFolder folder;
    return builtIn(folder.path() / beside.filename(), csv, gaps);
}

} // namespace brevant::logtool

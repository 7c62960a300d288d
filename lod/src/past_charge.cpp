/*
 * Opens a logged charge and gives its charts and, where possible, its pyramid. The sidecar comes
 * first, as both ways need it. A pyramid that opens and holds charts is enough; otherwise the CSV
 * is read through for the charts, and a pyramid is built with them and opened. If that pyramid
 * fails, the charts still stand and pyramidProblem says why, while a stop request ends the call
 * with an exception.
 */
#include "lod/past_charge.h"

#include "chargelog/log_reader.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"

#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;

ChargeSidecar sidecarOf(const fs::path& csv) {
    try {
        return readSidecar(sidecarPathOf(csv));
    } catch (const ChargeLogError& e) {
        // Any error in reading the sidecar gets this type, so that a caller can tell it from an
        // error in the log.
        throw MissingSidecarError(e.message());
    }
}

// A link is opened only where the user named the log: the pyramid's reader
// follows links, so a listing's link is recorded (and refused) instead.
bool openableAsNamed(const fs::path& csv, LinkRule links) {
    struct stat st {};
    // lstat looks at the link itself. If it fails, the pyramid is passed over and record() deals
    // with the log.
    return links == LinkRule::Follow || (::lstat(csv.c_str(), &st) == 0 && !S_ISLNK(st.st_mode));
}

std::uint64_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The charts as recordChargeLogFile() makes them, with the CSV's bytes read
// told as the first half of the work.
std::unique_ptr<LoggedChargeRecording> record(const fs::path& csv, const ChargeSidecar& sidecar,
                                              const PastChargeOptions& options) {
    ChargeLogInput input(csv, options.links);
    for (const ParameterChange& change : sidecar.parameterChanges) {
        loggedMilliseconds(change.testTime, sidecarPathOf(csv));
    }
    auto recording =
        std::make_unique<LoggedChargeRecording>(sidecar, csv, options.decimalSeparator);
    const std::uint64_t size = sizeOf(input.descriptor());
    // Asked every few thousand rows by the reader, and here for the progress.
    const std::function<bool()> check = [&] {
        if (options.progress) {
            const off_t at = ::lseek(input.descriptor(), 0, SEEK_CUR);
            // The reading is told as the first half: a log of 100 bytes goes from 0 to 100 of 200.
            // The smaller value is taken in case the log grew after its size was read.
            options.progress(std::min<std::uint64_t>(at < 0 ? 0 : at, size), 2 * size);
        }
        return options.stopRequested && options.stopRequested();
    };
    forEachChargeLogRow(input, 0, check, [&](const ChargeRow& row) { recording->addRow(row); });
    recording->finish();
    return recording;
}

} // namespace

PastCharge openPastCharge(const fs::path& csv, const PastChargeOptions& options) {
    const ChargeSidecar sidecar = sidecarOf(csv);
    PastCharge charge;
    charge.parametersKnown = sidecar.parametersKnown;
    if (openableAsNamed(csv, options.links)) {
        LodOpening opened = LodPyramid::open(csv, sidecar.gaps);
        // A pyramid without charts does not do: the log is read again, and the pyramid built anew
        // with them.
        if (opened.pyramid && opened.pyramid->charts()) {
            // A copy, so that the charts can outlive the pyramid.
            charge.charts = std::make_shared<const LodCharts>(*opened.pyramid->charts());
            charge.pyramid = std::move(opened.pyramid);
            charge.fromPyramid = true;
            return charge;
        }
    }

    const auto recording = record(csv, sidecar, options);
    charge.charts = std::make_shared<const LodCharts>(chartsOf(recording->recorder()));
    charge.parametersKnown = recording->parametersKnown();
    try {
        LodBuildOptions build;
        build.blockRows = options.blockRows;
        // Only a pointer is given, so the charts must be made before the build and stay until it
        // ends.
        build.charts = charge.charts.get();
        build.stopRequested = options.stopRequested;
        if (options.progress) {
            build.progress = [&](std::uint64_t read, std::uint64_t all) {
                // The second half of the progress: 30 of 100 bytes become 130 of 200.
                options.progress(all + read, 2 * all);
            };
        }
        buildLod(csv, sidecar.gaps, build);
        LodOpening opened = LodPyramid::open(csv, sidecar.gaps);
        if (opened.pyramid) {
            charge.pyramid = std::move(opened.pyramid);
        } else {
            charge.pyramidProblem = opened.reason;
        }
    } catch (const LodBuildCancelled& e) {
        // A stop while building ends the call just as one while reading does, and the charts
        // already made are dropped.
        throw ChargeLogReadStopped(csv.string());
    } catch (const LodError& e) {
        charge.pyramidProblem = e.message();
    }
    return charge;
}

} // namespace brevant

#include "chargelog/charge_logger.h"

#include "charge_logger_state.h"
#include "chargelog/charge_log_error.h"
#include "charger/charge_row_decoding.h"
#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "common/errors.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace brevant {

ChargeLogClock systemChargeLogClock() {
    return chargeLogClockOn(eventLoopTime());
}

ChargeLogClock chargeLogClockOn(const TimeSource& time) {
    return {
        [&time] { return time.monotonicMs(); },
        [&time] { return time.unixMs(); },
        // The source's own zone: a replay's clock has none but UTC.
        [&time](std::int64_t unixMs) {
            const std::int64_t localMs = time.localWallClockMs(unixMs);
            const auto seconds = static_cast<std::time_t>(
                localMs >= 0 ? localMs / 1000 : -((-localMs + 999) / 1000));
            std::tm local{};
            ::gmtime_r(&seconds, &local);
            return local;
        },
    };
}

ChargeLogger::ChargeLogger(ChargeLogSetup setup, const ChargeParameters& parameters,
                           ChargeLogReport report)
    : ownWorker_(setup.worker ? nullptr : std::make_unique<DiskSyncWorker>()),
      worker_(setup.worker ? *setup.worker : *ownWorker_), setup_(std::move(setup)),
      parameters_(parameters), report_(std::move(report)),
      summaryWrites_(std::make_shared<SummaryWrites>()) {}

ChargeLogger::~ChargeLogger() {
    try {
        endCharge(ChargeStop::ProgramExit);
    } catch (...) {
        // The program ends either way; what could not be written is lost.
    }
    worker_.waitUntilDone();
}

void ChargeLogger::setDestination(bool logging, const std::filesystem::path& folder) {
    if (folder != setup_.folder) {
        folderReported_ = false; // a new folder may fail on its own
    }
    setup_.logging = logging;
    setup_.folder = folder;
}

void ChargeLogger::setPort(const std::string& label, const std::string& devicePath) {
    portLabel_ = label;
    devicePath_ = devicePath;
}

double ChargeLogger::testTime() const {
    return static_cast<double>(setup_.clock.monotonicMs() - charge_->startMs) / 1000.0;
}

void ChargeLogger::onStartFrame(std::span<const std::uint8_t> frame) {
    if (!startsACharge(frame)) {
        return;
    }
    endCharge(ChargeStop::NewCharge);
    startCharge(frame);
}

void ChargeLogger::startCharge(std::span<const std::uint8_t> frame) {
    auto charge = std::make_unique<Charge>();
    charge->startMs = setup_.clock.monotonicMs();
    charge->lastCheckpointMs = charge->startMs;
    charge->lastParameters = parameters_;
    ChargeSidecar& sidecar = charge->sidecar;
    sidecar.programVersion = setup_.programVersion;
    sidecar.portLabel = portLabel_;
    sidecar.devicePath = devicePath_;
    sidecar.parameters = parameters_;
    sidecar.host = hostName();
    sidecar.cell = cell_;
    sidecar.note = std::exchange(nextNote_, {});
    try {
        sidecar.chargeId = newChargeUuid();
    } catch (const ChargeLogError& e) {
        // The charge is logged all the same, without the id a logbook would
        // know it by; told once, as it will fail for every charge.
        if (!idTroubleReported_) {
            idTroubleReported_ = true;
            tell(e.message() + ". Charges are logged without an id");
        }
    }
    charge->accumulator.setFullVoltage(parameters_.Vfull);
    try {
        const auto code = decodeHexField(frame.data(), static_cast<std::int32_t>(frame.size()),
                                         start_frame::kVoltageCode, 4);
        sidecar.startVoltageCode = code;
        if (code) {
            const double correction = startVoltageCorrection(*code, parameters_);
            if (std::isfinite(correction)) {
                sidecar.voltageCorrection = correction;
                charge->voltageCorrection = correction;
            }
        }
    } catch (const BrevantError&) {
        // A field that does not decode or a correction that cannot be
        // computed: the voltages of this charge stay empty in the log.
    }
    charge_ = std::move(charge);
    if (!setup_.logging) {
        return;
    }

    try {
        std::filesystem::create_directories(setup_.folder);
        const std::int64_t unixMs = setup_.clock.unixMs();
        const std::string stem = chargeLogStem(setup_.clock.localTime(unixMs), portLabel_);
        charge_->file = std::make_unique<ChargeLogFile>(setup_.folder / (stem + ".bdf.csv"),
                                                        worker_, charge_->startMs, setup_.write);
        charge_->paths = charge_->file->paths();
        charge_->file->setSyncFailureReport(
            [troubles = charge_->troubles](const std::string& message) {
                troubles->note(message);
            });
        writeSidecar();
        if (follower_) {
            charge_->follower = follower_;
            follower_->logStarted(*charge_->paths);
            charge_->file->setWrittenObserver(
                [follower = follower_](std::uint64_t offset, std::string_view bytes) {
                    follower->written(offset, bytes);
                });
        }
    } catch (const std::filesystem::filesystem_error& e) {
        charge_->file.reset();
        if (!folderReported_) {
            folderReported_ = true;
            tell("The charges folder " + setup_.folder.string() + " cannot be written: " +
                 e.code().message() + ". Charges are recorded but not logged");
        }
    } catch (const ChargeLogError& e) {
        charge_->file.reset();
        if (!folderReported_) {
            folderReported_ = true;
            tell(e.message() + ". Charges are recorded but not logged");
        }
    }
}

void ChargeLogger::onStatusFrame(std::span<const std::uint8_t> frame) {
    if (!charge_) {
        return; // no StartFrame yet: no charge to log
    }
    takeRow(decodeChargeRow(frame, parameters_, charge_->voltageCorrection, 0.0, 0.0));
}

void ChargeLogger::onStatusFrame(const DecodedStatusFrame& frame) {
    if (!charge_) {
        return;
    }
    const double own = charge_->voltageCorrection;
    const double used = frame.voltageCorrection();
    if (std::memcmp(&own, &used, sizeof own) == 0) {
        takeRow(frame.row());
    } else if (std::isnan(own)) {
        // A charge whose correction could not be computed: the voltage is the
        // only value made with it.
        ChargeRow row = frame.row();
        row.voltage.reset();
        takeRow(std::move(row));
    } else {
        // Decoded for a charge that this one has already replaced.
        const std::string& text = frame.row().frame;
        takeRow(decodeChargeRow({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                parameters_, own, 0.0, 0.0));
    }
}

void ChargeLogger::takeRow(ChargeRow row) {
    const std::int64_t nowMs = setup_.clock.monotonicMs();
    row.testTime = testTime();
    row.unixTime = static_cast<double>(setup_.clock.unixMs()) / 1000.0;
    closeGap();
    const std::optional<ChargeEnd> reportedBefore = charge_->accumulator.reportedEnd();
    charge_->accumulator.addRow(row);
    if (charge_->file && !charge_->file->failed()) {
        if (charge_->follower) {
            charge_->follower->rowAppended(row);
        }
        try {
            charge_->file->append(row, nowMs);
        } catch (const ChargeLogError& e) {
            stopLogging(e.message());
        }
    }
    charge_->latestRow = std::move(row);
    ++charge_->rowsTaken;
    // Once at the charger's first word on the end, and at each other word:
    // not at every frame that repeats it.
    if (charge_->accumulator.reportedEnd() != reportedBefore) {
        summarizeReportedEnd();
    }
}

void ChargeLogger::summarizeReportedEnd() {
    // The charger's report is the end reason: the stop given is never used.
    ChargeSummary summary = charge_->accumulator.summary(ChargeStop::ProgramExit);
    summary.isFinal = false;
    charge_->sidecar.summary = std::move(summary);
    writeSidecar();
    if (reportedEndObserver_) {
        reportedEndObserver_(charge_->sidecar,
                             charge_->file ? charge_->paths : std::optional<ChargeLogPaths>());
    }
}

const ChargeRow* ChargeLogger::latestRow() const {
    return charge_ && charge_->latestRow ? &*charge_->latestRow : nullptr;
}

std::int64_t ChargeLogger::rowsTaken() const {
    return charge_ ? charge_->rowsTaken : 0;
}

void ChargeLogger::lineWentAway(const std::string& reason) {
    if (!charge_ || charge_->gapStart) {
        return;
    }
    charge_->gapStart = testTime();
    charge_->gapReason = reason;
}

void ChargeLogger::closeGap() {
    if (!charge_->gapStart) {
        return;
    }
    const ChargeGap gap{*charge_->gapStart, testTime(), charge_->gapReason};
    charge_->gapStart.reset();
    noteGap(gap);
    writeSidecar();
}

void ChargeLogger::noteGap(const ChargeGap& gap) {
    charge_->accumulator.addGap(gap);
    charge_->sidecar.gaps.push_back(gap);
    if (charge_->follower) {
        charge_->follower->gap(gap);
    }
}

void ChargeLogger::tick() {
    std::deque<SummaryWrite> written;
    {
        const std::lock_guard lock(summaryWrites_->mutex);
        written.swap(summaryWrites_->done);
    }
    for (const SummaryWrite& write : written) {
        if (summaryReport_) {
            summaryReport_(write);
        }
    }
    tellEndedChargesTroubles();
    if (!charge_) {
        return;
    }
    if (const auto trouble = charge_->troubles->take()) {
        tell(*trouble);
    }
    const std::int64_t nowMs = setup_.clock.monotonicMs();
    if (charge_->file && !charge_->file->failed()) {
        try {
            charge_->file->handOverIfDue(nowMs);
        } catch (const ChargeLogError& e) {
            stopLogging(e.message());
        }
    }
    if (nowMs - charge_->lastCheckpointMs >= kCheckpointEveryMs) {
        charge_->lastCheckpointMs = nowMs;
        writeSidecar();
    }
}

std::optional<ChargeSummary> ChargeLogger::endCharge(ChargeStop stop) {
    if (!charge_) {
        return std::nullopt;
    }
    std::unique_ptr<Charge> charge = std::move(charge_);
    charge_ = std::move(charge); // still the running one while it is closed
    // The program closing its own line on the way out leaves no gap in the
    // charge; a line away for another reason runs to the charge's end.
    if (charge_->gapStart && stop == ChargeStop::ProgramExit &&
        charge_->gapReason == kLineClosedGap) {
        charge_->gapStart.reset();
    }
    if (charge_->gapStart) {
        const ChargeGap gap{*charge_->gapStart, testTime(), charge_->gapReason};
        charge_->gapStart.reset();
        noteGap(gap);
    }
    // The CSV stays locked until the summary is in the sidecar: a log that
    // nobody holds and that has no summary is finished as interrupted by
    // whichever program finds it.
    const int lockHolder = charge_->file ? charge_->file->duplicateLockHolder() : -1;
    if (charge_->file && !charge_->file->failed()) {
        try {
            charge_->file->close();
        } catch (const ChargeLogError& e) {
            stopLogging(e.message());
        }
    }
    if (charge_->follower && charge_->file) {
        charge_->follower->logClosed(!charge_->file->failed());
    }
    charge_->sidecar.summary = charge_->accumulator.summary(stop);
    writeSummary();
    if (lockHolder >= 0) {
        // After the sidecar's job: the worker runs its jobs in order.
        worker_.post([lockHolder] { ::close(lockHolder); });
    }
    // What its last jobs meet is told by a later tick.
    endedTroubles_.push_back(charge_->troubles);
    worker_.post([troubles = charge_->troubles] {
        const std::lock_guard lock(troubles->mutex);
        troubles->settled = true;
    });
    std::unique_ptr<Charge> ended = std::move(charge_);
    if (endObserver_) {
        endObserver_(ended->sidecar, ended->file ? ended->paths : std::nullopt);
    }
    return std::move(ended->sidecar.summary);
}

std::optional<ChargeLogPaths> ChargeLogger::currentLog() const {
    if (!charge_ || !charge_->file || charge_->file->failed()) {
        return std::nullopt;
    }
    return charge_->paths;
}

const ChargeSidecar* ChargeLogger::runningSidecar() const {
    return charge_ ? &charge_->sidecar : nullptr;
}

const ChargeAccumulator* ChargeLogger::accumulator() const {
    return charge_ ? &charge_->accumulator : nullptr;
}

void ChargeLogger::writeSidecar() {
    if (!charge_->paths || !charge_->file) {
        return;
    }
    charge_->sidecar.checkpoint = charge_->accumulator.checkpoint();
    // Written by the worker: the flush and rename wait for the disk.
    worker_.post(
        [file = charge_->paths->sidecar, sidecar = charge_->sidecar, troubles = charge_->troubles] {
            try {
                writeSidecarAtomically(file, sidecar);
            } catch (const ChargeLogError& e) {
                troubles->note(e.message());
            }
        });
}

void ChargeLogger::writeSummary() {
    if (!summaryReport_ || !charge_->paths || !charge_->file) {
        writeSidecar();
        return;
    }
    charge_->sidecar.checkpoint = charge_->accumulator.checkpoint();
    // The outcome is kept rather than raised, so that it reaches the report
    // with the log it belongs to.
    worker_.post([log = *charge_->paths, sidecar = charge_->sidecar, writes = summaryWrites_] {
        SummaryWrite write{log, std::nullopt};
        try {
            writeSidecarAtomically(log.sidecar, sidecar);
        } catch (const ChargeLogError& e) {
            write.error = e.message();
        }
        const std::lock_guard lock(writes->mutex);
        writes->done.push_back(std::move(write));
    });
}

void ChargeLogger::stopLogging(const std::string& message) {
    charge_->troubles->note(message);
    if (const auto trouble = charge_->troubles->take()) {
        tell(*trouble);
    }
}

void ChargeLogger::tellEndedChargesTroubles() {
    std::vector<std::string> troublesToTell;
    std::erase_if(endedTroubles_, [&](const std::shared_ptr<LogTroubles>& troubles) {
        bool settled = false;
        {
            const std::lock_guard lock(troubles->mutex);
            settled = troubles->settled;
        }
        // Settled is read first: once it is, every trouble has been noted,
        // so this take is the last one needed.
        if (auto trouble = troubles->take()) {
            troublesToTell.push_back(std::move(*trouble));
        }
        return settled;
    });
    // Told once the list is done with: whoever is told may end a charge.
    for (const std::string& trouble : troublesToTell) {
        tell(trouble);
    }
}

void ChargeLogger::tell(const std::string& message) {
    if (report_) {
        report_(message);
    }
}

} // namespace brevant

// brevant-replay: runs a recorded serial capture through frame extraction and
// the charge recorder and prints what the main window would hold afterwards;
// with --log it also writes the capture's charge logs, or converts a charge
// log's CSV again.

#include "capture_file.h"
#include "chargelog/charge_log_error.h"
#include "chargelog/logged_charge.h"
#include "charger/charge_parameters.h"
#include "common/errors.h"
#include "common/user_locale.h"
#include "log_reconversion.h"
#include "logbook/logbook_file.h"
#include "pipeline/logbook_writer.h"
#include "replay_charge_log.h"
#include "replay_options.h"
#include "replay_session.h"
#include "store/parameter_store.h"
#include "store/registry_file.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kUsageError = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "brevant-replay: %s\n", message.c_str());
    return kUsageError;
}

// The parameters as Brevant would load them from this settings file; a file
// that is missing, does not parse or holds a value of the wrong type is a
// usage error here rather than a silent fall-back to the defaults.
bool loadParameters(const std::string& path, brevant::ChargeParameters& parameters,
                    std::string& error) {
    try {
        parameters = brevant::readChargeParametersFile(path, true);
    } catch (const brevant::BrevantError& e) {
        error = e.message();
        return false;
    }
    return true;
}

bool writeOut(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// What the charge logs could not take, each told; the exit status.
int failWithProblems(const std::vector<std::string>& problems) {
    for (std::size_t i = 0; i + 1 < problems.size(); ++i) {
        std::fprintf(stderr, "brevant-replay: %s\n", problems[i].c_str());
    }
    return fail(problems.back());
}

std::filesystem::path logbookOf(const brevant::replay::Options& options) {
    return options.logbookFile.empty() ? brevant::defaultLogbookFile()
                                       : std::filesystem::path(options.logbookFile);
}

void tellLogbookNotices(const std::vector<std::string>& notices) {
    // The logs and the records are whole without the logbook: told, not
    // failed for.
    for (const std::string& notice : notices) {
        std::fprintf(stderr, "brevant-replay: %s\n", notice.c_str());
    }
}

// A converted log is the charge it came from (it keeps its id): the
// logbook keeps the newer of the two.
void indexConvertedLog(const brevant::replay::Options& options, const std::filesystem::path& csv) {
    brevant::LogbookWriter logbook(logbookOf(options));
    try {
        logbook.write({csv, brevant::sidecarPathOf(csv)},
                      brevant::readSidecar(brevant::sidecarPathOf(csv)));
    } catch (const brevant::ChargeLogError& e) {
        tellLogbookNotices({"the converted log is not indexed: " + e.message()});
    }
    logbook.waitUntilWritten();
    tellLogbookNotices(logbook.takeProblems());
}

int convertChargeLogAgain(const brevant::replay::Options& options,
                          const brevant::replay::Capture& capture,
                          const std::optional<brevant::ChargeParameters>& parameters) {
    using namespace brevant::replay;
    if (options.logFolder.empty()) {
        return fail(options.capturePath + " is a charge log: converting it again needs --log DIR");
    }
    if (!options.cellId.empty() || options.clockStartMs) {
        return fail("--cell and --start do not apply to a charge log, which keeps its cell and "
                    "its times (brevant-log set-cell changes its cell)");
    }
    if (options.captureTimingGiven) {
        return fail("--interval and --batch do not apply to a charge log, whose rows keep their "
                    "recorded times");
    }
    try {
        const std::string_view text(reinterpret_cast<const char*>(capture.bytes.data()),
                                    capture.bytes.size());
        // Read whole before the folder is touched: the folder may be the
        // log's own, where the new log takes a name of its own.
        const LoggedCharge charge = readLoggedCharge(options.capturePath, text);
        if (const std::string problem = prepareLogFolder(options.logFolder); !problem.empty()) {
            return fail(problem);
        }
        const ReconvertedLog log = reconvertCharge(charge, parameters, options.logFolder);
        if (!log.problems.empty()) {
            return failWithProblems(log.problems);
        }
        indexConvertedLog(options, log.csv);
        if (!writeOut(log.csv.string() + "\n")) {
            return fail("cannot write the output");
        }
    } catch (const brevant::ChargeLogError& e) {
        return fail(e.message());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace brevant::replay;
    const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("brevant-replay %s\n", BREVANT_VERSION);
        return 0;
    }
    if (!options.error.empty()) {
        return fail(options.error + " (--help lists the options)");
    }
    brevant::ChargeParameters parameters = brevant::defaultChargeParameters();
    if (!options.paramsFile.empty()) {
        std::string error;
        if (!loadParameters(options.paramsFile, parameters, error)) {
            return fail(error);
        }
    }
    const Capture capture = readCapture(options.capturePath);
    if (!capture.error.empty()) {
        return fail(capture.error);
    }
    if (capture.chargeLog) {
        return convertChargeLogAgain(options, capture,
                                     options.paramsFile.empty() ? std::nullopt
                                                                : std::optional(parameters));
    }

    SessionSettings settings;
    settings.intervalSeconds = options.intervalSeconds;
    settings.batchBytes = options.batchBytes;
    settings.decimalSeparator = brevant::userDecimalSeparator();
    if (options.clockStartMs) {
        settings.clockStartMs = *options.clockStartMs;
    }
    if (options.logFolder.empty()) {
        return writeOut(replayCapture(capture.bytes, parameters, settings))
                   ? 0
                   : fail("cannot write the output");
    }
    if (const std::string problem = prepareLogFolder(options.logFolder); !problem.empty()) {
        return fail(problem);
    }
    std::optional<brevant::CellInfo> cell;
    if (!options.cellId.empty()) {
        cell = brevant::CellInfo{options.cellId, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt};
    }
    const LoggedReplay replay =
        replayCaptureWithLog(capture.bytes, parameters, settings, options.logFolder,
                             options.capturePath, cell, logbookOf(options));
    tellLogbookNotices(replay.logbookNotices);
    // The records are the replay's, whatever became of the logs.
    if (!writeOut(replay.output)) {
        return fail("cannot write the output");
    }
    return replay.problems.empty() ? 0 : failWithProblems(replay.problems);
}

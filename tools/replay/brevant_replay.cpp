// brevant-replay: runs a recorded serial capture through frame extraction and
// the charge recorder and prints what the main window would hold afterwards.

#include "capture_file.h"
#include "charger/charge_parameters.h"
#include "common/errors.h"
#include "common/user_locale.h"
#include "replay_options.h"
#include "replay_session.h"
#include "store/parameter_store.h"
#include "store/registry_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "cannot open " + path;
        return false;
    }
    try {
        brevant::readRegistryFile(path);
        parameters = brevant::readChargeParameters(
            brevant::ParameterStore::forReading(path, brevant::kProductKeyPath));
    } catch (const brevant::BrevantError& e) {
        error = e.message();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace brevant::replay;
    const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fputs(kUsage, stderr);
        return fail(options.error);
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

    SessionSettings settings;
    settings.intervalSeconds = options.intervalSeconds;
    settings.batchBytes = options.batchBytes;
    settings.decimalSeparator = brevant::userDecimalSeparator();
    const std::string output = replayCapture(capture.bytes, parameters, settings);

    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() ||
        std::fflush(stdout) != 0) {
        return fail("cannot write the output");
    }
    return 0;
}

// brevant-replay: runs a recorded serial capture through frame extraction and
// the charge recorder and prints what the main window would hold afterwards.

#include "capture_file.h"
#include "common/user_locale.h"
#include "replay_options.h"
#include "replay_session.h"
#include "settings/charge_parameters.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "brevant-replay: %s\n", message.c_str());
    return kUsageError;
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
    if (!options.paramsFile.empty()) {
        return fail("settings files are not supported yet");
    }
    const Capture capture = readCapture(options.capturePath);
    if (!capture.error.empty()) {
        return fail(capture.error);
    }

    SessionSettings settings;
    settings.intervalSeconds = options.intervalSeconds;
    settings.batchBytes = options.batchBytes;
    settings.decimalSeparator = brevant::userDecimalSeparator();
    const std::string output =
        replayCapture(capture.bytes, brevant::defaultChargeParameters(), settings);

    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() ||
        std::fflush(stdout) != 0) {
        return fail("cannot write the output");
    }
    return 0;
}

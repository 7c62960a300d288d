// charger-sim: behaves like the charger board on a pseudo-terminal (or a
// given serial device), for users without a board, for the demo and tests.

#include "charger_sim/sim_charge.h"
#include "charger_sim/sim_line.h"
#include "charger_sim/sim_options.h"
#include "common/errors.h"
#include "seriallink/serial_device.h"
#include "store/registry_file.h"
#include "store/registry_port_store.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <string>

namespace {

using brevant::sim::ChargeRun;
using brevant::sim::LineError;
using brevant::sim::Options;
using brevant::sim::SendResult;
using brevant::sim::SimLine;
using brevant::sim::Totals;
using brevant::sim::UnplugPlan;

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}

// Charges on the line for as long as the run lasts: each open of the monitor
// gets a charge of its own.
int chargeOn(SimLine& line, const Options& o, std::mt19937& random, Totals& totals) {
    UnplugPlan plan = UnplugPlan::of(o);
    while (!stopRequested) {
        std::cout << "charger-sim: waiting for the monitor to open port " << o.port << std::endl;
        if (!line.waitForMonitor(stopRequested)) {
            break;
        }
        const SendResult r = ChargeRun(line, plan, o, random, totals, stopRequested).run();
        if (r == SendResult::Failed) {
            std::cerr << "charger-sim: write failed: " << std::strerror(errno) << '\n';
            return 1;
        }
        if (r == SendResult::Closed) {
            std::cout << "charger-sim: the monitor closed the port" << std::endl;
        }
    }
    return 0;
}

int runPty(const Options& o, std::mt19937& random, Totals& totals) {
    std::optional<SimLine> line;
    try {
        line.emplace(o.port, o.link);
    } catch (const LineError& e) {
        std::cerr << "charger-sim: " << e.what() << '\n';
        return 1;
    }

    brevant::RegistryPortStore store(brevant::settingsFilePath());
    std::optional<std::string> previous;
    try {
        const auto ports = store.readPorts();
        if (auto it = ports.find(o.port); it != ports.end()) {
            previous = it->second;
        }
        store.writePort(o.port, line->link());
    } catch (const brevant::BrevantError& e) {
        std::cerr << "charger-sim: " << e.message() << '\n';
        return 1;
    }
    std::cout << "charger-sim: port " << o.port << " is " << line->link() << " (" << line->device()
              << ")" << std::endl;

    int status = 0;
    try {
        status = chargeOn(*line, o, random, totals);
    } catch (const LineError& e) {
        std::cerr << "charger-sim: " << e.what() << '\n';
        status = 1;
    }

    // Leave the user's table as it was before.
    try {
        if (previous) {
            store.writePort(o.port, *previous);
        } else {
            store.erasePort(o.port);
        }
    } catch (const brevant::BrevantError& e) {
        std::cerr << "charger-sim: " << e.message() << '\n';
        status = 1;
    }
    return status;
}

int runDevice(const Options& o, std::mt19937& random, Totals& totals) {
    brevant::SerialDevice device;
    try {
        device = brevant::SerialDevice::open(o.device);
    } catch (const brevant::BrevantError& e) {
        std::cerr << "charger-sim: " << e.message() << '\n';
        return 1;
    }
    std::cout << "charger-sim: sending to " << o.device << std::endl;
    const SendResult r = ChargeRun(device.fd(), o, random, totals, stopRequested).run();
    if (r == SendResult::Failed) {
        std::cerr << "charger-sim: write failed: " << std::strerror(errno) << '\n';
        return 1;
    }
    return 0;
}

void printTotals(const Options& o, const Totals& totals) {
    std::cout << "charger-sim: sent " << totals.frames << " StatusFrames";
    if (o.unplugEverySeconds > 0) {
        std::cout << "; " << totals.framesWhileUnplugged << " fell due while unplugged ("
                  << totals.unplugs << " unplugs)";
    }
    std::cout << std::endl;
    if (o.lineRate && totals.frames > 0) {
        std::cout << "charger-sim: line rate: " << totals.frames << " frames took "
                  << totals.sendingSeconds << " s against " << totals.scheduleSeconds
                  << " s at 115200 8N1; fell behind by "
                  << std::max(0.0, totals.sendingSeconds - totals.scheduleSeconds) << " s (at most "
                  << std::max(0.0, totals.maxLagSeconds) << " s)" << std::endl;
    }
}

} // namespace

int main(int argc, char** argv) {
    const auto options = brevant::sim::parseOptions(argc, argv, std::cerr);
    if (!options) {
        return 2;
    }
    if (options->help) {
        brevant::sim::printUsage(std::cout);
        return 0;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const unsigned seed = options->seed ? *options->seed : std::random_device{}();
    std::cout << "charger-sim: seed " << seed << std::endl;
    std::mt19937 random(seed);

    Totals totals;
    const int status = options->device.empty() ? runPty(*options, random, totals)
                                               : runDevice(*options, random, totals);
    printTotals(*options, totals);
    return status;
}

// charger-sim: behaves like the charger board on a pseudo-terminal (or a
// given serial device), for users without a board, for the demo, tests and
// benchmarks; --count boards at once, each on a terminal of its own.

#include "charger_sim/sim_boards.h"
#include "charger_sim/sim_charge.h"
#include "charger_sim/sim_line.h"
#include "charger_sim/sim_options.h"
#include "common/errors.h"
#include "seriallink/serial_device.h"
#include "store/registry_file.h"
#include "store/registry_port_store.h"

#include <csignal>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <pthread.h>
#include <random>
#include <string>
#include <vector>

namespace {

using brevant::sim::boardPrefix;
using brevant::sim::BoardTotals;
using brevant::sim::kLastPort;
using brevant::sim::LineError;
using brevant::sim::Options;
using brevant::sim::PrivateFolder;
using brevant::sim::SimBoard;
using brevant::sim::SimLine;

// Written by the signal handler and read by the boards' loop. One store to a volatile sig_atomic_t
// is all the handler does; printing totals and putting ports back wait until the loop has
// returned.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}

// What main shares with either kind of run: seed and waitMask are filled in before it starts,
// totals by serve. A run that ends before serve leaves totals empty, and then no totals are
// printed.
struct Run {
    unsigned seed = 0;
    sigset_t waitMask{};
    std::vector<BoardTotals> totals;
};

// Returns once a stop signal came or all boards failed. The totals are taken in board order and
// numbered from o.port, as the ports were.
int serve(std::deque<SimBoard>& boards, const Options& o, Run& run) {
    brevant::sim::runBoards(boards, stopRequested, run.waitMask);
    int status = 0;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        run.totals.push_back({o.port + static_cast<int>(i), boards[i].totals()});
        // One failed board makes the status 1, and a sound board after it does not set it back to
        // 0.
        status = boards[i].failed() ? 1 : status;
    }
    return status;
}

// The user's entries for the ports the boards take, put back at the end.
class PinnedPorts {
  public:
    // Keeps a reference, so the store must outlive this object; runPty declares the store first
    // for that reason.
    explicit PinnedPorts(brevant::RegistryPortStore& store) : store_(store) {}
    // Covers the early return when a later pin throws. After an explicit restore() the map is
    // empty and this does nothing.
    ~PinnedPorts() { restore(); }
    PinnedPorts(const PinnedPorts&) = delete;
    PinnedPorts& operator=(const PinnedPorts&) = delete;

    void pin(int number, const std::string& link) {
        // The table is read once, before the first write, so later pins look up the user's entries
        // and not links written here.
        if (!user_) {
            user_ = store_.readPorts();
        }
        const auto it = user_->find(number);
        store_.writePort(number, link);
        // Noted only after the write went through, so restore() leaves alone a port whose write
        // threw. With an entry for port 3 and none for port 4, 3 keeps its old path here and 4
        // gets nullopt, which restore() turns into an erase.
        previous_[number] = it == user_->end() ? std::nullopt : std::optional(it->second);
    }

    // False, with the reason told, when the table could not be put back.
    bool restore() noexcept {
        bool restored = true;
        for (const auto& [number, path] : previous_) {
            try {
                if (path) {
                    store_.writePort(number, *path);
                } else {
                    store_.erasePort(number);
                }
            } catch (const brevant::BrevantError& e) {
                // A port that fails is reported and the loop goes on, so one error does not keep
                // the others from being put back.
                std::cerr << "charger-sim: " << e.message() << '\n';
                restored = false;
            }
        }
        // Cleared even after a failure, so the destructor neither tries again nor repeats the
        // messages.
        previous_.clear();
        return restored;
    }

  private:
    brevant::RegistryPortStore& store_;
    std::optional<std::map<int, std::string>> user_;
    std::map<int, std::optional<std::string>> previous_;
};

// Creates all lines before touching the port table, so a line that cannot be made leaves the
// user's entries as they were. On return the locals go in reverse: boards, then the pins, then the
// lines that the pinned links belong to.
int runPty(const Options& o, Run& run) {
    // Declared first, gone last: the links in it go with the lines.
    std::optional<PrivateFolder> folder;
    // Boards keep pointers to these lines; appending to a deque leaves the existing elements where
    // they are.
    std::deque<SimLine> lines;
    try {
        if (o.link.empty()) {
            folder.emplace();
        }
        for (int i = 0; i < o.count; ++i) {
            const int number = o.port + i;
            // With port 3 and count 2, a link option of "sim" gives sim3 and sim4; with count 1 it
            // is used as it stands. Without the option the names are port3 and port4 in the
            // private folder.
            const std::string link = folder ? folder->path() + "/port" + std::to_string(number)
                                     : o.count == 1 ? o.link
                                                    : o.link + std::to_string(number);
            lines.emplace_back(number, link);
        }
    } catch (const LineError& e) {
        std::cerr << "charger-sim: " << e.what() << '\n';
        return 1;
    }

    brevant::RegistryPortStore store(brevant::settingsFilePath());
    PinnedPorts pinned(store);
    std::deque<SimBoard> boards;
    try {
        for (int i = 0; i < o.count; ++i) {
            const int number = o.port + i;
            SimLine& line = lines[static_cast<std::size_t>(i)];
            // A board numbered past kLastPort still runs, but is reached by its link alone, and
            // its messages call it by that link.
            if (number <= kLastPort) {
                pinned.pin(number, line.link());
                std::cout << "charger-sim: port " << number << " is " << line.link() << " ("
                          << line.device() << ")" << std::endl;
            } else {
                std::cout << "charger-sim: board " << number << " is " << line.link() << " ("
                          << line.device() << "), not pinned: port numbers end at " << kLastPort
                          << std::endl;
            }
            const std::string name =
                number <= kLastPort ? "port " + std::to_string(number) : line.link();
            boards.emplace_back(line, name, boardPrefix(o, number), o,
                                run.seed + static_cast<unsigned>(i));
        }
    } catch (const brevant::BrevantError& e) {
        std::cerr << "charger-sim: " << e.message() << '\n';
        return 1;
    }
    const int status = serve(boards, o, run);
    // Restored here and not left to the destructor, so that a failure to put the table back shows
    // in the exit status.
    return pinned.restore() ? status : 1;
}

// Runs a single board on a real device, with no link and no pinned port. The device is declared
// before the boards because they use its descriptor without owning it.
int runDevice(const Options& o, Run& run) {
    brevant::SerialDevice device;
    try {
        device = brevant::SerialDevice::open(o.device);
    } catch (const brevant::BrevantError& e) {
        std::cerr << "charger-sim: " << e.message() << '\n';
        return 1;
    }
    std::cout << "charger-sim: sending to " << o.device << std::endl;
    std::deque<SimBoard> boards;
    boards.emplace_back(device.fd(), o.device, boardPrefix(o, o.port), o, run.seed);
    return serve(boards, o, run);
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
    if (options->version) {
        std::cout << "charger-sim " << BREVANT_VERSION << '\n';
        return 0;
    }
    Run run;
    // The stop signals wait until the boards' loop waits, which lets them in.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, &run.waitMask);
    // waitMask holds the mask from before the block. Both signals are taken out in case the
    // process was started with them blocked; otherwise the wait would not let them in.
    sigdelset(&run.waitMask, SIGINT);
    sigdelset(&run.waitMask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // A random seed is printed too, so the same random faults can be asked for again. With seed
    // 100 and port 5, board 5 draws from 100 and board 6 from 101.
    run.seed = options->seed ? *options->seed : std::random_device{}();
    std::cout << "charger-sim: seed " << run.seed;
    if (options->count > 1) {
        std::cout << " (board " << options->port << " + i takes " << run.seed << " + i)";
    }
    std::cout << std::endl;

    const int status = options->device.empty() ? runPty(*options, run) : runDevice(*options, run);
    // Comes after a failed run as well, so frames sent before the failure are still reported.
    brevant::sim::printTotals(std::cout, *options, run.totals);
    return status;
}

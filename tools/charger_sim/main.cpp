// charger-sim: behaves like the charger board on a pseudo-terminal (or a
// given serial device), for users without a board, for the demo and tests.

#include "charger_sim/charge_profile.h"
#include "common/errors.h"
#include "seriallink/serial_device.h"
#include "store/registry_file.h"
#include "store/registry_port_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using brevant::sim::Fault;

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}

constexpr double kLineFramesPerSecond = 115200.0 / 10 / 16; // 8N1: 10 bits a byte
constexpr auto kOpenSettles = std::chrono::milliseconds(100);

struct Options {
    int port = 1;
    std::string device;
    double rate = 2;
    double speed = 1;
    bool lineRate = false;
    double faults = 0;
    // A silent charger: long enough to look dead, far below the frame
    // time-out of the monitor.
    double silenceSeconds = 2;
    bool logFaults = false;
    std::optional<unsigned> seed;
};

void usage(std::ostream& out) {
    out << "Usage: charger-sim [--port N | --device PATH] [--rate R] [--speed X] [--line-rate]\n"
           "                   [--faults RATE] [--silence SECONDS] [--log-faults] [--seed S]\n"
           "  --port N       pin a new pseudo-terminal to port N of the monitor (default 1)\n"
           "  --device PATH  send to this serial device instead\n"
           "  --rate R       StatusFrames per second (default 2)\n"
           "  --speed X      run the charge X times faster (default 1)\n"
           "  --line-rate    send back to back at the pace of 115200 8N1 (720 frames/s)\n"
           "  --faults RATE  share of frames (0 to 1) that carry a fault\n"
           "  --silence SECONDS  pause after a frame with the silence fault (default 2)\n"
           "  --log-faults   print each frame that carries a fault, with its kind\n"
           "  --seed S       repeat a run's faults and noise\n";
}

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v == v)) {
        return false;
    }
    value = v;
    return true;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    static const option longOptions[] = {{"port", required_argument, nullptr, 'p'},
                                         {"device", required_argument, nullptr, 'd'},
                                         {"rate", required_argument, nullptr, 'r'},
                                         {"speed", required_argument, nullptr, 's'},
                                         {"line-rate", no_argument, nullptr, 'l'},
                                         {"faults", required_argument, nullptr, 'f'},
                                         {"silence", required_argument, nullptr, 'q'},
                                         {"log-faults", no_argument, nullptr, 'L'},
                                         {"seed", required_argument, nullptr, 'S'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    Options o;
    int c;
    double number = 0;
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        const bool numeric = c == 'p' || c == 'r' || c == 's' || c == 'f' || c == 'q' || c == 'S';
        if (numeric && !parseNumber(optarg, number)) {
            std::cerr << "charger-sim: not a number: " << optarg << '\n';
            return std::nullopt;
        }
        switch (c) {
        case 'p':
            if (number < 1 || number > 32 || number != static_cast<int>(number)) {
                std::cerr << "charger-sim: --port takes 1 to 32\n";
                return std::nullopt;
            }
            o.port = static_cast<int>(number);
            break;
        case 'd':
            o.device = optarg;
            break;
        case 'r':
            if (number <= 0 || number > 100000) {
                std::cerr << "charger-sim: --rate must be above 0\n";
                return std::nullopt;
            }
            o.rate = number;
            break;
        case 's':
            if (number <= 0 || number > 1e6) {
                std::cerr << "charger-sim: --speed must be above 0\n";
                return std::nullopt;
            }
            o.speed = number;
            break;
        case 'l':
            o.lineRate = true;
            break;
        case 'f':
            if (number < 0 || number > 1) {
                std::cerr << "charger-sim: --faults takes 0 to 1\n";
                return std::nullopt;
            }
            o.faults = number;
            break;
        case 'q':
            if (number < 0 || number > 3600) {
                std::cerr << "charger-sim: --silence takes 0 to 3600 seconds\n";
                return std::nullopt;
            }
            o.silenceSeconds = number;
            break;
        case 'L':
            o.logFaults = true;
            break;
        case 'S':
            o.seed = static_cast<unsigned>(number);
            break;
        case 'h':
            usage(std::cout);
            std::exit(0);
        default:
            usage(std::cerr);
            return std::nullopt;
        }
    }
    if (optind != argc) {
        usage(std::cerr);
        return std::nullopt;
    }
    return o;
}

// The monitor holds the pseudo-terminal's device open: the master then
// stops reporting a hang-up.
bool slaveOpen(int master) {
    pollfd p{master, 0, 0};
    return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

enum class SendResult { Sent, Closed, Stopped, Failed };

// Writes all of `bytes`, waiting while the reader's queue is full; a closed
// reader or a signal ends the wait.
SendResult sendAll(int fd, const std::string& bytes, bool isPty) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stopRequested) {
            return SendResult::Stopped;
        }
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return isPty && errno == EIO ? SendResult::Closed : SendResult::Failed;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) > 0 && isPty && (p.revents & POLLHUP) != 0) {
            return SendResult::Closed;
        }
    }
    return SendResult::Sent;
}

// Sleeps until `when`, unless the monitor closes the port or a signal
// comes first.
SendResult waitUntil(int fd, Clock::time_point when, bool isPty) {
    for (;;) {
        if (stopRequested) {
            return SendResult::Stopped;
        }
        if (isPty && !slaveOpen(fd)) {
            return SendResult::Closed;
        }
        const auto now = Clock::now();
        if (now >= when) {
            return SendResult::Sent;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now);
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count() + 1, 20)));
    }
}

struct Totals {
    long frames = 0;
    double scheduleSeconds = 0; // what the frames needed at their pace
    double sendingSeconds = 0;  // what they took
    double maxLagSeconds = 0;
};

// One connection: a StartFrame, then the charge until the monitor closes the
// port or the run ends.
SendResult runCharge(int fd, bool isPty, const Options& o, std::mt19937& random, Totals& totals) {
    const auto parameters = brevant::defaultChargeParameters();
    if (auto r = sendAll(fd, brevant::sim::startFrame(parameters), isPty); r != SendResult::Sent) {
        return r;
    }
    std::cout << "charger-sim: StartFrame sent, charging" << std::endl;
    const double framesPerSecond = o.lineRate ? kLineFramesPerSecond : o.rate;
    const auto period = std::chrono::duration<double>(1.0 / framesPerSecond);
    auto start = Clock::now();
    int lastState = -1;
    for (long k = 0;; ++k) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(period * (k + 1));
        // Frames already due (the reader held us up) go out back to back.
        if (auto r = waitUntil(fd, due, isPty); r != SendResult::Sent) {
            return r;
        }
        const double simulated = static_cast<double>(k + 1) / framesPerSecond * o.speed;
        const auto sample = brevant::sim::chargeAt(simulated, parameters);
        if (sample.state != lastState) {
            std::cout << "charger-sim: " << simulated << " s: state " << sample.state << std::endl;
            lastState = sample.state;
        }
        const Fault fault = brevant::sim::pickFault(o.faults, random);
        const std::string bytes =
            brevant::sim::applyFault(brevant::sim::statusFrame(sample, parameters), fault, random);
        if (auto r = sendAll(fd, bytes, isPty); r != SendResult::Sent) {
            return r;
        }
        ++totals.frames;
        if (o.logFaults && fault != Fault::None) {
            std::cout << "charger-sim: frame " << totals.frames << ": "
                      << brevant::sim::faultName(fault) << std::endl;
        }
        if (o.lineRate) {
            const double lag = std::chrono::duration<double>(Clock::now() - due).count();
            totals.maxLagSeconds = std::max(totals.maxLagSeconds, lag);
            totals.scheduleSeconds = std::chrono::duration<double>(period * (k + 1)).count();
            totals.sendingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (fault == Fault::Silence) {
            const auto silence = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(o.silenceSeconds));
            if (auto r = waitUntil(fd, Clock::now() + silence, isPty); r != SendResult::Sent) {
                return r;
            }
            start += silence;
        }
    }
}

int runPty(const Options& o, std::mt19937& random, Totals& totals) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::cerr << "charger-sim: no pseudo-terminal: " << std::strerror(errno) << '\n';
        return 1;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave); // the monitor opens it
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK | O_CLOEXEC);

    brevant::RegistryPortStore store(brevant::settingsFilePath());
    std::optional<std::string> previous;
    try {
        const auto ports = store.readPorts();
        if (auto it = ports.find(o.port); it != ports.end()) {
            previous = it->second;
        }
        store.writePort(o.port, name);
    } catch (const brevant::BrevantError& e) {
        std::cerr << "charger-sim: " << e.message() << '\n';
        ::close(master);
        return 1;
    }
    std::cout << "charger-sim: port " << o.port << " is " << name << std::endl;

    int status = 0;
    while (!stopRequested) {
        std::cout << "charger-sim: waiting for the monitor to open port " << o.port << std::endl;
        // A probe opens and closes at once; a charger would not notice it.
        auto openSince = std::optional<Clock::time_point>();
        while (!stopRequested) {
            if (!slaveOpen(master)) {
                openSince.reset();
            } else if (!openSince) {
                openSince = Clock::now();
            } else if (Clock::now() - *openSince >= kOpenSettles) {
                break;
            }
            ::poll(nullptr, 0, 10);
        }
        if (stopRequested) {
            break;
        }
        const SendResult r = runCharge(master, true, o, random, totals);
        if (r == SendResult::Failed) {
            std::cerr << "charger-sim: write failed: " << std::strerror(errno) << '\n';
            status = 1;
            break;
        }
        if (r == SendResult::Closed) {
            std::cout << "charger-sim: the monitor closed the port" << std::endl;
        }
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
    ::close(master);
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
    const SendResult r = runCharge(device.fd(), false, o, random, totals);
    if (r == SendResult::Failed) {
        std::cerr << "charger-sim: write failed: " << std::strerror(errno) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        return 2;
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
    std::cout << "charger-sim: sent " << totals.frames << " StatusFrames" << std::endl;
    if (options->lineRate && totals.frames > 0) {
        std::cout << "charger-sim: line rate: " << totals.frames << " frames took "
                  << totals.sendingSeconds << " s against " << totals.scheduleSeconds
                  << " s at 115200 8N1; fell behind by "
                  << std::max(0.0, totals.sendingSeconds - totals.scheduleSeconds) << " s (at most "
                  << std::max(0.0, totals.maxLagSeconds) << " s)" << std::endl;
    }
    return status;
}

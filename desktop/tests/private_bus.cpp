/*
 * Starts a dbus-daemon as a child process and learns its address through a pipe. The constructor
 * writes the configuration, forks, and blocks until the child has printed a full line or has
 * failed, so a constructed object has an address clients can use. The destructor terminates the
 * child and waits for it. Failures in setting up throw std::runtime_error.
 */
#include "private_bus.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevant::testing {
namespace {

// The policy lets any connection own any name, so a test can claim names such as
// org.freedesktop.login1 without special rights.
void writeConfig(const std::filesystem::path& file, const std::filesystem::path& socket) {
    std::ofstream out(file);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << socket.string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    if (!out) {
        throw std::runtime_error("cannot write the bus configuration " + file.string());
    }
}

} // namespace

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto config = folder / "bus.conf";
    writeConfig(config, folder / "bus");
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // This string and the log path are built before the fork, so the child allocates nothing
    // between fork and exec.
    const std::string configArgument = "--config-file=" + config.string();
    // The daemon's complaints (it may not raise its descriptor limit) go to
    // a file beside its socket, not into the test's output.
    const std::string log = (folder / "daemon.log").string();
    const pid_t parent = ::getpid();
    daemon_ = ::fork();
    if (daemon_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (daemon_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no death signal would ever come. The
        // child then has another parent, which this comparison with the pid taken before the fork
        // detects.
        if (::getppid() != parent) {
            ::_exit(1);
        }
        ::dup2(ready[1], 3); // dup2 clears close-on-exec on the copy
        const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (logFile >= 0) {
            ::dup2(logFile, 2);
        }
        ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--print-address=3",
                 configArgument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    // The daemon prints its address once it listens.
    std::string line;
    char byte = 0;
    pollfd readable{ready[0], POLLIN, 0};
    // Reads byte by byte up to the newline, waiting at most 30 s for each byte. The parent has
    // closed its write end, so a child that exits early, for example with 127 when the program is
    // not found, makes read() return 0 and ends the loop at once.
    while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 30000) > 0 &&
           ::read(ready[0], &byte, 1) == 1) {
        line += byte;
    }
    ::close(ready[0]);
    // A line without its newline means a timeout or an early exit, so a partial address is
    // rejected too.
    if (line.empty() || line.back() != '\n') {
        throw std::runtime_error("dbus-daemon did not start (is it installed?)");
    }
    line.pop_back();
    address_ = QString::fromStdString(line);
}

PrivateBus::~PrivateBus() {
    // kill() with -1 would signal every process the user may signal, so only a real pid passes.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }
}

} // namespace brevant::testing

#include "charger_sim/sim_line.h"

#include "common/system_error_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace brevant::sim {

namespace {

std::string systemText() {
    return systemErrorText(errno);
}

// XDG_RUNTIME_DIR is the user's own and goes with the session; /tmp when
// there is none or it cannot take the folder.
std::string makePrivateFolder() {
    std::string failure;
    for (const char* base :
         std::initializer_list<const char*>{std::getenv("XDG_RUNTIME_DIR"), "/tmp"}) {
        if (base == nullptr || *base == '\0') {
            continue;
        }
        std::string folder = std::string(base) + "/charger-sim-XXXXXX";
        if (::mkdtemp(folder.data()) != nullptr) {
            return folder;
        }
        failure = std::string(base) + ": " + systemText();
    }
    throw LineError("cannot make a folder for the link in " + failure);
}

} // namespace

PrivateFolder::PrivateFolder() : path_(makePrivateFolder()) {}

PrivateFolder::~PrivateFolder() {
    ::rmdir(path_.c_str());
}

SimLine::SimLine(int port, const std::string& linkPath) {
    try {
        if (linkPath.empty()) {
            folder_ = makePrivateFolder();
            link_ = folder_ + "/port" + std::to_string(port);
        } else {
            link_ = linkPath;
        }
        const Terminal terminal = openTerminal();
        master_ = terminal.master;
        device_ = terminal.device;
        // Not over anything: a path the user gave may name something of theirs.
        if (::symlink(device_.c_str(), link_.c_str()) != 0) {
            const std::string text = errno == EEXIST ? "it exists already" : systemText();
            link_.clear(); // not ours to remove
            throw LineError("cannot make the link " + linkPath + ": " + text);
        }
    } catch (...) {
        release();
        throw;
    }
}

SimLine::~SimLine() {
    release();
}

void SimLine::release() noexcept {
    // Only a link that still names our terminal: another may have taken its
    // place since.
    char target[4096];
    const ssize_t n = link_.empty() || device_.empty()
                          ? -1
                          : ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device_) {
        ::unlink(link_.c_str());
    }
    for (int fd : {master_, next_.master}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    master_ = next_.master = -1;
    if (!folder_.empty()) {
        ::rmdir(folder_.c_str());
    }
}

SimLine::Terminal SimLine::openTerminal() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw LineError("no pseudo-terminal: " + systemText());
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    // The monitor opens it, and refuses a terminal that another process
    // holds open.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        const std::string text = systemText();
        ::close(master);
        throw LineError("no name for the pseudo-terminal: " + text);
    }
    return {master, name};
}

void SimLine::pointLinkAt(const std::string& device) const {
    // Made aside and renamed over the link: whoever looks finds the old
    // target, no link, or the new one, never a half-made link.
    const std::string aside = link_ + ".new-" + std::to_string(::getpid());
    ::unlink(aside.c_str()); // left over by a run that was killed
    if (::symlink(device.c_str(), aside.c_str()) != 0) {
        throw LineError("cannot make the link " + aside + ": " + systemText());
    }
    if (::rename(aside.c_str(), link_.c_str()) != 0) {
        const std::string text = systemText();
        ::unlink(aside.c_str());
        throw LineError("cannot point " + link_ + " at " + device + ": " + text);
    }
}

bool SimLine::monitorHasItOpen() const {
    // While no one has the slave end open, the master reports a hang-up.
    pollfd p{master_, 0, 0};
    return master_ >= 0 && ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

void SimLine::unplug() {
    if (!plugged()) {
        return;
    }
    next_ = openTerminal();
    // The link goes first: a terminal let go may get its name reused by
    // another program's at once, and the link must never name that.
    if (::unlink(link_.c_str()) != 0 && errno != ENOENT) {
        throw LineError("cannot remove the link " + link_ + ": " + systemText());
    }
    ::close(master_);
    master_ = -1;
    device_.clear();
}

void SimLine::plugIn() {
    if (plugged()) {
        return;
    }
    pointLinkAt(next_.device);
    master_ = next_.master;
    device_ = next_.device;
    next_ = Terminal{};
}

bool SimLine::renew() {
    if (!plugged() || monitorHasItOpen()) {
        return false;
    }
    // Opened while the old one is held, so it has another name; the link
    // names it before the old one goes, as in unplug().
    const Terminal fresh = openTerminal();
    try {
        pointLinkAt(fresh.device);
    } catch (...) {
        ::close(fresh.master);
        throw;
    }
    ::close(master_);
    master_ = fresh.master;
    device_ = fresh.device;
    return true;
}

} // namespace brevant::sim

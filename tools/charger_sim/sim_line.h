#pragma once
// The simulated charger's line: a pseudo-terminal, named by a symbolic link
// that stays the same while the terminal behind it changes, as a
// /dev/serial/by-id link names one board whichever ttyUSB it comes back as.
// The monitor is given the link, so it treats the line as that board's and
// opens it again by itself after an unplug.
//
// Only the master end is held: the monitor refuses a device another
// process has open, and the slave end is what it opens.

#include <stdexcept>
#include <string>

namespace brevant::sim {

// A line that cannot be set up; the text is for the user.
class LineError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A folder of the user's own for links (under XDG_RUNTIME_DIR when it is
// usable, else /tmp), removed again at the end; it must be empty by then.
class PrivateFolder {
  public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class SimLine {
  public:
    // Opens a raw pseudo-terminal and links `linkPath` to it, which must not
    // exist yet. An empty `linkPath` makes a private folder (under
    // XDG_RUNTIME_DIR when it is usable, else /tmp) with a link "port<port>".
    SimLine(int port, const std::string& linkPath);
    // Lets go of the terminal and removes the link and the private folder.
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    const std::string& link() const { return link_; }
    // The terminal the link names; empty while unplugged.
    const std::string& device() const { return device_; }
    int master() const { return master_; }
    bool plugged() const { return master_ >= 0; }

    // Whether the monitor has the terminal open now.
    bool monitorHasItOpen() const;

    // The adapter comes out: the link goes, then the terminal hangs up.
    void unplug();
    // It goes back in: a new terminal, and the link names it.
    void plugIn();

    // The monitor let go of the terminal: the link names a fresh one, on
    // which the next monitor starts clean. A pseudo-terminal keeps its
    // exclusive flag (TIOCEXCL) while its master end is held, even after
    // the process that set it was killed before it could clear it, and
    // then only root may open it; a USB adapter loses the flag at its last
    // close. False, with the terminal kept, when it is open again by now:
    // that open got in, so whatever flag it finds is its own.
    bool renew();

  private:
    struct Terminal {
        int master = -1;
        std::string device;
    };
    static Terminal openTerminal();
    void pointLinkAt(const std::string& device) const;
    void release() noexcept;

    std::string folder_; // the private folder; empty with a given link
    std::string link_;
    int master_ = -1;
    std::string device_;
    // The terminal the next plugIn() uses, opened while the old one was
    // still held, so that it never has the old one's name: the monitor has
    // to follow the link, as it has to follow a by-id link to a board that
    // comes back as another ttyUSB.
    Terminal next_;
};

} // namespace brevant::sim

#include "seriallink/port_table.h"

#include "common/bounded_file.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <system_error>

namespace brevant {

namespace fs = std::filesystem;

namespace {

bool validNumber(int number) {
    return number >= kFirstPortNumber && number <= kLastPortNumber;
}

// The file a path finally names, or the path itself when it cannot be
// resolved (a dangling pin compares by its text).
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::weakly_canonical(path, ec);
    return ec ? path : target;
}

// A sysfs attribute holds at most a page; what the folders lead to is read
// without waiting (a FIFO in a test's or a misconfigured folder) and with
// that bound. One that cannot be read reads as empty.
std::string attributeText(const fs::path& file) {
    constexpr std::size_t kAttributeSize = 4096;
    BoundedFileRead read = readBoundedFile(file, kAttributeSize, LinkRule::Follow);
    return read.read() ? std::move(read.bytes) : std::string();
}

std::set<std::string> consoleNames(const fs::path& sysClassTty) {
    std::set<std::string> names;
    std::istringstream in(attributeText(sysClassTty / "console" / "active"));
    std::string name;
    while (in >> name) {
        names.insert(name);
    }
    return names;
}

// ttyS2 before ttyS10.
std::vector<fs::path> devicesNamed(const fs::path& dev, const std::string& prefix) {
    struct Found {
        unsigned long index;
        fs::path path;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dev, ec)) {
        const std::string name = entry.path().filename().string();
        // The name must be longer than the prefix, so digits is never empty and std::stoul has
        // something to parse.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string digits = name.substr(prefix.size());
        // With the prefix ttyS, ttyS10 leaves 10 and passes, while ttySAC0 leaves AC0 and is
        // skipped. The six-digit limit keeps std::stoul from overflowing.
        if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        found.push_back({std::stoul(digits), entry.path()});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.index < b.index; });
    std::vector<fs::path> paths;
    for (auto& f : found) {
        paths.push_back(std::move(f.path));
    }
    return paths;
}

std::string readFirstWord(const fs::path& file) {
    std::istringstream in(attributeText(file));
    std::string word;
    in >> word;
    return word;
}

// The 8250 driver creates placeholder ttyS ports with no UART behind them;
// opening those fails. Serial core reports the UART type (0: unknown) where
// it can; otherwise the placeholders are told by their driver.
bool hasHardware(const fs::path& sysClassTty, const std::string& name) {
    const fs::path entry = sysClassTty / name;
    const std::string type = readFirstWord(entry / "type");
    if (!type.empty()) {
        return type != "0";
    }
    std::error_code ec;
    const fs::path driver = fs::read_symlink(entry / "device" / "driver", ec);
    // Without a readable driver link nothing vouches for the port, so it counts as having no
    // hardware.
    if (ec) {
        return false;
    }
    return driver.filename() != "serial8250";
}

} // namespace

DeviceFolders DeviceFolders::under(const std::filesystem::path& root) {
    return {root / "dev", root / "sys", {root / "lock"}, root / "proc"};
}

PortTable::PortTable(PortStore& store, DeviceFolders folders)
    : store_(store), folders_(std::move(folders)) {}

std::optional<std::string> PortTable::devicePath(int number) const {
    if (!validNumber(number)) {
        return std::nullopt;
    }
    const auto ports = store_.readPorts();
    const auto it = ports.find(number);
    if (it == ports.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
}

std::map<int, std::string> PortTable::entries() const {
    return store_.readPorts();
}

// An invalid number or a path the store can't keep is ignored without an error, and an earlier pin
// then stays.
void PortTable::pin(int number, const std::string& path) {
    if (validNumber(number) && store_.canKeep(path)) {
        store_.writePort(number, path);
    }
}

void PortTable::unpin(int number) {
    if (validNumber(number)) {
        store_.erasePort(number);
    }
}

bool PortTable::namesOneBoard(const std::string& path) {
    std::error_code ec;
    // Tests the path itself, not its target: a by-id link gives true, a plain node or an error
    // false.
    return fs::is_symlink(path, ec);
}

std::vector<std::string> PortTable::presentDevices() const {
    const std::set<std::string> consoles = consoleNames(folders_.sysClassTty);
    std::vector<std::string> devices;
    std::set<fs::path> seen; // resolved targets already listed

    auto offer = [&](const fs::path& path) {
        // A name that could not get a number; a link's target may still.
        if (!store_.canKeep(path.string())) {
            return;
        }
        const fs::path target = resolved(path);
        // The first path to a target wins. A by-id link to ttyUSB0 is offered earlier, so ttyUSB0
        // itself is then dropped and the device is listed under its link.
        if (consoles.count(target.filename().string()) != 0 || !seen.insert(target).second) {
            return;
        }
        devices.push_back(path.string());
    };

    std::vector<fs::path> byId;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders_.dev / "serial" / "by-id", ec)) {
        // exists() follows the link, so one whose device is gone is left out.
        if (fs::exists(entry.path(), ec)) {
            byId.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting keeps the numbering repeatable.
    std::sort(byId.begin(), byId.end());
    for (const auto& path : byId) {
        offer(path);
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const auto& path : devicesNamed(folders_.dev, prefix)) {
            offer(path);
        }
    }
    for (const auto& path : devicesNamed(folders_.dev, "ttyS")) {
        if (hasHardware(folders_.sysClassTty, path.filename().string())) {
            offer(path);
        }
    }
    return devices;
}

void PortTable::numberPresentDevices() {
    const auto ports = store_.readPorts();
    std::set<fs::path> numbered;
    std::set<int> used;
    for (const auto& [number, path] : ports) {
        // Numbers of absent devices count as used too, so an unplugged device keeps its number.
        used.insert(number);
        numbered.insert(resolved(path));
    }
    int next = kFirstPortNumber;
    for (const auto& device : presentDevices()) {
        if (numbered.count(resolved(device)) != 0) {
            continue;
        }
        // With the first and third numbers taken, two new devices get the second and the fourth.
        while (next <= kLastPortNumber && used.count(next) != 0) {
            ++next;
        }
        // Once the numbers run out, the remaining devices stay unnumbered.
        if (next > kLastPortNumber) {
            return;
        }
        store_.writePort(next, device);
        used.insert(next);
        numbered.insert(resolved(device));
    }
}

} // namespace brevant

// Arbitrary machines for the port table. Everything the table reads comes
// from outside: the names in the device folder (any bytes but '/'), by-id
// links pointing anywhere (at a device, nowhere, at themselves, at another
// link, out of the folder), the console list and the UART types in sysfs, and
// the table file, whose entries a user or another program may have set to any
// text. Listing and numbering never crash or throw, and keep their promises:
//  - a device is listed once, under one name, by-id names first and sorted,
//    never the console, and only names the discovery looks for;
//  - numbering keeps every number already given, gives only 1..32, takes the
//    lowest free numbers, leaves no listed device without a number while one
//    is free, and a second numbering changes nothing;
//  - a text pinned to a number is what the table gives back for it.

#include "seriallink/port_table.h"
#include "store/registry_port_store.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using brevant::DeviceFolders;
using brevant::PortTable;

// One folder for the whole run, emptied before each input; on a tmpfs when
// there is one, as the table file is flushed on every write. A run that ends
// in a crash leaves its folder behind: the next run removes those whose
// process is gone.
class Scratch {
  public:
    Scratch() {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const std::string prefix = "brevant-port-table-fuzz-";
        for (const auto& entry : fs::directory_iterator(base, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                const int pid = std::atoi(name.c_str() + prefix.size());
                if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
                    fs::remove_all(entry.path(), ec);
                }
            }
        }
        root_ = base / (prefix + std::to_string(::getpid()));
        fs::remove_all(root_, ec);
        if (!fs::create_directory(root_, ec)) {
            std::abort();
        }
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const fs::path& fresh() {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(root_, ignored)) {
            fs::remove_all(entry.path(), ignored);
        }
        return root_;
    }

  private:
    fs::path root_;
};

// A broken promise names its line.
#define check(promise)                                                                             \
    do {                                                                                           \
        if (!(promise)) {                                                                          \
            std::fprintf(stderr, "broken: %s (line %d)\n", #promise, __LINE__);                    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// A name for a folder entry: any bytes but '/' and NUL, mostly after one of
// the prefixes the discovery looks for.
std::string entryName(FuzzedDataProvider& in) {
    static const char* const prefixes[] = {"ttyUSB", "ttyACM", "ttyS", "tty", ""};
    std::string name = prefixes[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
    std::string tail = in.ConsumeRandomLengthString(16);
    std::replace(tail.begin(), tail.end(), '/', '_');
    std::replace(tail.begin(), tail.end(), '\0', '_');
    name += tail;
    if (name.empty() || name == "." || name == "..") {
        name = "ttyUSB0";
    }
    return name;
}

std::string anyText(FuzzedDataProvider& in) {
    std::string text = in.ConsumeRandomLengthString(48);
    // A symbolic link's target and a path handed to the system end at a NUL.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

void writeText(const fs::path& file, const std::string& text) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary) << text;
}

// The checks work out what a device is and which are consoles their own way,
// not with the table's code: an oracle that repeats the code agrees with
// its faults. Here the C library resolves links, and the console list is
// split by hand.
fs::path resolved(const fs::path& path) {
    char target[PATH_MAX];
    return ::realpath(path.c_str(), target) != nullptr ? fs::path(target) : path;
}

std::set<std::string> consoleNames(const fs::path& sysClassTty) {
    std::ifstream in(sysClassTty / "console" / "active", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    std::string name;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            if (!name.empty()) {
                names.insert(name);
            }
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) {
        names.insert(name);
    }
    return names;
}

bool discoveredName(const std::string& name) {
    for (const std::string prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.size() - prefix.size() <= 6 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
    }
    return false;
}

struct Machine {
    DeviceFolders folders;
    fs::path byId;
    std::vector<std::string> devices; // names made in the device folder
    std::vector<std::string> links;   // names made in by-id
    std::map<int, std::string> pins;  // what was pinned last to each number
};

void addEntry(FuzzedDataProvider& in, Machine& m) {
    std::error_code ignored;
    const fs::path& dev = m.folders.dev;
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: { // a device node
        const std::string name = entryName(in);
        writeText(dev / name, "");
        m.devices.push_back(name);
        break;
    }
    case 1: // a folder where a device would be
        fs::create_directories(dev / entryName(in), ignored);
        break;
    case 2: { // a by-id link
        const std::string link = entryName(in);
        std::string target;
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            target = m.devices.empty() ? "../../ttyUSB0" : "../../" + m.devices.back();
            break;
        case 1:
            target = m.devices.empty() ? dev.string() : (dev / m.devices.front()).string();
            break;
        case 2:
            target = link; // itself: a loop
            break;
        case 3:
            target = m.links.empty() ? "nowhere" : m.links.back();
            break;
        default:
            target = anyText(in);
            break;
        }
        fs::create_directories(m.byId, ignored);
        if (!target.empty()) {
            fs::create_symlink(target, m.byId / link, ignored);
            m.links.push_back(link);
        }
        break;
    }
    case 3: { // a kernel name that is a link itself
        const std::string target = anyText(in);
        if (!target.empty()) {
            fs::create_symlink(target, dev / entryName(in), ignored);
        }
        break;
    }
    case 4: { // a ttyS with a UART type
        const std::string name = "ttyS" + std::to_string(in.ConsumeIntegral<std::uint8_t>());
        writeText(dev / name, "");
        writeText(m.folders.sysClassTty / name / "type", anyText(in));
        m.devices.push_back(name);
        break;
    }
    case 5: { // a ttyS known by its driver
        const std::string name = "ttyS" + std::to_string(in.ConsumeIntegral<std::uint8_t>());
        writeText(dev / name, "");
        const fs::path device = m.folders.sysClassTty / name / "device";
        fs::create_directories(device, ignored);
        const std::string driver = in.ConsumeBool() ? "serial8250" : entryName(in);
        fs::create_symlink("../../drivers/" + driver, device / "driver", ignored);
        m.devices.push_back(name);
        break;
    }
    case 6: { // the consoles: one of the devices made, or any text
        std::string consoles = anyText(in);
        if (!m.devices.empty() && in.ConsumeBool()) {
            const std::size_t pick =
                in.ConsumeIntegralInRange<std::size_t>(0, m.devices.size() - 1);
            consoles = "tty0 " + m.devices[pick] + "\n";
        }
        writeText(m.folders.sysClassTty / "console" / "active", consoles);
        break;
    }
    case 7: { // a pin, through the table, as a user or the simulator sets one
        const int number = in.ConsumeIntegralInRange<int>(-1, 34);
        std::string path;
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            path = m.devices.empty() ? "" : (dev / m.devices.back()).string();
            break;
        case 1:
            path = m.links.empty() ? "" : (m.byId / m.links.back()).string();
            break;
        default:
            path = in.ConsumeRandomLengthString(48);
            break;
        }
        // Built on the table file as it is now, as every caller's table is.
        brevant::RegistryPortStore store(m.folders.dev.parent_path() / "Brevant.reg");
        PortTable(store, m.folders).pin(number, path);
        if (number >= brevant::kFirstPortNumber && number <= brevant::kLastPortNumber &&
            store.canKeep(path)) {
            m.pins[number] = path;
        }
        break;
    }
    default: // a name asked about
        PortTable::namesOneBoard(in.ConsumeRandomLengthString(48));
        break;
    }
}

void checkListing(const Machine& m, const std::vector<std::string>& present) {
    const std::set<std::string> consoles = consoleNames(m.folders.sysClassTty);
    std::set<std::string> names;
    std::set<fs::path> targets;
    bool pastById = false;
    std::string lastById;
    for (const std::string& device : present) {
        const fs::path path(device);
        check(names.insert(device).second);
        const fs::path target = resolved(path);
        check(targets.insert(target).second);
        check(consoles.count(target.filename().string()) == 0);
        if (path.parent_path() == m.byId) {
            check(!pastById);
            check(lastById.empty() || lastById < device);
            lastById = device;
        } else {
            check(path.parent_path() == m.folders.dev);
            check(discoveredName(path.filename().string()));
            pastById = true;
        }
    }
}

void checkNumbering(const std::map<int, std::string>& before,
                    const std::map<int, std::string>& after,
                    const std::vector<std::string>& present) {
    for (const auto& [number, path] : before) {
        const auto it = after.find(number);
        check(it != after.end() && it->second == path);
    }
    std::set<fs::path> numbered;
    int highestNew = 0;
    for (const auto& [number, path] : after) {
        check(number >= brevant::kFirstPortNumber && number <= brevant::kLastPortNumber);
        check(!path.empty());
        numbered.insert(resolved(path));
        if (before.count(number) == 0) {
            highestNew = number;
        }
    }
    const bool full = after.size() == static_cast<std::size_t>(brevant::kLastPortNumber);
    for (int number = brevant::kFirstPortNumber; number < highestNew; ++number) {
        check(after.count(number) != 0); // the lowest free numbers were taken
    }
    for (const std::string& device : present) {
        check(full || numbered.count(resolved(device)) != 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    FuzzedDataProvider in(data, size);
    const fs::path& root = scratch.fresh();
    Machine m;
    m.folders.dev = root / "dev";
    m.folders.sysClassTty = root / "sys" / "class" / "tty";
    m.folders.lockFolders = {root / "lock"};
    m.folders.proc = root / "proc";
    m.byId = m.folders.dev / "serial" / "by-id";
    fs::create_directories(m.folders.dev);
    fs::create_directories(m.folders.sysClassTty);

    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        addEntry(in, m);
    }

    brevant::RegistryPortStore store(root / "Brevant.reg");
    PortTable table(store, m.folders);
    for (const auto& [number, path] : m.pins) {
        const auto kept = table.devicePath(number);
        check(path.empty() ? !kept.has_value() : kept == path);
    }

    const std::vector<std::string> present = table.presentDevices();
    checkListing(m, present);

    const std::map<int, std::string> before = table.entries();
    table.numberPresentDevices();
    const std::map<int, std::string> after = table.entries();
    checkNumbering(before, after, present);

    table.numberPresentDevices();
    check(table.entries() == after);
    return 0;
}

#pragma once
// A private temporary folder for one test, removed with everything in it at
// its end. While it lives it is also the home of the settings and data
// (XDG_CONFIG_HOME and XDG_DATA_HOME point to folders inside it), so nothing
// a test runs, the program or a tool it starts, touches the user's own
// files; the previous values, or their absence, come back at its end.
//
// Make one before any thread of the test starts: it changes the process's
// environment.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace brevant::testing {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names of the entries of `folder`, sorted: what a test expects to be
// left in a folder, and nothing else.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Creates the folders above it as needed.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class TempFolder {
  public:
    TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/brevant-test-XXXXXX")) {
        if (!dir_.isValid()) {
            throw std::runtime_error("cannot create a temporary folder: " +
                                     dir_.errorString().toStdString());
        }
        path_ = dir_.path().toStdString();
        std::filesystem::create_directories(configHome());
        std::filesystem::create_directories(dataHome());
        configVariable_.pointTo(configHome());
        dataVariable_.pointTo(dataHome());
    }
    ~TempFolder() {
        dataVariable_.restore();
        configVariable_.restore();
        // A test may have taken the write permission from a folder inside;
        // without it the folder could not be emptied.
        makeRemovable(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

    std::filesystem::path configHome() const { return path_ / "config"; }
    std::filesystem::path dataHome() const { return path_ / "data"; }
    // Where the program keeps its settings under this configHome().
    std::filesystem::path settingsFile() const { return configHome() / "Brevant" / "Brevant.reg"; }

    std::string readSettings() const { return readFile(settingsFile()); }
    void writeSettings(const std::string& bytes) const { writeFile(settingsFile(), bytes); }

  private:
    // One environment variable, set for the folder's life.
    class RedirectedVariable {
      public:
        explicit RedirectedVariable(const char* name) : name_(name) {}
        void pointTo(const std::filesystem::path& folder) {
            if (const char* old = std::getenv(name_)) {
                saved_ = old;
            }
            ::setenv(name_, folder.c_str(), 1);
        }
        void restore() const {
            if (saved_) {
                ::setenv(name_, saved_->c_str(), 1);
            } else {
                ::unsetenv(name_);
            }
        }

      private:
        const char* name_;
        std::optional<std::string> saved_;
    };

    // Errors are passed over: whatever stays is left to QTemporaryDir's removal.
    static void makeRemovable(const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                makeRemovable(it->path());
            }
        }
    }

    QTemporaryDir dir_;
    std::filesystem::path path_;
    RedirectedVariable configVariable_{"XDG_CONFIG_HOME"};
    RedirectedVariable dataVariable_{"XDG_DATA_HOME"};
};

} // namespace brevant::testing

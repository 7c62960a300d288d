#pragma once
// The window's command line. It has no options of its own beyond --help and
// --version, which answer before any window is made, so that they work
// without a display (over ssh, in a package's checks); Qt's own options
// (-platform, -style, -display, ...) go to Qt. A charge log may be named, to
// be shown as Open past charge… shows it (a file manager's double-click).

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

namespace brevant {

struct ProgramCommandLine {
    bool help = false;
    bool version = false;
    std::string error; // empty when the command line is fine
    // The log named, made absolute against the working folder.
    std::optional<std::filesystem::path> chargeLog;
};

// `arguments` with the program's name first. Before the QApplication exists,
// Qt's options are still among them: only --help and --version count then.
ProgramCommandLine readProgramCommandLine(const QStringList& arguments);

// Before the QApplication exists: the error of an option spelled as ours
// ("--bogus") that is neither ours nor one of Qt's, so that it is refused
// without a display; empty when there is none. The rest (a stray argument,
// a single-dash word) can only be judged once Qt has taken its own.
std::string earlyCommandLineError(const QStringList& arguments);

std::string programUsage();

} // namespace brevant

#pragma once
// What the programs' command lines share: --help and --version, and the help
// text under the program's own name. Header-only, for the programs, which
// all link Qt Core; the core libraries below them do not include it.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <string>

namespace brevant {

// Said after a refused command line, where the whole help would bury the
// reason.
inline constexpr const char* kTryHelp = " (--help lists the options)";

// Not Qt's --help-all: the tools have no QCoreApplication whose options it
// would list, and the window names Qt's options in its description.
inline QList<QCommandLineOption> helpAndVersionOptions() {
    return {{{"h", "help"}, "Show this help and exit."},
            {{"v", "version"}, "Show the version and exit."}};
}

// Qt names the program as it was started (a path), or "<executable_name>"
// without a QCoreApplication (the tools need none: one would set the C
// locale from the environment under their number formatting; the window
// answers --help before it has one). Help reads better under the plain name.
inline std::string usageText(const QCommandLineParser& parser, const char* program) {
    QString text = parser.helpText();
    const QString started = QCoreApplication::instance() != nullptr
                                ? QCoreApplication::arguments().value(0)
                                : QStringLiteral("<executable_name>");
    const QString usage = QStringLiteral("Usage: ");
    if (text.startsWith(usage + started)) {
        text.replace(usage.size(), started.size(), QString::fromUtf8(program));
    }
    // Qt leaves out the last line's end when that line was wrapped.
    if (!text.endsWith('\n')) {
        text += '\n';
    }
    return text.toStdString();
}

} // namespace brevant

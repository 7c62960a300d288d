/*
 * Sorts an argument list into a wish for help or the version, an error text, or one charge log to
 * show. The reader, the early check and the usage text rest on the same parser description, so an
 * option added there reaches all three. In runBrevant the reader runs first on the raw list, where
 * its error is passed over because Qt's options still look unknown. The early check follows, and
 * after Qt has removed its own options the reader runs again, and now its error counts.
 */
#include "app/program_command_line.h"

#include "common/command_line.h"

#include <QCommandLineParser>

namespace brevant {

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        "Shows a battery-charger board's telemetry from a serial port: its state, readouts and\n"
        "the charge's current and voltage charts. Charges are logged under\n"
        "$XDG_DATA_HOME/Brevant/charges; the settings live in $XDG_CONFIG_HOME/Brevant.\n"
        "Qt's own options, such as -platform NAME or -style NAME, are also accepted.");
    parser.addOptions(helpAndVersionOptions());
    parser.addPositionalArgument("charge-log",
                                 "A charge log (.bdf.csv) to show as Open past charge shows it.",
                                 "[charge-log]");
}

} // namespace

ProgramCommandLine readProgramCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    describe(parser);
    // parse() reports an unknown option by returning false, where process() would print and end
    // the program. The result is kept until help and version have been looked at.
    const bool parsed = parser.parse(arguments);
    ProgramCommandLine line;
    line.help = parser.isSet("help");
    line.version = parser.isSet("version");
    // Either wish wins over a mistake elsewhere on the line, so error stays empty here even when
    // parsed is false.
    if (line.help || line.version) {
        return line;
    }
    const QStringList logs = parser.positionalArguments();
    if (!parsed) {
        line.error = parser.errorText().toStdString();
    } else if (logs.size() > 1) {
        // The second name is quoted, being the first one too many.
        line.error = "one charge log at a time: " + logs[1].toStdString();
    } else if (logs.size() == 1) {
        // With one name given, "../b/x.csv" from /data/a becomes /data/b/x.csv. This works on the
        // text alone: a file that does not exist passes here.
        if (logs.front().isEmpty()) {
            line.error = "the charge log's name is empty";
        } else {
            // The bytes the shell gave: a name need not be valid UTF-8.
            line.chargeLog = std::filesystem::absolute(logs.front().toLocal8Bit().toStdString())
                                 .lexically_normal();
        }
    }
    return line;
}

std::string earlyCommandLineError(const QStringList& arguments) {
    // QGuiApplication's and QApplication's own, which Qt also takes with two
    // dashes.
    static const QStringList qtOptions = {"style",
                                          "stylesheet",
                                          "widgetcount",
                                          "reverse",
                                          "qmljsdebugger",
                                          "platform",
                                          "platformpluginpath",
                                          "platformtheme",
                                          "plugin",
                                          "qwindowgeometry",
                                          "qwindowicon",
                                          "qwindowtitle",
                                          "session",
                                          "display",
                                          "geometry",
                                          "dialogs",
                                          "fontengine",
                                          "name",
                                          "title",
                                          "icon",
                                          "nograb",
                                          "dograb",
                                          "visual",
                                          "sync",
                                          "testability"};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // What follows a bare "--" is positional, however it is spelled.
        if (argument == "--") {
            break;
        }
        if (!argument.startsWith("--")) {
            continue;
        }
        // "--style=fusion" gives "style", so a value joined to Qt's option does not hide its name.
        const QString name = argument.mid(2).section('=', 0, 0);
        if (qtOptions.contains(name)) {
            continue;
        }
        // Judged alone behind the program's name, so that an error can only come from this
        // argument. Help and version return with an empty error and the loop goes on.
        const ProgramCommandLine line = readProgramCommandLine({arguments.front(), argument});
        if (!line.error.empty()) {
            return line.error;
        }
    }
    return {};
}

std::string programUsage() {
    QCommandLineParser parser;
    describe(parser);
    return usageText(parser, "brevant");
}

} // namespace brevant

// The whole program as its own process, for a test that kills it: the
// machine's folders under the root given, the settings file given, the
// first port opened as soon as the window shows (the file ROOT/port-open
// tells the test that it is open and its input flushed, so that a frame
// sent now is read), and reports written to standard error instead of being
// shown. Stop signals end it as the program's own do.
//
//   program_in_child ROOT SETTINGS_FILE

#include "app/brevant_program.h"
#include "gui/error_report.h"
#include "testing/main_window_controls.h"

#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: program_in_child ROOT SETTINGS_FILE\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::filesystem::path root = argv[1];
    brevant::ProgramEnvironment environment;
    environment.settingsFile = argv[2];
    environment.deviceFolders = brevant::DeviceFolders::under(root);
    environment.traceDirectory = root / "trace";
    environment.chargesFolder = root / "charges";
    brevant::DefaultErrorReport::setPresenter([](const QString&, const QString& text) {
        std::fprintf(stderr, "program_in_child: %s\n", text.toUtf8().constData());
    });
    brevant::BrevantProgram program(environment);
    program.closeOnStopSignals();
    program.mainWindow().show();
    brevant::testing::controlsOf(program.mainWindow()).startButton->click();
    if (program.link().port().isOpen()) {
        std::ofstream(root / "port-open") << "open\n";
    }
    return QApplication::exec();
}

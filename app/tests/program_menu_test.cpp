// The program's entries in the window's menu: the charges folder shown by
// the desktop, and the About box, which does not stop the recording.

#include "gui/charge_log_menu.h"
#include "program_test_support.h"
#include "testing/event_loop.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>

namespace brevant {
namespace {

using testing::waitFor;

// Triggers the menu's actions, found by their object names, and checks what they lead to. A folder
// opener set beforehand takes the desktop's place, and its return value decides whether the
// program reports a failure. The About box is looked up among the window's children once its
// action has returned.
class ProgramMenuEntries : public testing_support::ProgramTest {};

TEST_F(ProgramMenuEntries, OpenChargesFolderMakesItAndHandsItToTheDesktop) {
    BrevantProgram program(environment);
    std::vector<QUrl> opened;
    program.programMenu().setFolderOpener([&](const QUrl& url) {
        opened.push_back(url);
        // True counts as the desktop having taken the folder, so no report may follow.
        return true;
    });
    auto* action = program.mainWindow().findChild<QAction*>("openChargesFolderAction");
    ASSERT_NE(action, nullptr);

    action->trigger();

    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((root / "charges").string())));
    EXPECT_TRUE(std::filesystem::is_directory(root / "charges"));
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ProgramMenuEntries, ADesktopWithoutAFileManagerIsTold) {
    BrevantProgram program(environment);
    // False is the desktop's refusal, and has to end in exactly one report that names the folder.
    program.programMenu().setFolderOpener([](const QUrl&) { return false; });

    program.mainWindow().findChild<QAction*>("openChargesFolderAction")->trigger();

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Cannot open the charges folder " + (root / "charges").string() +
                              ": the desktop has no file manager for it.");
}

TEST_F(ProgramMenuEntries, AboutTellsTheVersionLicenceLogFolderAndSettingsFileWithoutBlocking) {
    // Written before the program is built, with values unlike the test's usual ones: Enabled 0 has
    // to appear as "logging is off", and the folder as given instead of the one under root.
    folder.writeSettings("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Log]\n"
                         "\"Enabled\"=dword:00000000\n\"Folder\"=\"/srv/lab/charges\"\n");
    BrevantProgram program(environment);
    MainWindow& window = program.mainWindow();
    window.show();

    window.findChild<QAction*>("aboutAction")->trigger();

    auto* box = window.findChild<QMessageBox*>("aboutBox");
    ASSERT_NE(box, nullptr);
    // trigger() has already returned with the box still open; a box that ran its own loop would
    // have held the test up there.
    ASSERT_TRUE(waitFor([&] { return box->isVisible(); }));
    EXPECT_FALSE(box->isModal());
    // Asked of the whole application too, since another modal widget would block the window just
    // as well.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(box->text().toStdString(),
              std::string("Brevant ") + BREVANT_VERSION +
                  "\nA monitor for a battery charger's serial telemetry.\n"
                  "Licence: GPL-3.0-or-later\n\n"
                  "Charge logs: /srv/lab/charges (logging is off)\n"
                  "Settings file: " +
                  environment.settingsFile.string());
    box->close();
}

} // namespace
} // namespace brevant

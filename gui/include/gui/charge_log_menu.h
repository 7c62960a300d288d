#pragma once
// The program's own entries in the window's menu, for what only the program
// knows: whether and where the charge logs go, which settings file it reads,
// its version.

#include <QObject>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>

class QAction;
class QMessageBox;

namespace brevant {

class ChargeLogger;
class MainWindow;

struct ProgramFacts {
    std::string version;
    std::filesystem::path settingsFile;
    // Where logs go when the settings name no folder.
    std::filesystem::path defaultChargesFolder;
};

class ChargeLogMenu : public QObject {
  public:
    // Hands a folder to the desktop's file manager; false when it has none.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // Asks for a folder, starting at `current`; empty when the user cancels.
    using FolderChooser = std::function<QString(const QString& current)>;

    // The logger must outlive the menu.
    ChargeLogMenu(MainWindow& window, ChargeLogger& logger, ProgramFacts facts);

    // Tests stand in for the desktop and the user.
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

    // "Log charges" (checked or not) and "Choose log folder…": kept in the
    // settings, applied from the next charge on.
    void setLogging(bool on);
    void chooseLogFolder();

    // "Open charges folder": made when missing, then shown by the desktop.
    void openChargesFolder();
    // "About Brevant": a box that does not block the window, which goes on
    // recording behind it.
    void showAbout();
    QString aboutText() const;

    QAction* logChargesAction;
    QAction* chooseLogFolderAction;
    QAction* openChargesFolderAction;
    QAction* aboutAction;

  private:
    void keepLogSettings();

    MainWindow& window_;
    ChargeLogger& logger_;
    ProgramFacts facts_;
    FolderOpener openFolder_;
    FolderChooser chooseFolder_;
    QMessageBox* aboutBox_ = nullptr;
};

} // namespace brevant

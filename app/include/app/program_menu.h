#pragma once
// The program's own entries in the window's menu, for what only the program
// knows: where the charge logs go, which settings file it reads, its
// version.

#include <QObject>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>

class QAction;
class QMessageBox;

namespace brevant {

class MainWindow;

struct ProgramFacts {
    std::string version;
    std::filesystem::path chargesFolder;
    bool logging = true;
    std::filesystem::path settingsFile;
};

class ProgramMenu : public QObject {
  public:
    // Hands a folder to the desktop's file manager; false when it has none.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    ProgramMenu(MainWindow& window, ProgramFacts facts);

    // Tests stand in for the desktop.
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

    // "Open charges folder": made when missing, then shown by the desktop.
    void openChargesFolder();
    // "About Brevant": a box that does not block the window, which goes on
    // recording behind it.
    void showAbout();
    QString aboutText() const;

    QAction* openChargesFolderAction;
    QAction* aboutAction;

  private:
    MainWindow& window_;
    ProgramFacts facts_;
    FolderOpener openFolder_;
    QMessageBox* aboutBox_ = nullptr;
};

} // namespace brevant

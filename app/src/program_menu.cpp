/*
 * Adds the charges folder and the About box to the window's menu. Both draw on the facts handed
 * over at construction, and the folder is opened through a stored function that asks the desktop.
 * A failure to open the folder is thrown and reported where the action is connected.
 */
#include "app/program_menu.h"

#include "common/errors.h"
#include "gui/error_report.h"
#include "gui/main_window.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <system_error>

namespace brevant {
namespace {

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

// As a child of the window this object is deleted with it, and its connections end then too.
ProgramMenu::ProgramMenu(MainWindow& window, ProgramFacts facts)
    : QObject(&window), window_(window), facts_(std::move(facts)),
      openFolder_([](const QUrl& folder) { return QDesktopServices::openUrl(folder); }) {
    window.windowMenu->addSeparator();
    openChargesFolderAction = window.windowMenu->addAction("Open charges folder");
    openChargesFolderAction->setObjectName("openChargesFolderAction");
    // Qt does not support exceptions leaving a slot, so guarded has to catch what
    // openChargesFolder throws.
    connect(openChargesFolderAction, &QAction::triggered, this,
            [this] { DefaultErrorReport::guarded([this] { openChargesFolder(); }); });
    aboutAction = window.windowMenu->addAction("About Brevant");
    aboutAction->setObjectName("aboutAction");
    connect(aboutAction, &QAction::triggered, this, [this] { showAbout(); });
}

void ProgramMenu::openChargesFolder() {
    std::error_code ec;
    // The folder may not exist yet. One that is already there is no error and leaves ec clear.
    std::filesystem::create_directories(facts_.chargesFolder, ec);
    if (ec) {
        throw EFileError("Cannot open the charges folder " + facts_.chargesFolder.string() + ": " +
                         ec.message());
    }
    if (!openFolder_(QUrl::fromLocalFile(pathText(facts_.chargesFolder)))) {
        throw EFileError("Cannot open the charges folder " + facts_.chargesFolder.string() +
                         ": the desktop has no file manager for it");
    }
}

QString ProgramMenu::aboutText() const {
    // All texts go into a single arg call, so a "%1" inside a path stays as it is; chained calls
    // would fill it in.
    return QString("Brevant %1\n"
                   "A monitor for a battery charger's serial telemetry.\n"
                   "Licence: GPL-3.0-or-later\n\n"
                   "Charge logs: %2%3\n"
                   "Settings file: %4")
        .arg(QString::fromStdString(facts_.version), pathText(facts_.chargesFolder),
             facts_.logging ? QString() : QString(" (logging is off)"),
             pathText(facts_.settingsFile));
}

void ProgramMenu::showAbout() {
    // The box is built once and shown again later, so it keeps the text of its first opening.
    if (aboutBox_ == nullptr) {
        aboutBox_ = new QMessageBox(QMessageBox::Information, "About Brevant", aboutText(),
                                    QMessageBox::Ok, &window_);
        aboutBox_->setObjectName("aboutBox");
        aboutBox_->setModal(false);
        // Plain text keeps Qt from reading a path with angle brackets as markup.
        aboutBox_->setTextFormat(Qt::PlainText);
        aboutBox_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    aboutBox_->show();
    aboutBox_->raise();
}

} // namespace brevant

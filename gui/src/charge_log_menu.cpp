/*
 * Adds the charge log and about entries to the window's menu and carries them out. The logger
 * holds the state in force: the actions read it from there, change it through setDestination(),
 * and then have keepLogSettings() write it to the settings file. The slots that can raise run
 * inside DefaultErrorReport::guarded(), since an exception must not pass out of a slot into Qt's
 * event loop.
 */
#include "gui/charge_log_menu.h"

#include "chargelog/charge_logger.h"
#include "common/errors.h"
#include "gui/error_report.h"
#include "gui/main_window.h"
#include "store/log_settings.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <system_error>

namespace brevant {
namespace {

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

// The window is the Qt parent and deletes this object. The logger is kept by reference and must
// outlive it.
ChargeLogMenu::ChargeLogMenu(MainWindow& window, ChargeLogger& logger, ProgramFacts facts)
    : QObject(&window), window_(window), logger_(logger), facts_(std::move(facts)),
      openFolder_([](const QUrl& folder) { return QDesktopServices::openUrl(folder); }),
      chooseFolder_([&window](const QString& current) {
          return QFileDialog::getExistingDirectory(&window, "Choose log folder", current);
      }) {
    window.windowMenu->addSeparator();
    logChargesAction = window.windowMenu->addAction("Log charges");
    logChargesAction->setObjectName("logChargesAction");
    logChargesAction->setCheckable(true);
    // Set before `toggled` is connected, so that showing the logger's state does not run
    // setLogging().
    logChargesAction->setChecked(logger.logging());
    logChargesAction->setToolTip("Write a log of each charge from the next one on");
    connect(logChargesAction, &QAction::toggled, this,
            [this](bool on) { DefaultErrorReport::guarded([this, on] { setLogging(on); }); });
    chooseLogFolderAction = window.windowMenu->addAction("Choose log folder\u2026");
    chooseLogFolderAction->setObjectName("chooseLogFolderAction");
    connect(chooseLogFolderAction, &QAction::triggered, this,
            [this] { DefaultErrorReport::guarded([this] { chooseLogFolder(); }); });
    openChargesFolderAction = window.windowMenu->addAction("Open charges folder");
    openChargesFolderAction->setObjectName("openChargesFolderAction");
    connect(openChargesFolderAction, &QAction::triggered, this,
            [this] { DefaultErrorReport::guarded([this] { openChargesFolder(); }); });
    aboutAction = window.windowMenu->addAction("About Brevant");
    aboutAction->setObjectName("aboutAction");
    connect(aboutAction, &QAction::triggered, this, [this] { showAbout(); });
}

// A switch to the state already in force returns early and leaves the settings file alone. The
// folder is handed back unchanged because setDestination() takes both values together.
void ChargeLogMenu::setLogging(bool on) {
    if (on == logger_.logging()) {
        return;
    }
    logger_.setDestination(on, logger_.folder());
    keepLogSettings();
}

void ChargeLogMenu::chooseLogFolder() {
    const QString chosen = chooseFolder_(pathText(logger_.folder()));
    // An empty name means the dialog was cancelled, and nothing changes.
    if (chosen.isEmpty()) {
        return;
    }
    // Logging stays as it was, so a folder can be chosen while it is off.
    logger_.setDestination(logger_.logging(), std::filesystem::path(chosen.toStdString()));
    keepLogSettings();
}

void ChargeLogMenu::keepLogSettings() {
    // In effect for this run even when the file cannot keep it: the error
    // says so, and the user's choice is not taken back behind their back.
    // The default folder is not written down, so that it can move with
    // XDG_DATA_HOME.
    LogSettings settings{logger_.logging(), std::nullopt};
    // Paths compare by their text, not by the directory they reach: the default folder spelled
    // through a symbolic link counts as another one and is written down.
    if (logger_.folder() != facts_.defaultChargesFolder) {
        settings.folder = logger_.folder();
    }
    writeLogSettings(facts_.settingsFile, settings);
}

void ChargeLogMenu::openChargesFolder() {
    const std::filesystem::path folder = logger_.folder();
    std::error_code ec;
    // The folder may not exist yet when the user asks for it. One that is already there is no
    // error and leaves `ec` clear.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        throw EFileError("Cannot open the charges folder " + folder.string() + ": " + ec.message());
    }
    if (!openFolder_(QUrl::fromLocalFile(pathText(folder)))) {
        throw EFileError("Cannot open the charges folder " + folder.string() +
                         ": the desktop has no file manager for it");
    }
}

// All four texts go into a single arg() call, which fills the places in one pass, so a "%1" inside
// a path is kept as it stands. The third is empty while logging is on.
QString ChargeLogMenu::aboutText() const {
    return QString("Brevant %1\n"
                   "A monitor for a battery charger's serial telemetry.\n"
                   "Licence: GPL-3.0-or-later\n\n"
                   "Charge logs: %2%3\n"
                   "Settings file: %4")
        .arg(QString::fromStdString(facts_.version), pathText(logger_.folder()),
             logger_.logging() ? QString() : QString(" (logging is off)"),
             pathText(facts_.settingsFile));
}

// The box is made on first use and then shown again, owned by the window. It is not modal, so the
// window stays usable beside it.
void ChargeLogMenu::showAbout() {
    if (aboutBox_ == nullptr) {
        aboutBox_ = new QMessageBox(QMessageBox::Information, "About Brevant", aboutText(),
                                    QMessageBox::Ok, &window_);
        aboutBox_->setObjectName("aboutBox");
        aboutBox_->setModal(false);
        // Left to itself, Qt guesses the format from the content, and a path that looks like
        // markup would be shown as such.
        aboutBox_->setTextFormat(Qt::PlainText);
        aboutBox_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    aboutBox_->setText(aboutText()); // the log's place may have changed
    aboutBox_->show();
    // show() does nothing for a box that is already open, perhaps behind the window, so it is also
    // brought to the front.
    aboutBox_->raise();
}

} // namespace brevant

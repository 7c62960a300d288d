#include "gui/logbook_menu.h"

#include "gui/cell_dialog.h"
#include "gui/error_report.h"
#include "gui/main_window.h"
#include "gui/past_charges_menu.h"
#include "logbook/logbook.h"

#include <QAction>
#include <QMenu>

namespace brevant {

LogbookMenu::LogbookMenu(MainWindow& window, LogbookProgram& program)
    : QObject(&window), main_(window), program_(program),
      runDialog_([](QDialog& dialog) { return dialog.exec(); }) {
    cellAction = new QAction("Cell\u2026", &window);
    cellAction->setObjectName("cellAction");
    // Also anywhere in the window while the menu is closed.
    cellAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    cellAction->setShortcutContext(Qt::WindowShortcut);
    window.addAction(cellAction);
    logbookAction = new QAction("Logbook\u2026", &window);
    logbookAction->setObjectName("logbookAction");

    QMenu& menu = *window.windowMenu;
    QAction* before =
        window.pastChargesMenu_ ? window.pastChargesMenu_->openPastChargeAction : nullptr;
    menu.insertActions(before, {cellAction, logbookAction});

    connect(cellAction, &QAction::triggered, this,
            [this] { DefaultErrorReport::guarded([this] { chooseCell(); }); });
    connect(logbookAction, &QAction::triggered, this,
            [this] { DefaultErrorReport::guarded([this] { showLogbook(); }); });
    // Every charge the logbook knows, the charges folder's among them, is
    // listed there: one place to pick a past charge from.
    if (window.pastChargesMenu_) {
        window.pastChargesMenu_->setShowChooser(
            [this] { DefaultErrorReport::guarded([this] { showLogbook(); }); });
    }
}

void LogbookMenu::setDialogRunner(LogbookWindow::DialogRunner runner) {
    runDialog_ = std::move(runner);
    if (window_) {
        window_->setDialogRunner(runDialog_);
    }
}

void LogbookMenu::chooseCell() {
    Logbook* logbook = program_.logbook();
    CellDialog dialog(logbook ? logbook->cells() : std::vector<LoggedCell>{},
                      program_.currentCell(), QString::fromStdString(program_.currentNote()),
                      &main_);
    dialog.setWindowTitle("Cell on the charger");
    if (runDialog_(dialog) != QDialog::Accepted) {
        return;
    }
    program_.chooseCell(dialog.chosenCell(), dialog.note().toStdString());
    if (window_) {
        window_->refresh();
    }
}

void LogbookMenu::showLogbook() {
    if (!window_) {
        Logbook* logbook = program_.logbook();
        if (!logbook) {
            throw BrevantError("The logbook cannot be shown: it could not be opened");
        }
        // A window of its own beside the main one, which goes on recording.
        window_ = new LogbookWindow(*logbook, program_, &main_);
        window_->setWindowFlag(Qt::Window);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setDialogRunner(runDialog_);
    } else {
        window_->refresh();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Logs copied into the folders, or written by another program, join the
    // list as the charges folder's listing used to show them; a reindex
    // reads only the sidecars changed since, on a thread of its own.
    window_->startReindex();
}

} // namespace brevant

// What the Logbook window's buttons ask of the program, and its reindex.

#include "common/errors.h"
#include "gui/cell_dialog.h"
#include "gui/error_report.h"
#include "gui/logbook_model.h"
#include "gui/logbook_window.h"
#include "reindex_job.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <climits>

namespace brevant {

void LogbookWindow::buildButtons(QWidget* parent) {
    // Exceptions must not leave a Qt slot, so each click runs its member function inside
    // guarded().
    const auto button = [&](const QString& text, const char* name, void (LogbookWindow::*run)()) {
        auto* made = new QPushButton(text, parent);
        made->setObjectName(name);
        connect(made, &QPushButton::clicked, this,
                [this, run] { DefaultErrorReport::guarded([this, run] { (this->*run)(); }); });
        return made;
    };
    openButton = button("Open", "openButton", &LogbookWindow::openSelected);
    setCellButton = button("Set cell\u2026", "setCellButton", &LogbookWindow::setCellOfSelected);
    noteButton = button("Note\u2026", "noteButton", &LogbookWindow::setNoteOfSelected);
    trashButton = button("Move to trash", "trashButton", &LogbookWindow::trashSelected);
    otherFileButton = button("Other file\u2026", "otherFileButton", &LogbookWindow::openOtherFile);
    reindexButton = button("Reindex", "reindexButton", &LogbookWindow::startReindex);
    reindexProgress = new QProgressBar(parent);
    reindexProgress->setObjectName("reindexProgress");
    reindexProgress->setMaximumWidth(200);
    reindexProgress->hide();
}

// Works on a copy of the selected charge: an action may run a dialog, and a reindex that finishes
// meanwhile refreshes the model under it. With nothing selected neither the action nor the refresh
// runs.
void LogbookWindow::onSelected(const std::function<void(const IndexedCharge&)>& action) {
    const std::optional<IndexedCharge> charge = selectedCharge();
    if (!charge) {
        return;
    }
    // Whatever the program did before it failed is listed all the same.
    DefaultErrorReport::guarded([&] { action(*charge); });
    refresh();
}

void LogbookWindow::openSelected() {
    // Does without onSelected(), whose refresh would reload the table though opening a log changes
    // nothing in the list.
    if (const std::optional<IndexedCharge> charge = selectedCharge()) {
        actions_.open(charge->log, LinkRule::Refuse);
    }
}

void LogbookWindow::setCellOfSelected() {
    onSelected([this](const IndexedCharge& charge) {
        std::optional<CellInfo> current;
        if (charge.cell) {
            // The logbook's record of the cell comes first; the copy kept with the charge serves
            // when the logbook does not know the id.
            current = logbook_.cell(charge.cell->id).value_or(*charge.cell);
        }
        CellDialog dialog(logbook_.cells(), current, QString::fromStdString(charge.note), this);
        if (runDialog_(dialog) != QDialog::Accepted) {
            return;
        }
        // The cell is set even if it is the same as before, the note only if its text differs.
        // Should setting the cell throw, the note is left as it was.
        actions_.setCell(charge.log, dialog.chosenCell());
        const std::string note = dialog.note().toStdString();
        if (note != charge.note) {
            actions_.setNote(charge.log, note);
        }
    });
}

void LogbookWindow::setNoteOfSelected() {
    onSelected([this](const IndexedCharge& charge) {
        NoteDialog dialog(QString::fromStdString(charge.note), this);
        // Accepting an unchanged text writes nothing.
        if (runDialog_(dialog) == QDialog::Accepted && dialog.note().toStdString() != charge.note) {
            actions_.setNote(charge.log, dialog.note().toStdString());
        }
    });
}

void LogbookWindow::trashSelected() {
    // After the refresh the row number is selected again, so with row 4 trashed, the charge that
    // was row 5 is the selected one.
    onSelected([this](const IndexedCharge& charge) { actions_.moveToTrash(charge.log); });
}

void LogbookWindow::openOtherFile() {
    const QString path = chooseFile_("Open a charge log", "Charge logs (*.bdf.csv);;All files (*)");
    if (!path.isEmpty()) {
        // Follow applies only to a path picked here; the window opens the charges it lists with
        // Refuse.
        actions_.open(path.toStdString(), LinkRule::Follow);
    }
}

bool LogbookWindow::reindexing() const {
    // The job object stays after it has finished, so having one does not yet mean that it runs.
    return reindex_ && !reindex_->finished();
}

// Also called each time the menu shows the window, so a call during a run is simply ignored. The
// folders are asked for before any widget changes: if that throws, the button is not left
// disabled.
void LogbookWindow::startReindex() {
    if (reindexing()) {
        return;
    }
    std::vector<std::filesystem::path> folders = actions_.logFolders();
    reindex_.reset(); // finished: its thread joins at once
    reindexButton->setEnabled(false);
    reindexProgress->setRange(0, 0); // busy until the logs are counted
    reindexProgress->show();
    statusLabel->setText("Reindexing\u2026");
    // The job is given the logbook's file, not logbook_ itself. Its callbacks change widgets,
    // which Qt allows only on the GUI thread.
    reindex_ = std::make_unique<ReindexJob>(
        logbook_.file(), std::move(folders),
        [this](std::int64_t done, std::int64_t total) { reindexProgressed(done, total); },
        [this](const IndexingCounts& counts, const std::string& error) {
            reindexDone(counts, error);
        });
}

void LogbookWindow::reindexProgressed(std::int64_t done, std::int64_t total) {
    // The bar takes int, so a larger count is clipped: 3,000,000,000 becomes 2,147,483,647.
    const auto bar = [](std::int64_t value) {
        return static_cast<int>(std::min<std::int64_t>(value, INT_MAX));
    };
    // A total of 0 gives the range 0 to 0, which Qt draws as busy.
    reindexProgress->setRange(0, bar(total));
    reindexProgress->setValue(bar(done));
}

void LogbookWindow::reindexDone(const IndexingCounts& counts, const std::string& error) {
    reindexProgress->hide();
    reindexButton->setEnabled(true);
    // Runs with or without an error. The outcome is written after it, so that a message from the
    // refresh does not replace it.
    refresh();
    if (!error.empty()) {
        showProblem(error);
    } else {
        statusLabel->setText(QString("Reindexed %1 logs: %2 added, %3 updated, %4 unreadable, "
                                     "%5 gone missing")
                                 .arg(counts.logs)
                                 .arg(counts.added)
                                 .arg(counts.updated)
                                 .arg(counts.unreadable)
                                 .arg(counts.missing));
    }
    // Comes last, when the list, the buttons and the status line already show the outcome.
    emit reindexFinished();
}

} // namespace brevant

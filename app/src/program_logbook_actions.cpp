/*
 * Carries out the logbook entries' edits, each steered by whether the given CSV is the log now
 * being written. An edit of the running charge goes through ProgramLogbook, so that the header,
 * the port's remembered cell and the index follow it. An edit of another charge goes to the opened
 * logbook, which is asked for anew at each call.
 */
#include "program_logbook_actions.h"

#include "chargelog/charge_logger.h"
#include "chargelog/logged_charge.h"
#include "common/errors.h"
#include "logbook/charge_edits.h"
#include "logbook/charge_pages.h"
#include "logbook/logbook.h"
#include "program_logbook.h"

#include <QFile>
#include <QString>

namespace brevant {

ProgramLogbookActions::ProgramLogbookActions(ProgramLogbook& logbook, ChargeLogger& logger,
                                             OpenCharge open, LogFolders folders)
    : logbook_(logbook), logger_(logger), open_(std::move(open)), folders_(std::move(folders)) {}

Logbook* ProgramLogbookActions::logbook() {
    return logbook_.writer().reader();
}

// Turns a null reader into an error that names the file, for the edits that cannot do without a
// logbook.
Logbook& ProgramLogbookActions::openedLogbook() {
    Logbook* opened = logbook();
    if (!opened) {
        throw BrevantError("The logbook " + logbook_.writer().file().string() +
                           " could not be opened");
    }
    return *opened;
}

std::optional<CellInfo> ProgramLogbookActions::currentCell() {
    return logger_.cell();
}

std::string ProgramLogbookActions::currentNote() {
    const ChargeSidecar* sidecar = logger_.runningSidecar();
    return sidecar ? sidecar->note : std::string();
}

void ProgramLogbookActions::chooseCell(const std::optional<CellInfo>& cell,
                                       const std::string& note) {
    logbook_.chooseCell(cell, note);
}

// Both paths are made absolute and normal first, so "logs/../logs/a.csv" matches "logs/a.csv".
// This compares text only: symbolic links are not followed.
bool ProgramLogbookActions::isRunning(const std::filesystem::path& csv) const {
    const auto running = logger_.currentLog();
    return running && std::filesystem::absolute(running->csv).lexically_normal() ==
                          std::filesystem::absolute(csv).lexically_normal();
}

void ProgramLogbookActions::setCell(const std::filesystem::path& csv,
                                    const std::optional<CellInfo>& cell) {
    if (isRunning(csv)) {
        // The running charge's cell is the port's too, as Cell… makes it.
        logbook_.chooseCell(cell, currentNote());
        return;
    }
    setChargeCell(openedLogbook(), csv, cell);
}

void ProgramLogbookActions::setNote(const std::filesystem::path& csv, const std::string& note) {
    if (isRunning(csv)) {
        // The present cell is passed along unchanged, since chooseCell would take an empty one as
        // "not known".
        logbook_.chooseCell(logger_.cell(), note);
        return;
    }
    setChargeNote(openedLogbook(), csv, note);
}

void ProgramLogbookActions::moveToTrash(const std::filesystem::path& csv) {
    if (isRunning(csv)) {
        throw BrevantError("The running charge's log cannot be moved to the trash");
    }
    for (const std::filesystem::path& file : {csv, sidecarPathOf(csv)}) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // a file to move.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
            continue; // a log without its sidecar goes alone
        }
        if (!QFile::moveToTrash(QString::fromStdString(file.string()))) {
            throw BrevantError("Cannot move " + file.string() + " to the trash");
        }
    }
    // The entry is dropped last: when a move fails, the throw above leaves the charge in the
    // logbook.
    dropCharge(openedLogbook(), csv);
}

} // namespace brevant

/*
 * Keeps the port's cell and the running charge's logbook entry in step. A cell reaches the logger
 * from the settings when another port's line opens, or from chooseCell; it then goes to the header
 * and into the running charge's entry. Charge events are passed on to the indexing, and at the
 * reported end the figures are also compared with what the logbook expects of that cell.
 */
#include "program_logbook.h"

#include "chargelog/charge_log_error.h"
#include "common/errors.h"
#include "logbook/charge_trend.h"
#include "store/port_cells.h"

#include <QStringList>

namespace brevant {

// Gives an empty text without a cell. The brackets appear only when a name or a chemistry is
// known, so a bare id A17 reads "Cell A17".
QString cellHeaderText(const std::optional<CellInfo>& cell) {
    if (!cell) {
        return {};
    }
    QStringList details;
    if (cell->name) {
        details << QString::fromStdString(*cell->name);
    }
    if (cell->chemistry) {
        details << QString::fromStdString(*cell->chemistry);
    }
    QString text = "Cell " + QString::fromStdString(cell->id);
    if (!details.isEmpty()) {
        text += " (" + details.join(", ") + ")";
    }
    return text;
}

ProgramLogbook::ProgramLogbook(const std::filesystem::path& logbookFile,
                               std::filesystem::path settingsFile, ChargeLogger& logger,
                               Notify notify, ShowCell showCell, TellProblem tellProblem)
    : settingsFile_(std::move(settingsFile)), logger_(logger), notify_(std::move(notify)),
      showCell_(std::move(showCell)), tellProblem_(std::move(tellProblem)), writer_(logbookFile) {}

ProgramLogbook::~ProgramLogbook() = default;

void ProgramLogbook::showCell() {
    if (showCell_) {
        showCell_(cellHeaderText(logger_.cell()));
    }
}

// Decides which cell counts for the opened port. A choice made while the line was closed wins and
// is stored for this port; otherwise the same port keeps its cell, and another port gets the one
// the settings remember for it. The label outlives lineClosed, which is how the same port is
// recognised.
void ProgramLogbook::lineOpened(const std::string& portLabel, const std::string&) {
    lineOpen_ = true;
    if (chosenWhileClosed_) {
        chosenWhileClosed_ = false;
        portLabel_ = portLabel;
        try {
            rememberCell(settingsFile_, portLabel_,
                         logger_.cell() ? std::optional<std::string>(logger_.cell()->id)
                                        : std::nullopt);
        } catch (const BrevantError& e) {
            // The charges have the cell all the same.
            tellProblem_("The cell of " + portLabel_ + " cannot be remembered: " + e.message());
        }
        showCell();
        indexRunningCharge();
        return;
    }
    if (portLabel == portLabel_) {
        return; // the same port again: the cell the user chose stays
    }
    portLabel_ = portLabel;
    std::optional<CellInfo> cell;
    if (const auto id = rememberedCell(settingsFile_, portLabel)) {
        cell = writer_.describedCell(*id);
    }
    // A port with nothing remembered sets an empty cell here, so the previous port's cell is not
    // carried over to it.
    try {
        logger_.setCell(cell);
    } catch (const ChargeLogError& e) {
        // A hand-edited setting: the charges are recorded without it.
        tellProblem_("The cell remembered for " + portLabel + " is left out: " + e.message());
        logger_.setCell(std::nullopt);
    }
    showCell();
    indexRunningCharge();
}

// The logger comes first because it may refuse the cell by throwing, and then neither the header
// nor the settings have taken it. The settings are written last, so a failure there finds the
// charge and the header already up to date.
void ProgramLogbook::chooseCell(const std::optional<CellInfo>& cell,
                                const std::optional<std::string>& note) {
    logger_.setCell(cell);
    if (note) {
        logger_.setNote(*note);
    }
    showCell();
    indexRunningCharge();
    // Without an open line it is not known which port the choice belongs to; lineOpened stores it
    // once the label is there.
    if (!lineOpen_) {
        chosenWhileClosed_ = true;
    } else if (!portLabel_.empty()) {
        rememberCell(settingsFile_, portLabel_,
                     cell ? std::optional<std::string>(cell->id) : std::nullopt);
    }
}

void ProgramLogbook::indexRunningCharge() {
    const ChargeSidecar* sidecar = logger_.runningSidecar();
    // Both are needed: a charge that is not logged has a sidecar but no paths to index it under.
    if (const auto log = logger_.currentLog(); sidecar && log) {
        writer_.write(*log, *sidecar);
    }
}

void ProgramLogbook::chargeStarted(const ChargeSidecar& sidecar,
                                   const std::optional<ChargeLogPaths>& log) {
    indexing_.chargeStarted(sidecar, log);
}

void ProgramLogbook::chargeReportedEnd(const ChargeSidecar& sidecar,
                                       const std::optional<ChargeLogPaths>& log) {
    indexing_.chargeReportedEnd(sidecar, log);
    if (!log || !sidecar.cell) {
        return;
    }
    const std::vector<fences::FlaggedFigure> flagged = writer_.outliers(*log, sidecar);
    if (flagged.empty() || !notify_) {
        return;
    }
    const QString cell = "Cell " + QString::fromStdString(sidecar.cell->id) + ": ";
    QStringList others;
    // The first flagged figure makes the summary and the others the body, one to a line: of three,
    // the last two go there. With a single one the body is empty.
    for (std::size_t i = 1; i < flagged.size(); ++i) {
        others << QString::fromStdString(flaggedFigureText(flagged[i]));
    }
    notify_(cell + QString::fromStdString(flaggedFigureText(flagged.front())), others.join("\n"));
}

void ProgramLogbook::chargeEnded(const ChargeSidecar& sidecar,
                                 const std::optional<ChargeLogPaths>& log) {
    indexing_.chargeEnded(sidecar, log);
}

// The writer holds its problems until they are taken, so each is told once, at the next tick.
void ProgramLogbook::secondPassed() {
    for (const std::string& problem : writer_.takeProblems()) {
        tellProblem_(problem);
    }
}

} // namespace brevant

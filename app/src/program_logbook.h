#pragma once
// The window's part in the logbook: its charges are indexed there as the
// headless recorder's are, the port's cell is taken from the settings when
// the line opens and kept there when the user picks another, and a charge
// whose figures at its first completion lie outside its cell's fences is
// told on the desktop at once.

#include "chargelog/charge_logger.h"
#include "common/time_source.h"
#include "pipeline/board_observer.h"
#include "pipeline/logbook_writer.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

class ProgramLogbook : public BoardObserver {
  public:
    using Notify = std::function<void(const QString& summary, const QString& body)>;
    using ShowCell = std::function<void(const QString& text)>;
    using TellProblem = std::function<void(const std::string& message)>;

    // `logger` must outlive it.
    ProgramLogbook(const std::filesystem::path& logbookFile, std::filesystem::path settingsFile,
                   ChargeLogger& logger, Notify notify, ShowCell showCell, TellProblem tellProblem);
    ~ProgramLogbook() override;

    LogbookWriter& writer() { return writer_; }

    // The cell on the charger from now on (none: not known), for the
    // running charge and the next ones on this port, which remembers it;
    // and the running charge's note when one is given. Raises
    // ChargeLogError when the cell or note cannot be kept (nothing changed
    // then), ERegistryException when the port cannot remember it (the
    // charge has it all the same).
    void chooseCell(const std::optional<CellInfo>& cell, const std::optional<std::string>& note);
    const std::optional<CellInfo>& cell() const { return logger_.cell(); }

    void lineOpened(const std::string& portLabel, const std::string& device) override;
    void lineClosed() override { lineOpen_ = false; }
    void chargeStarted(const ChargeSidecar& sidecar,
                       const std::optional<ChargeLogPaths>& log) override;
    void chargeReportedEnd(const ChargeSidecar& sidecar,
                           const std::optional<ChargeLogPaths>& log) override;
    void chargeEnded(const ChargeSidecar& sidecar,
                     const std::optional<ChargeLogPaths>& log) override;
    void secondPassed() override;

  private:
    void indexRunningCharge();
    void showCell();

    std::filesystem::path settingsFile_;
    ChargeLogger& logger_;
    Notify notify_;
    ShowCell showCell_;
    TellProblem tellProblem_;
    std::string portLabel_;
    bool lineOpen_ = false;
    // Cell… while no line was open: the user named the cell of the charger
    // about to be started, whatever its port remembers.
    bool chosenWhileClosed_ = false;
    LogbookWriter writer_;
    BoardLogbook indexing_{writer_};
};

// "Cell A17 (spare pack, Li-ion)" for the header.
QString cellHeaderText(const std::optional<CellInfo>& cell);

} // namespace brevant

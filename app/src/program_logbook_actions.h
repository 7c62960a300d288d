#pragma once
// What the window's logbook entries ask of the program: the running
// charge's cell and note go to its logger (which writes its sidecar again
// and would undo a change made beside it), a past charge's to its sidecar
// and row; a charge is opened as Open past charge… opens it; a log moved
// to the trash takes its sidecar along and leaves the logbook.

#include "gui/logbook_menu.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace brevant {

class ChargeLogger;
class ProgramLogbook;

class ProgramLogbookActions : public LogbookProgram {
  public:
    using OpenCharge = std::function<void(const std::filesystem::path& csv, LinkRule links)>;
    using LogFolders = std::function<std::vector<std::filesystem::path>()>;

    // All must outlive it.
    ProgramLogbookActions(ProgramLogbook& logbook, ChargeLogger& logger, OpenCharge open,
                          LogFolders folders);

    Logbook* logbook() override;
    std::optional<CellInfo> currentCell() override;
    std::string currentNote() override;
    void chooseCell(const std::optional<CellInfo>& cell, const std::string& note) override;

    void open(const std::filesystem::path& csv, LinkRule links) override { open_(csv, links); }
    void setCell(const std::filesystem::path& csv, const std::optional<CellInfo>& cell) override;
    void setNote(const std::filesystem::path& csv, const std::string& note) override;
    void moveToTrash(const std::filesystem::path& csv) override;
    std::vector<std::filesystem::path> logFolders() override { return folders_(); }

  private:
    bool isRunning(const std::filesystem::path& csv) const;
    Logbook& openedLogbook();

    ProgramLogbook& logbook_;
    ChargeLogger& logger_;
    OpenCharge open_;
    LogFolders folders_;
};

} // namespace brevant

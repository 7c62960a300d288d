#pragma once
// What the Logbook window asks of the program. The window only lists and
// asks; the program knows which charge is running and routes a change of
// it to its logger, a past charge's to its sidecar and row (charge_edits.h).
//
// Each call may raise a BrevantError with the text the user is to see; the
// window reports it and lists the logbook as it then is.

#include "chargelog/charge_identity.h"
#include "common/bounded_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

class LogbookActions {
  public:
    virtual ~LogbookActions() = default;

    // Shows the charge logged at `csv`: one of the logbook's, read with
    // links refused, or a file the user named by its path, read through one.
    virtual void open(const std::filesystem::path& csv, LinkRule links) = 0;
    // No cell: the charge names none from now on.
    virtual void setCell(const std::filesystem::path& csv, const std::optional<CellInfo>& cell) = 0;
    virtual void setNote(const std::filesystem::path& csv, const std::string& note) = 0;
    // Moves the log and the files beside it to the trash, and drops its row
    // (dropCharge), so that the list no longer shows it.
    virtual void moveToTrash(const std::filesystem::path& csv) = 0;
    // The folders Reindex walks for charge logs.
    virtual std::vector<std::filesystem::path> logFolders() = 0;
};

} // namespace brevant

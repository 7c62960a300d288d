#pragma once
// The logbook's entries in the window's menu: "Cell…" (Ctrl+L) names the
// cell on the charger in one action, for the running charge and the next
// ones on the port; "Logbook…" shows every charge of the logbook with its
// cell, and a cell's trend.

#include "gui/logbook_actions.h"
#include "gui/logbook_window.h"

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

class QAction;

namespace brevant {

class Logbook;
class MainWindow;

// What the menu asks of the program besides the Logbook window's actions.
class LogbookProgram : public LogbookActions {
  public:
    // The logbook, read and changed on the GUI thread; none when it cannot
    // be read (the program has told why).
    virtual Logbook* logbook() = 0;
    // The cell on the charger and the running charge's note.
    virtual std::optional<CellInfo> currentCell() = 0;
    virtual std::string currentNote() = 0;
    // Raises a BrevantError with the user's text when it cannot be kept.
    virtual void chooseCell(const std::optional<CellInfo>& cell, const std::string& note) = 0;
};

class LogbookMenu : public QObject {
  public:
    // Its entries go into `window`'s menu before "Open past charge…".
    // `program` must outlive the menu.
    LogbookMenu(MainWindow& window, LogbookProgram& program);

    // "Cell…": the Cell dialog, its choice handed to the program.
    void chooseCell();
    // "Logbook…" and "Open past charge…": the Logbook window, made at the
    // first use, raised after, its folders reindexed each time.
    void showLogbook();
    LogbookWindow* logbookWindow() const { return window_; }

    // Tests fill the dialogs in instead of the user.
    void setDialogRunner(LogbookWindow::DialogRunner runner);

    QAction* cellAction;
    QAction* logbookAction;

  private:
    MainWindow& main_;
    LogbookProgram& program_;
    QPointer<LogbookWindow> window_;
    LogbookWindow::DialogRunner runDialog_;
};

} // namespace brevant

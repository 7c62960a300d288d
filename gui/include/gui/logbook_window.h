#pragma once
// The Logbook window: the cells on the left, every charge of the chosen one
// in a table on the right (narrowed by text, dates, port and end), and the
// cell's trend under it. What the user asks of a charge (open it, set its
// cell or note, move it to the trash) goes to the program through
// LogbookActions; the window reads the logbook again afterwards.
//
// The table reads its rows as they are shown (LogbookModel): a logbook of a
// hundred thousand charges opens as fast as one of a hundred.

#include "gui/logbook_actions.h"
#include "logbook/charge_pages.h"
#include "logbook/log_indexing.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDateEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace brevant {

class LogbookModel;
class ReindexJob;
class TrendPanel;

class LogbookWindow : public QWidget {
    Q_OBJECT
  public:
    // Asks for a log to open; an empty name means the user cancelled. A file
    // dialog by default; tests answer instead.
    using FileChooser = std::function<QString(const QString& caption, const QString& filter)>;
    // Runs a dialog (the Cell dialog, the Note dialog) to its end and gives
    // its result; exec() by default, tests fill the dialog in instead.
    using DialogRunner = std::function<int(QDialog& dialog)>;

    // `logbook` is the program's, on this thread; a reindex opens its file
    // once more on a thread of its own.
    LogbookWindow(Logbook& logbook, LogbookActions& actions, QWidget* parent = nullptr);
    ~LogbookWindow() override;

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void setDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }

    // Reads the logbook again (the program changed it): the cells and their
    // counts, the choices, the table and the trend; the selected row stays.
    void refresh();

    // What the buttons do.
    void openSelected();
    void setCellOfSelected();
    void setNoteOfSelected();
    void trashSelected();
    void openOtherFile();
    void startReindex();
    bool reindexing() const;

    // The charge of the table's current row.
    std::optional<IndexedCharge> selectedCharge() const;
    // The query the filters and the chosen cell make.
    ChargeQuery filterQuery() const;

    LogbookModel* model;
    QListWidget* cells;
    QLineEdit* filterEdit;
    QDateEdit* fromDate; // at its least: no bound
    QDateEdit* toDate;   // the last day shown, at its least: no bound
    QComboBox* portChoice;
    QComboBox* endChoice;
    QTableView* table;
    TrendPanel* trend; // shown while a cell is chosen
    QPushButton* openButton;
    QPushButton* setCellButton;
    QPushButton* noteButton;
    QPushButton* trashButton;
    QPushButton* otherFileButton;
    QPushButton* reindexButton;
    QProgressBar* reindexProgress; // shown while a reindex runs
    QLabel* statusLabel;           // the last reindex's counts, or a problem

  signals:
    void reindexFinished();

  private:
    void buildFilters(QWidget* parent);
    void buildTable(QWidget* parent);
    void buildButtons(QWidget* parent);
    void fillCellsAndChoices();
    void applyFilters();
    void showTrend();
    void updateButtons();
    void reselectRow(int row);
    void reindexProgressed(std::int64_t done, std::int64_t total);
    void reindexDone(const IndexingCounts& counts, const std::string& error);
    // Runs `action` on the selected charge, reports what it raises, and
    // reads the logbook again.
    void onSelected(const std::function<void(const IndexedCharge&)>& action);
    void showProblem(const std::string& message);

    Logbook& logbook_;
    LogbookActions& actions_;
    FileChooser chooseFile_;
    DialogRunner runDialog_;
    QTimer* filterTimer_; // typing settles before the logbook is asked
    std::unique_ptr<ReindexJob> reindex_;
};

} // namespace brevant

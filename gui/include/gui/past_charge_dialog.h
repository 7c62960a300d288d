#pragma once
// The charge logs of the charges folder to pick one from: when each started,
// on which port, how long it lasted, what it charged and how it ended, newest
// first; or any charge log by its path.

#include "chargelog/charge_log_listing.h"

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace brevant {

class PastChargeDialog : public QDialog {
    Q_OBJECT
  public:
    // Asks for a log to open; an empty name means the user cancelled. A file
    // dialog by default; tests answer instead.
    using FileChooser = std::function<QString(const QString& caption, const QString& filter)>;

    PastChargeDialog(const QString& title, std::vector<ChargeLogEntry> entries,
                     QWidget* parent = nullptr);
    // While the folder is still read: the listing comes by setEntries(), and
    // "Other file…" can be used before it does.
    PastChargeDialog(const QString& title, QWidget* parent = nullptr);

    // The logs to pick from, replacing the line that says they are read.
    void setEntries(std::vector<ChargeLogEntry> entries);
    bool listed() const { return listed_; }

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The log picked, once the dialog is accepted.
    const std::filesystem::path& chosenLog() const { return chosen_; }
    // Picked from the listing, not named by its path: then no link is
    // expected there.
    bool chosenFromListing() const { return chosenFromListing_; }

    // "Open" for the selected row; "Other file…" for a log by its path.
    void openSelected();
    void openOtherFile();

    // The columns, in order.
    enum Column { Started, Port, Duration, Capacity, End, ColumnCount };

    QTableWidget* table;
    QLabel* readingLabel; // "Reading the charges folder…", until listed
    QPushButton* openButton;
    QPushButton* otherFileButton;

  private:
    std::vector<ChargeLogEntry> entries_;
    bool listed_ = false;
    std::filesystem::path chosen_;
    bool chosenFromListing_ = false;
    FileChooser chooseFile_;
};

} // namespace brevant

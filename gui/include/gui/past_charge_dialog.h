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

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The log picked, once the dialog is accepted.
    const std::filesystem::path& chosenLog() const { return chosen_; }

    // "Open" for the selected row; "Other file…" for a log by its path.
    void openSelected();
    void openOtherFile();

    // The columns, in order.
    enum Column { Started, Port, Duration, Capacity, End, ColumnCount };

    QTableWidget* table;
    QPushButton* openButton;
    QPushButton* otherFileButton;

  private:
    std::vector<ChargeLogEntry> entries_;
    std::filesystem::path chosen_;
    FileChooser chooseFile_;
};

} // namespace brevant

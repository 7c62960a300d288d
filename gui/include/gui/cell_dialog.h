#pragma once
// The cell of a charge: one the logbook knows, picked from its list (typing
// narrows it), a new one described here, or none; and the charge's note.
// What the sidecar could not keep is told in the dialog, and OK waits for
// it to be mended.

#include "chargelog/charge_identity.h"
#include "logbook/logbook.h"

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace brevant {

class CellDialog : public QDialog {
    Q_OBJECT
  public:
    // `cells`: the logbook's, to pick from; `current`: the charge's cell
    // now (picked at the start), `note` its note.
    CellDialog(std::vector<LoggedCell> cells, const std::optional<CellInfo>& current,
               const QString& note, QWidget* parent = nullptr);

    // What was chosen, once accepted: a cell, or none.
    std::optional<CellInfo> chosenCell() const;
    QString note() const;
    // What keeps OK disabled: "The cell's id is empty", "The rated capacity
    // is no number", "Choose a cell or describe a new one", ...
    std::optional<QString> problem() const;

    QLineEdit* filterEdit;
    QListWidget* cellList;   // "No cell" first, then the cells
    QGroupBox* newCellGroup; // checked: the cell described below
    QLineEdit* idEdit;
    QLineEdit* nameEdit;
    QLineEdit* chemistryEdit;
    QLineEdit* ratedCapacityEdit;  // mAh
    QLineEdit* nominalVoltageEdit; // V
    QPlainTextEdit* noteEdit;
    QLabel* problemLabel;
    QPushButton* okButton;

  private:
    void applyFilter();
    void check();
    std::optional<CellInfo> describedCell(QString& problem) const;

    std::vector<LoggedCell> cells_;
    std::optional<CellInfo> extra_; // the current cell when the logbook lists it not
};

// The charge's note alone.
class NoteDialog : public QDialog {
    Q_OBJECT
  public:
    explicit NoteDialog(const QString& note, QWidget* parent = nullptr);

    QString note() const;
    // "The note is longer than 65536 bytes", ...
    std::optional<QString> problem() const;

    QPlainTextEdit* noteEdit;
    QLabel* problemLabel;
    QPushButton* okButton;
};

} // namespace brevant

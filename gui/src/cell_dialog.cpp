/*
 * Lets the user say which cell a charge belongs to, picked from a filtered list or described in a
 * form, and edit the charge's note; a second, smaller dialog edits a note alone. In both,
 * problem() is the one judge: edits run a check that shows its text and enables OK, and accepting
 * asks it again. The list and the form exclude each other through the group box's check mark,
 * which decides both what is judged and what chosenCell() returns. List items carry an index into
 * cells_ or a negative marker, so cells_ must keep its order while the dialog lives.
 */
#include "gui/cell_dialog.h"

#include "common/numeric_text.h"
#include "common/user_locale.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace brevant {
namespace {

// An item's data: the index of its cell, or one of these.
constexpr int kNoCellItem = -1;
// Both markers are negative, so they cannot collide with an index, and chosenCell() turns the
// first one away by its range test alone.
constexpr int kCurrentCellItem = -2;

// An id "A1" with the name "Left" and the chemistry "NiMH" reads "A1 — Left, NiMH"; with nothing
// else known the id stands alone. The filter searches this text, so a name or chemistry finds a
// cell as well as its id does.
QString cellText(const CellInfo& cell) {
    QString text = QString::fromStdString(cell.id);
    QStringList described;
    if (cell.name) {
        described << QString::fromStdString(*cell.name);
    }
    if (cell.chemistry) {
        described << QString::fromStdString(*cell.chemistry);
    }
    if (cell.ratedCapacityMah) {
        described << QString::fromStdString(
                         formatNumericText(*cell.ratedCapacityMah, 0, userDecimalSeparator())) +
                         " mAh";
    }
    return described.isEmpty() ? text : text + " \u2014 " + described.join(", ");
}

QLineEdit* lineEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// Blank input counts as not given, so a cell from the form has no empty name or chemistry.
std::optional<std::string> textOf(const QLineEdit& edit) {
    const QString text = edit.text().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
}

// An empty field is a figure not told; one that is no number is a problem.
std::optional<double> numberOf(const QLineEdit& edit, const QString& what, QString& problem) {
    const QString text = edit.text().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> value =
        parseNumericText(text.toStdString(), userDecimalSeparator(),
                         QLocale::system().groupSeparator().toStdString());
    // The first bad field wins: a later one finds `problem` set and leaves it. With both figures
    // unreadable the message names the rated capacity, which describedCell() reads first.
    if (!value && problem.isEmpty()) {
        problem = QString("The %1 \"%2\" is no number").arg(what, text);
    }
    // A nullopt for unreadable text differs from that of an empty field only in that `problem` is
    // set.
    return value;
}

} // namespace

// The slots that judge the input are connected after all widgets exist, because check() uses the
// note, the message label and the OK button. Filling the list before that also keeps the first
// selection from running a slot.
CellDialog::CellDialog(std::vector<LoggedCell> cells, const std::optional<CellInfo>& current,
                       const QString& note, QWidget* parent)
    : QDialog(parent), cells_(std::move(cells)) {
    setObjectName("cellDialog");
    setWindowTitle("Cell");

    filterEdit = lineEdit(this, "cellFilterEdit");
    filterEdit->setPlaceholderText("Type to find a cell");
    filterEdit->setClearButtonEnabled(true);
    cellList = new QListWidget(this);
    cellList->setObjectName("cellList");
    // Stays the choice when the charge names no cell.
    auto* none = new QListWidgetItem("No cell", cellList);
    none->setData(Qt::UserRole, kNoCellItem);
    QListWidgetItem* chosen = none;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const LoggedCell& cell = cells_[i];
        auto* item = new QListWidgetItem(
            QString("%1 (%2)").arg(cellText(cell.cell)).arg(cell.charges), cellList);
        // The index differs from the row, as "No cell" takes row 0: cells_[0] sits on row 1.
        item->setData(Qt::UserRole, static_cast<int>(i));
        // The id alone decides the match, so the logbook's description is shown and returned even
        // where `current` describes the cell otherwise.
        if (current && current->id == cell.cell.id) {
            chosen = item;
        }
    }
    // The running charge may name a cell the logbook has no charge of yet.
    if (current && chosen == none) {
        // This cell has no index in cells_, so it is held apart and chosenCell() finds it by the
        // marker.
        extra_ = current;
        chosen = new QListWidgetItem(cellText(*current), cellList);
        chosen->setData(Qt::UserRole, kCurrentCellItem);
    }
    cellList->setCurrentItem(chosen);

    newCellGroup = new QGroupBox("A new cell", this);
    newCellGroup->setObjectName("newCellGroup");
    // Qt disables the children of a checkable group box while it is unchecked, so the form takes
    // input only once it is turned on. The toggled slot does the opposite to the list.
    newCellGroup->setCheckable(true);
    newCellGroup->setChecked(false);
    idEdit = lineEdit(newCellGroup, "cellIdEdit");
    idEdit->setPlaceholderText("a label or serial number");
    nameEdit = lineEdit(newCellGroup, "cellNameEdit");
    chemistryEdit = lineEdit(newCellGroup, "cellChemistryEdit");
    chemistryEdit->setPlaceholderText("NiMH, Li-ion, LiFePO4\u2026");
    ratedCapacityEdit = lineEdit(newCellGroup, "ratedCapacityEdit");
    nominalVoltageEdit = lineEdit(newCellGroup, "nominalVoltageEdit");
    auto* form = new QFormLayout(newCellGroup);
    form->addRow("Id", idEdit);
    form->addRow("Name", nameEdit);
    form->addRow("Chemistry", chemistryEdit);
    form->addRow("Rated capacity, mAh", ratedCapacityEdit);
    form->addRow("Nominal voltage, V", nominalVoltageEdit);

    noteEdit = new QPlainTextEdit(note, this);
    noteEdit->setObjectName("chargeNoteEdit");
    noteEdit->setTabChangesFocus(true);
    noteEdit->setMaximumHeight(80);
    problemLabel = new QLabel(this);
    problemLabel->setObjectName("cellProblemLabel");
    problemLabel->setStyleSheet("color: #b00000");
    problemLabel->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setObjectName("okButton");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Asked again although OK is disabled while a problem stands, so that acceptance does not
        // rest on the button's state.
        if (!problem()) {
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filterEdit);
    layout->addWidget(cellList, 1);
    layout->addWidget(newCellGroup);
    layout->addWidget(new QLabel("Note of the charge", this));
    layout->addWidget(noteEdit);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);
    resize(420, 520);

    connect(filterEdit, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    connect(cellList, &QListWidget::currentItemChanged, this, [this] { check(); });
    // A double click chooses and accepts at once, but a problem elsewhere, such as in the note,
    // still keeps the dialog open.
    connect(cellList, &QListWidget::itemDoubleClicked, this, [this] {
        if (!problem()) {
            accept();
        }
    });
    connect(newCellGroup, &QGroupBox::toggled, this, [this](bool on) {
        // A cell looked for and not found is the one to describe.
        if (on && idEdit->text().isEmpty()) {
            idEdit->setText(filterEdit->text().trimmed());
        }
        // The filter goes off together with the list, since applyFilter() would move a selection
        // that does not count while the form is on.
        filterEdit->setEnabled(!on);
        cellList->setEnabled(!on);
        check();
    });
    for (QLineEdit* edit :
         {idEdit, nameEdit, chemistryEdit, ratedCapacityEdit, nominalVoltageEdit}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { check(); });
    }
    connect(noteEdit, &QPlainTextEdit::textChanged, this, [this] { check(); });
    // No slot has run so far, so this call gives the message and the OK button their first state.
    check();
}

// Shows the items whose text contains the typed string, in either case, and moves the selection to
// the first one shown if the current item got hidden. With no match the selection becomes null,
// which problem() reports. Clearing the filter after that selects row 0, "No cell", not the
// earlier choice.
void CellDialog::applyFilter() {
    const QString typed = filterEdit->text().trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int row = 0; row < cellList->count(); ++row) {
        QListWidgetItem* item = cellList->item(row);
        const int at = item->data(Qt::UserRole).toInt();
        bool shown = typed.isEmpty();
        // "No cell" is shown only while the filter is empty, so typing "no" does not bring it up.
        if (!shown && at != kNoCellItem) {
            shown = item->text().contains(typed, Qt::CaseInsensitive);
        }
        item->setHidden(!shown);
        if (shown && firstShown == nullptr) {
            firstShown = item;
        }
    }
    QListWidgetItem* current = cellList->currentItem();
    if (current == nullptr || current->isHidden()) {
        cellList->setCurrentItem(firstShown);
    }
    check();
}

// Reads the form into a cell, or sets `problem` and returns nullopt. `problem` must be empty on
// entry: text left in it would silence numberOf() and fail the test below.
std::optional<CellInfo> CellDialog::describedCell(QString& problem) const {
    CellInfo cell;
    cell.id = idEdit->text().trimmed().toStdString();
    cell.name = textOf(*nameEdit);
    cell.chemistry = textOf(*chemistryEdit);
    cell.ratedCapacityMah = numberOf(*ratedCapacityEdit, "rated capacity", problem);
    cell.nominalVoltage = numberOf(*nominalVoltageEdit, "nominal voltage", problem);
    // Unreadable numbers have to be caught before cellProblem(), to which they would look like
    // figures not given.
    if (!problem.isEmpty()) {
        return std::nullopt;
    }
    if (const std::optional<std::string> reason = cellProblem(cell)) {
        // The reason from cellProblem() is the rest of the sentence begun here.
        problem = "The cell's " + QString::fromStdString(*reason);
        return std::nullopt;
    }
    return cell;
}

// Nullopt means the dialog may be accepted, otherwise this is the one message to show. The note is
// looked at only when the cell passes.
std::optional<QString> CellDialog::problem() const {
    QString problem;
    if (newCellGroup->isChecked()) {
        // Called for its message alone; chosenCell() builds the cell again when it is wanted.
        describedCell(problem);
    } else {
        const QListWidgetItem* item = cellList->currentItem();
        // "No cell" is an item like the others and passes; what is refused is a missing selection
        // or a hidden item.
        if (item == nullptr || item->isHidden()) {
            problem = "Choose a cell, or describe a new one";
        }
    }
    if (problem.isEmpty()) {
        if (const auto reason = noteProblem(noteEdit->toPlainText().toStdString())) {
            problem = "The note " + QString::fromStdString(*reason);
        }
    }
    return problem.isEmpty() ? std::nullopt : std::optional(problem);
}

void CellDialog::check() {
    const std::optional<QString> reason = problem();
    problemLabel->setText(reason.value_or(QString()));
    okButton->setEnabled(!reason);
}

// After acceptance nullopt means "No cell". Before it, nullopt can also mean a form with a problem
// or a list with nothing selected, and the form's message is dropped here.
std::optional<CellInfo> CellDialog::chosenCell() const {
    if (newCellGroup->isChecked()) {
        QString problem;
        return describedCell(problem);
    }
    const QListWidgetItem* item = cellList->currentItem();
    if (item == nullptr) {
        return std::nullopt;
    }
    const int at = item->data(Qt::UserRole).toInt();
    if (at == kCurrentCellItem) {
        return extra_;
    }
    // kNoCellItem, being -1, ends here.
    if (at < 0 || at >= static_cast<int>(cells_.size())) {
        return std::nullopt;
    }
    return cells_[static_cast<std::size_t>(at)].cell;
}

QString CellDialog::note() const {
    return noteEdit->toPlainText();
}

NoteDialog::NoteDialog(const QString& note, QWidget* parent) : QDialog(parent) {
    setObjectName("noteDialog");
    setWindowTitle("Note");
    noteEdit = new QPlainTextEdit(note, this);
    noteEdit->setObjectName("chargeNoteEdit");
    noteEdit->setTabChangesFocus(true);
    problemLabel = new QLabel(this);
    problemLabel->setObjectName("noteProblemLabel");
    problemLabel->setStyleSheet("color: #b00000");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setObjectName("okButton");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!problem()) {
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(noteEdit);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);
    // The connection keeps its own copy of this lambda, which captures just `this` and so still
    // works after the constructor returns.
    const auto check = [this] {
        const std::optional<QString> reason = problem();
        problemLabel->setText(reason.value_or(QString()));
        okButton->setEnabled(!reason);
    };
    connect(noteEdit, &QPlainTextEdit::textChanged, this, check);
    check();
    resize(400, 220);
}

QString NoteDialog::note() const {
    return noteEdit->toPlainText();
}

// The same noteProblem() judges the note in CellDialog, so a text that one dialog takes the other
// takes too.
std::optional<QString> NoteDialog::problem() const {
    if (const auto reason = noteProblem(noteEdit->toPlainText().toStdString())) {
        return "The note " + QString::fromStdString(*reason);
    }
    return std::nullopt;
}

} // namespace brevant

/*
 * Lets the user pick one charge log, either a row of a table or a file found through a file
 * chooser. The dialog can be built before its rows are known: it then shows a label saying that
 * the folder is being read and keeps Open disabled until setEntries fills the table. Both ways of
 * choosing store the path and where it came from before they accept, so a slot on the accepted
 * signal can read them. Cancel rejects and leaves the stored choice untouched.
 */
#include "gui/past_charge_dialog.h"

#include "common/numeric_text.h"
#include "common/user_locale.h"
#include "gui/status_line.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace brevant {
namespace {

// Leaving out Qt::ItemIsEditable keeps a double click, which opens the log, from also starting an
// edit in the cell.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

// Delegates first, because setEntries needs the table, the label and the Open button to exist.
PastChargeDialog::PastChargeDialog(const QString& title, std::vector<ChargeLogEntry> entries,
                                   QWidget* parent)
    : PastChargeDialog(title, parent) {
    setEntries(std::move(entries));
}

PastChargeDialog::PastChargeDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName("pastChargeDialog");
    setWindowTitle(title);
    resize(620, 360);

    table = new QTableWidget(0, ColumnCount, this);
    table->setObjectName("pastChargeTable");
    // Header labels go by position, so their order has to match the column constants that
    // setEntries fills by.
    table->setHorizontalHeaderLabels({"Started", "Port", "Duration", "Capacity", "End"});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    readingLabel = new QLabel("Reading the charges folder\u2026", this);
    readingLabel->setObjectName("readingChargesLabel");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    openButton = buttons->addButton("Open", QDialogButtonBox::AcceptRole);
    openButton->setObjectName("openPastChargeButton");
    openButton->setEnabled(false);
    otherFileButton = buttons->addButton("Other file\u2026", QDialogButtonBox::ActionRole);
    otherFileButton->setObjectName("otherChargeLogButton");
    // The buttons' own roles would accept before a row is taken.
    disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
    connect(openButton, &QPushButton::clicked, this, &PastChargeDialog::openSelected);
    connect(otherFileButton, &QPushButton::clicked, this, &PastChargeDialog::openOtherFile);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] { openSelected(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(readingLabel);
    layout->addWidget(table);
    layout->addWidget(buttons);

    // The chooser is held as a function so that it can be replaced; whatever stands in for it must
    // return an empty string when the user backs out.
    chooseFile_ = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, QString(), filter);
    };
}

// Row n of the table shows entries_[n], and openSelected relies on that to find the path. Sorting
// or filtering the table without doing the same to entries_ would open the wrong log.
void PastChargeDialog::setEntries(std::vector<ChargeLogEntry> entries) {
    entries_ = std::move(entries);
    listed_ = true;
    readingLabel->hide();
    table->setRowCount(static_cast<int>(entries_.size()));
    const std::string separator = userDecimalSeparator();
    for (int row = 0; row < table->rowCount(); ++row) {
        const ChargeLogEntry& entry = entries_[static_cast<std::size_t>(row)];
        table->setItem(row, Started, cell(QString::fromStdString(entry.started)));
        table->setItem(row, Port, cell(QString::fromStdString(entry.port)));
        // A missing duration, like a missing capacity below, gives an empty cell, so that it
        // cannot be taken for a measured zero.
        table->setItem(row, Duration,
                       cell(entry.durationSeconds
                                ? QString::fromStdString(durationText(*entry.durationSeconds))
                                : QString()));
        table->setItem(row, Capacity,
                       cell(entry.capacityMah ? QString::fromStdString(formatNumericText(
                                                    *entry.capacityMah, 1, separator)) +
                                                    " mAh"
                                              : QString()));
        // A log whose sidecar cannot be read says why; opening it says it
        // again, as an error.
        table->setItem(row, End,
                       cell(entry.problem.empty()
                                ? QString::fromStdString(entry.endReason)
                                : "unreadable: " + QString::fromStdString(entry.problem)));
        // A reason names the file and may be wider than the dialog.
        table->item(row, End)->setToolTip(table->item(row, End)->text());
        table->item(row, Started)->setToolTip(QString::fromStdString(entry.csv.string()));
    }
    table->resizeColumnsToContents();
    // Selecting the first row also makes it the current one, which openSelected reads, so Open
    // works at once. With no entries Open stays disabled, and the user still has the other file
    // button.
    if (table->rowCount() > 0) {
        table->selectRow(0);
    }
    openButton->setEnabled(table->rowCount() > 0);
}

void PastChargeDialog::openSelected() {
    // The current row is -1 when the table has none.
    const int row = table->currentRow();
    if (row < 0 || row >= static_cast<int>(entries_.size())) {
        return;
    }
    // Set before accept(), which emits accepted at once to slots that read the choice.
    chosen_ = entries_[static_cast<std::size_t>(row)].csv;
    chosenFromListing_ = true;
    accept();
}

void PastChargeDialog::openOtherFile() {
    const QString path = chooseFile_("Open a charge log", "Charge logs (*.bdf.csv);;All files (*)");
    if (path.isEmpty()) {
        return;
    }
    chosen_ = path.toStdString();
    chosenFromListing_ = false;
    accept();
}

} // namespace brevant

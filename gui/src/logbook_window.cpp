/*
 * Builds the Logbook window and keeps its cell list, filters, paged table, trend and status line
 * in step. A change in a filter widget ends in applyFilters(), which gathers the state of them all
 * into one ChargeQuery and gives it to the model only if it differs; choosing another cell also
 * redraws the trend. After the logbook itself has changed, refresh() refills the lists, reloads
 * the model even for an equal query and selects a row again. A BrevantError from reading the
 * logbook ends as text in the status line.
 */
#include "gui/logbook_window.h"

#include "common/errors.h"
#include "gui/error_report.h"
#include "gui/logbook_model.h"
#include "gui/trend_panel.h"
#include "logbook/charge_trend.h"
#include "reindex_job.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace brevant {
namespace {

// The wait after the last keystroke before the filter text is applied: "A17" typed quickly costs
// one query, not three.
constexpr int kFilterSettleMs = 200;
// A date edit at this date means "no bound".
const QDate kNoDate(2000, 1, 1);

// The cells list's items: a CellChoice's kind and its id.
constexpr int kKindRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;

QDateEdit* dateEdit(QWidget* parent, const char* name, const QString& none) {
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("yyyy-MM-dd");
    // Qt shows the special text in place of the minimum date, so the minimum has to be kNoDate
    // itself for "any day" to appear.
    edit->setMinimumDate(kNoDate);
    edit->setSpecialValueText(none);
    edit->setDate(kNoDate);
    return edit;
}

// The local midnight at which the date begins, in seconds since the epoch; nothing for kNoDate, so
// the query gets no bound.
std::optional<std::int64_t> midnightOf(const QDate& date) {
    if (date <= kNoDate) {
        return std::nullopt;
    }
    return QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
}

// No current item, as before the list is first filled, counts as all charges, and so does a kind
// that none of the cases name.
CellChoice choiceOf(const QListWidgetItem* item) {
    if (item == nullptr) {
        return CellChoice::allCharges();
    }
    switch (static_cast<CellChoice::Kind>(item->data(kKindRole).toInt())) {
    case CellChoice::Kind::NoCell:
        return CellChoice::noCell();
    case CellChoice::Kind::Cell:
        return CellChoice::cell(item->data(kIdRole).toString().toStdString());
    case CellChoice::Kind::AllCharges:
        break;
    }
    return CellChoice::allCharges();
}

// A line for each detail that is known; with none the text is empty and no tooltip appears.
QString cellToolTip(const LoggedCell& logged) {
    const CellInfo& cell = logged.cell;
    QStringList lines;
    if (cell.name) {
        lines << QString::fromStdString(*cell.name);
    }
    if (cell.chemistry) {
        lines << QString::fromStdString(*cell.chemistry);
    }
    if (cell.ratedCapacityMah) {
        lines << QString("rated %1 mAh").arg(*cell.ratedCapacityMah);
    }
    if (cell.nominalVoltage) {
        lines << QString("nominal %1 V").arg(*cell.nominalVoltage);
    }
    if (logged.lastStart) {
        lines << "last charged " + QString::fromStdString(*logged.lastStart);
    }
    return lines.join('\n');
}

// Sets `choice`'s items to "All …" and `texts`, keeping the one chosen.
void fillChoice(QComboBox& choice, const QString& all, const std::vector<std::string>& texts) {
    // Remembers the item's data, not its index, which shifts as texts come and go: with COM3
    // chosen at index 2, a new COM2 before it moves it to 3. The "All" item carries no data, so an
    // invalid value stands for it.
    const QVariant chosen = choice.currentData();
    // Without this, clearing and refilling would run applyFilters() on half-filled choices. The
    // caller has to apply the result itself.
    const QSignalBlocker quiet(choice);
    choice.clear();
    choice.addItem(all);
    for (const std::string& text : texts) {
        choice.addItem(QString::fromStdString(text), QString::fromStdString(text));
    }
    // A text that is no longer listed falls back to "All" at index 0.
    const int at = chosen.isValid() ? choice.findData(chosen) : 0;
    choice.setCurrentIndex(at < 0 ? 0 : at);
}

} // namespace

LogbookWindow::LogbookWindow(Logbook& logbook, LogbookActions& actions, QWidget* parent)
    : QWidget(parent, Qt::Window), logbook_(logbook), actions_(actions) {
    setObjectName("logbookWindow");
    setWindowTitle("Logbook");
    resize(1100, 720);

    // Made before buildTable(), which gives it to the table and connects to the selection model
    // that comes with it.
    model = new LogbookModel(logbook_, this);
    cells = new QListWidget(this);
    cells->setObjectName("logbookCells");

    auto* right = new QWidget(this);
    buildFilters(right);
    buildTable(right);
    trend = new TrendPanel(right);
    trend->hide();
    buildButtons(right);
    statusLabel = new QLabel(right);
    statusLabel->setObjectName("logbookStatus");

    auto* filters = new QHBoxLayout;
    filters->addWidget(filterEdit, 1);
    filters->addWidget(new QLabel("From", right));
    filters->addWidget(fromDate);
    filters->addWidget(new QLabel("to", right));
    filters->addWidget(toDate);
    filters->addWidget(portChoice);
    filters->addWidget(endChoice);
    auto* tableAndTrend = new QSplitter(Qt::Vertical, right);
    tableAndTrend->setObjectName("tableAndTrend");
    tableAndTrend->addWidget(table);
    tableAndTrend->addWidget(trend);
    tableAndTrend->setStretchFactor(0, 3);
    tableAndTrend->setStretchFactor(1, 2);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {openButton, setCellButton, noteButton, trashButton}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    buttons->addWidget(reindexProgress);
    buttons->addWidget(reindexButton);
    buttons->addWidget(otherFileButton);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(filters);
    rightLayout->addWidget(tableAndTrend, 1);
    rightLayout->addLayout(buttons);
    rightLayout->addWidget(statusLabel);

    auto* sides = new QSplitter(Qt::Horizontal, this);
    sides->addWidget(cells);
    sides->addWidget(right);
    sides->setStretchFactor(1, 1);
    sides->setSizes({200, 900});
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(sides);

    filterTimer_ = new QTimer(this);
    filterTimer_->setSingleShot(true);
    filterTimer_->setInterval(kFilterSettleMs);
    connect(filterTimer_, &QTimer::timeout, this, [this] { applyFilters(); });
    // Starting a running timer restarts it, so the filter waits for a pause in the typing. The
    // other filters change in single steps and apply at once.
    connect(filterEdit, &QLineEdit::textChanged, filterTimer_, qOverload<>(&QTimer::start));
    connect(fromDate, &QDateEdit::dateChanged, this, [this] { applyFilters(); });
    connect(toDate, &QDateEdit::dateChanged, this, [this] { applyFilters(); });
    connect(portChoice, &QComboBox::currentIndexChanged, this, [this] { applyFilters(); });
    connect(endChoice, &QComboBox::currentIndexChanged, this, [this] { applyFilters(); });
    connect(cells, &QListWidget::currentItemChanged, this, [this] {
        applyFilters();
        showTrend();
    });
    connect(model, &LogbookModel::readFailed, this,
            [this](const QString& message) { showProblem(message.toStdString()); });
    // A reset clears the table's current row without a currentRowChanged signal, so the buttons
    // would otherwise stay enabled with no charge behind them.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { updateButtons(); });
    connect(trend, &TrendPanel::chargeChosen, this, [this](const QString& log) {
        DefaultErrorReport::guarded([&] { actions_.open(log.toStdString(), LinkRule::Refuse); });
    });

    // The file and dialog prompts go through these two members. An empty path from the first means
    // that the user cancelled.
    chooseFile_ = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, QString(), filter);
    };
    runDialog_ = [](QDialog& dialog) { return dialog.exec(); };

    // The lists fill with their signals blocked, which is enough here: the model has loaded itself
    // in its constructor.
    fillCellsAndChoices();
    updateButtons();
}

LogbookWindow::~LogbookWindow() = default;

void LogbookWindow::buildFilters(QWidget* parent) {
    filterEdit = new QLineEdit(parent);
    filterEdit->setObjectName("filterEdit");
    filterEdit->setPlaceholderText("Filter: path, cell, port, host, note or end");
    filterEdit->setClearButtonEnabled(true);
    fromDate = dateEdit(parent, "fromDate", "any day");
    toDate = dateEdit(parent, "toDate", "any day");
    portChoice = new QComboBox(parent);
    portChoice->setObjectName("portChoice");
    endChoice = new QComboBox(parent);
    endChoice->setObjectName("endChoice");
}

void LogbookWindow::buildTable(QWidget* parent) {
    table = new QTableView(parent);
    table->setObjectName("logbookTable");
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    // Every row as high as the font: a view that asked each row for its
    // height, or each column for its widest text, would read every page.
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    // Widths come from sample texts in the window's font plus 24 pixels, so no row has to be read.
    // Note has no entry: as the last column it stretches.
    const struct {
        int column;
        const char* widest;
    } widths[] = {{LogbookModel::Start, "2026-12-31 23:59:59"},
                  {LogbookModel::Cell, "A17-WWWW"},
                  {LogbookModel::Port, "COM10"},
                  {LogbookModel::Duration, "\u25b2 10:00:00"},
                  {LogbookModel::Capacity, "Capacity, mAh"},
                  {LogbookModel::Energy, "Energy, Wh"},
                  {LogbookModel::InternalResistance, "\u25b2 100.0"},
                  {LogbookModel::End, "completed with a top-up"}};
    for (const auto& w : widths) {
        table->setColumnWidth(w.column, fontMetrics().horizontalAdvance(w.widest) + 24);
    }
    // Must come before sorting is enabled, which sorts at once by whatever column the indicator
    // shows.
    columns->setSortIndicator(LogbookModel::Start, Qt::DescendingOrder);
    table->setSortingEnabled(true);
    connect(table, &QTableView::doubleClicked, this,
            [this] { DefaultErrorReport::guarded([this] { openSelected(); }); });
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { updateButtons(); });
}

// Rebuilds the three lists from one overview of the logbook and keeps what was chosen in each. If
// the overview cannot be read, the lists are rebuilt from an empty one and the problem is shown.
// Signals are blocked throughout, so bringing the table and the trend up to date is left to the
// caller.
void LogbookWindow::fillCellsAndChoices() {
    ChargeOverview counts;
    try {
        counts = chargeOverview(logbook_);
    } catch (const BrevantError& e) {
        showProblem(e.message());
    }
    fillChoice(*portChoice, "All ports", counts.ports);
    fillChoice(*endChoice, "All ends", counts.endTexts);
    // Has to be read before clear(), which deletes the items.
    const CellChoice chosen = choiceOf(cells->currentItem());
    const QSignalBlocker quiet(cells);
    cells->clear();
    const auto add = [this](const QString& text, CellChoice choice) {
        // An item made with the list as its parent appends itself to the list, which then owns it.
        auto* item = new QListWidgetItem(text, cells);
        item->setData(kKindRole, static_cast<int>(choice.kind));
        item->setData(kIdRole, QString::fromStdString(choice.id));
        return item;
    };
    add(QString("All charges (%1)").arg(counts.allCharges), CellChoice::allCharges());
    add(QString("No cell (%1)").arg(counts.noCell), CellChoice::noCell());
    for (const LoggedCell& cell : counts.cells) {
        QListWidgetItem* item =
            add(QString("%1 (%2)").arg(QString::fromStdString(cell.cell.id)).arg(cell.charges),
                CellChoice::cell(cell.cell.id));
        item->setToolTip(cellToolTip(cell));
    }
    // "All charges" stands in when the cell chosen before is no longer listed.
    QListWidgetItem* current = cells->item(0);
    for (int row = 0; row < cells->count(); ++row) {
        if (choiceOf(cells->item(row)) == chosen) {
            current = cells->item(row);
        }
    }
    cells->setCurrentItem(current);
}

// Leaves the order at its defaults: applyFilters() copies the model's order in before comparing,
// and setFilter() keeps the model's own.
ChargeQuery LogbookWindow::filterQuery() const {
    ChargeQuery query;
    query.cells = choiceOf(cells->currentItem());
    query.text = filterEdit->text().trimmed().toStdString();
    query.fromUnixS = midnightOf(fromDate->date());
    // The bound is the midnight after the chosen day, so that the whole day lies inside it: "to"
    // 2026-12-17 gives the start of 2026-12-18.
    if (toDate->date() > kNoDate) {
        query.beforeUnixS = midnightOf(toDate->date().addDays(1));
    }
    // The "All" item has no data, so the port stays unset and does not narrow the query.
    if (const QVariant port = portChoice->currentData(); port.isValid()) {
        query.port = port.toString().toStdString();
    }
    if (const QVariant end = endChoice->currentData(); end.isValid()) {
        query.endText = end.toString().toStdString();
    }
    return query;
}

void LogbookWindow::applyFilters() {
    // The query below already takes in the text just typed; a pending timeout would only repeat
    // the work.
    filterTimer_->stop();
    ChargeQuery query = filterQuery();
    // With the order taken over, the comparison sees filter changes alone. Otherwise a click on a
    // header would make the next call reload the table, and lose its selection, for an equal
    // filter.
    query.sortBy = model->query().sortBy;
    query.descending = model->query().descending;
    if (query != model->query()) {
        model->setFilter(query);
    }
}

void LogbookWindow::showTrend() {
    const CellChoice chosen = choiceOf(cells->currentItem());
    if (chosen.kind != CellChoice::Kind::Cell) {
        trend->hide();
        return;
    }
    try {
        trend->setTrend(QString::fromStdString(chosen.id), cellTrend(logbook_, chosen.id));
        trend->show();
    } catch (const BrevantError& e) {
        // Hidden on failure, so that the trend of the cell chosen before does not stand beside the
        // new choice.
        trend->hide();
        showProblem(e.message());
    }
}

void LogbookWindow::refresh() {
    // Read first, since setFilter() resets the model and the table then has no current row.
    const int row = table->currentIndex().row();
    fillCellsAndChoices();
    // Unlike applyFilters(), does not compare: the query may be the same while the charges behind
    // it have changed.
    model->setFilter(filterQuery());
    showTrend();
    reselectRow(row);
}

void LogbookWindow::reselectRow(int row) {
    // The charge that took the row's place after a change: the next one
    // after one moved to the trash.
    row = std::min(row, model->rowCount() - 1);
    // With no row current before, row is -1 and nothing gets selected. When the last of 10 rows
    // goes, 9 is lowered to 8, the new last one.
    if (row >= 0) {
        table->selectRow(row);
    }
    updateButtons();
}

// A row can be current without being selected, and then counts as none. Returns a copy, because
// the model's pointer does not outlive a refresh or the eviction of its page.
std::optional<IndexedCharge> LogbookWindow::selectedCharge() const {
    const QModelIndex current = table->currentIndex();
    if (!current.isValid() || !table->selectionModel()->isRowSelected(current.row(), {})) {
        return std::nullopt;
    }
    const PagedCharge* row = model->chargeAt(current.row());
    return row ? std::optional(row->charge) : std::nullopt;
}

void LogbookWindow::updateButtons() {
    const bool chosen = table->currentIndex().isValid();
    // Only the buttons that act on one charge; opening another file needs no row, and the reindex
    // button follows the job.
    for (QPushButton* button : {openButton, setCellButton, noteButton, trashButton}) {
        button->setEnabled(chosen);
    }
}

void LogbookWindow::showProblem(const std::string& message) {
    statusLabel->setText(QString::fromStdString(message));
}

} // namespace brevant

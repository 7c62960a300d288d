/*
 * Feeds the charge table from the logbook one page at a time, so a long logbook is not loaded
 * whole. refresh() counts the matching charges and drops the cached pages; data() then goes
 * through chargeAt() to page(), which reads the page with that row unless it is cached. Sorting
 * and filtering only change query_ and then call refresh(), so the count and the pages belong to
 * the same query. A failed read becomes a readFailed signal, and the cells it concerns stay blank.
 */
#include "gui/logbook_model.h"

#include "common/errors.h"
#include "common/numeric_text.h"
#include "common/user_locale.h"
#include "gui/status_line.h"
#include "logbook/charge_trend.h"

#include <QBrush>
#include <QColor>
#include <QMetaObject>
#include <algorithm>
#include <climits>

namespace brevant {
namespace {

// sort() indexes this by the view's column number, so the entries must stay in the order of the
// model's columns.
constexpr ChargeColumn kSortColumns[] = {ChargeColumn::Start,
                                         ChargeColumn::Cell,
                                         ChargeColumn::Port,
                                         ChargeColumn::Duration,
                                         ChargeColumn::Capacity,
                                         ChargeColumn::Energy,
                                         ChargeColumn::InternalResistance,
                                         ChargeColumn::End,
                                         ChargeColumn::Note};

// Indexed by column number as kSortColumns is: a column moved in one has to move in the other.
const char* const kHeaders[] = {"Start",      "Cell",        "Port", "Duration", "Capacity, mAh",
                                "Energy, Wh", "IR, m\u03a9", "End",  "Note"};

// The figures a column marks: the time columns both of the charge's times.
bool columnShows(int column, fences::Figure figure) {
    switch (figure) {
    case fences::Figure::Capacity:
        return column == LogbookModel::Capacity;
    case fences::Figure::Energy:
        return column == LogbookModel::Energy;
    case fences::Figure::InternalResistance:
        return column == LogbookModel::InternalResistance;
    case fences::Figure::TimeInRapid:
    case fences::Figure::Duration:
        return column == LogbookModel::Duration;
    }
    return false;
}

// The pointers lead into row.outliers, so they are good only as long as the row's page stays
// cached. The Duration column can give two flags, the others one for each matching entry.
std::vector<const fences::FlaggedFigure*> flagsOf(const PagedCharge& row, int column) {
    std::vector<const fences::FlaggedFigure*> flags;
    for (const fences::FlaggedFigure& flag : row.outliers) {
        if (columnShows(column, flag.figure)) {
            flags.push_back(&flag);
        }
    }
    return flags;
}

// "2026-12-01 08:00:00" of "2026-12-01T08:00:00+01:00"; any other text as
// it is.
QString startText(const std::string& iso) {
    // 19 characters hold the date and the time to the second. The offset after them is dropped,
    // not applied: the table shows the clock time as it was written.
    QString text = QString::fromStdString(iso);
    if (text.size() >= 19 && text[10] == 'T') {
        text = text.left(19);
        text[10] = ' ';
    }
    return text;
}

QString firstLine(const std::string& text) {
    const QString all = QString::fromStdString(text);
    // The ellipsis tells that more lines follow; the tooltip has the whole note. A note of one
    // line is returned unchanged.
    const qsizetype end = all.indexOf('\n');
    return end < 0 ? all : all.left(end) + "\u2026";
}

} // namespace

LogbookModel::LogbookModel(Logbook& logbook, QObject* parent)
    : QAbstractTableModel(parent), logbook_(logbook), separator_(userDecimalSeparator()) {
    // A failure here is still heard: report() queues its signal, so the creator has time to
    // connect to readFailed first.
    refresh();
}

int LogbookModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below its rows, hence 0 for a valid parent. The count is 64 bits wide
    // and Qt's row numbers are int, so it is clipped.
    return parent.isValid() ? 0 : static_cast<int>(std::min<std::int64_t>(count_, INT_MAX));
}

int LogbookModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LogbookModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return {};
    }
    return QString(kHeaders[section]);
}

void LogbookModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    const ChargeColumn sortBy = kSortColumns[column];
    const bool descending = order == Qt::DescendingOrder;
    // The view sorts as it is given the model: the order it already has.
    if (sortBy == query_.sortBy && descending == query_.descending) {
        return;
    }
    query_.sortBy = sortBy;
    query_.descending = descending;
    refresh();
}

void LogbookModel::setFilter(const ChargeQuery& filter) {
    ChargeQuery query = filter;
    // The filter's own order is ignored: the order belongs to sort(), and a new filter must not
    // undo a click on a header.
    query.sortBy = query_.sortBy;
    query.descending = query_.descending;
    query_ = std::move(query);
    refresh();
}

void LogbookModel::refresh() {
    // The reset makes views forget their selection and current row; a caller that wants a row kept
    // has to select it again afterwards.
    beginResetModel();
    pages_.clear();
    recent_.clear();
    reported_ = false;
    try {
        count_ = chargeCount(logbook_, query_);
    } catch (const BrevantError& e) {
        // With no rows the view has nothing to ask for, so a failed count does not lead to a
        // failed read for each row.
        count_ = 0;
        report(e.message());
    }
    endResetModel();
}

// Reached from const readers such as data(), hence the const_cast below. The queued call is
// dropped if the model is destroyed before it runs.
void LogbookModel::report(const std::string& message) const {
    // Once a refresh: a view asks again for every row it paints.
    if (reported_) {
        return;
    }
    reported_ = true;
    // Not from inside data(): whoever shows it may repaint the view.
    QMetaObject::invokeMethod(
        const_cast<LogbookModel*>(this),
        [this, text = QString::fromStdString(message)] { emit readFailed(text); },
        Qt::QueuedConnection);
}

// A least recently used cache: recent_ holds the same page numbers as pages_, the latest used
// first, and both must change together. The pointer returned is good until a later call evicts the
// page or refresh() clears the cache. A failed read gives null and is not cached, so the next
// request tries again.
const std::vector<PagedCharge>* LogbookModel::page(int number) const {
    if (const auto kept = pages_.find(number); kept != pages_.end()) {
        recent_.remove(number);
        recent_.push_front(number);
        return &kept->second;
    }
    std::vector<PagedCharge> rows;
    try {
        rows = chargePage(logbook_, query_, std::int64_t{number} * kPageRows, kPageRows);
    } catch (const BrevantError& e) {
        report(e.message());
        return nullptr;
    }
    rowsRead_ += static_cast<std::int64_t>(rows.size());
    // Evicts before inserting, so that the cache does not grow past kCachedPages.
    if (recent_.size() >= kCachedPages) {
        pages_.erase(recent_.back());
        recent_.pop_back();
    }
    recent_.push_front(number);
    return &pages_.emplace(number, std::move(rows)).first->second;
}

const PagedCharge* LogbookModel::chargeAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    // If a page held 100 rows, row 250 would be entry 50 of page 2, which is read from offset 200.
    const std::vector<PagedCharge>* rows = page(row / kPageRows);
    const auto at = static_cast<std::size_t>(row % kPageRows);
    // The logbook may have shrunk since the count was taken; a page shorter than expected then
    // leaves the row blank until the next refresh.
    return rows && at < rows->size() ? &(*rows)[at] : nullptr;
}

QVariant LogbookModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= ColumnCount) {
        return {};
    }
    const PagedCharge* row = chargeAt(index.row());
    if (row == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return display(*row, index.column());
    case Qt::ToolTipRole:
        return toolTip(*row, index.column());
    case FlaggedRole:
        return !flagsOf(*row, index.column()).empty();
    case LogRole:
        return QString::fromStdString(row->charge.log.string());
    case Qt::ForegroundRole:
        if (!flagsOf(*row, index.column()).empty()) {
            return QBrush(QColor(200, 0, 0));
        }
        if (row->charge.problem && index.column() == End) {
            return QBrush(QColor(140, 0, 0));
        }
        return {};
    case Qt::TextAlignmentRole:
        // Relies on the four figure columns, Duration to InternalResistance, standing next to each
        // other.
        if (index.column() >= Duration && index.column() <= InternalResistance) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    default:
        return {};
    }
}

QVariant LogbookModel::display(const PagedCharge& row, int column) const {
    const IndexedCharge& charge = row.charge;
    // A flagged figure tells which side of its fence it lies on.
    const auto marked = [&](QString text) {
        const std::vector<const fences::FlaggedFigure*> flags = flagsOf(row, column);
        if (text.isEmpty() || flags.empty()) {
            return text;
        }
        // The first flag alone picks the arrow. With a fence whose low end is 2000, a capacity of
        // 1800 gets the down triangle; a flagged value that is not below the low end gets the up
        // one.
        return (flags.front()->value < flags.front()->fence.low ? "\u25bc " : "\u25b2 ") + text;
    };
    // A missing value gives an empty cell, not a zero. The scale converts the unit first: 0.0234
    // ohm times 1000 with one decimal reads 23.4.
    const auto number = [&](std::optional<double> value, double scale, int decimals) {
        return value ? marked(QString::fromStdString(
                           formatNumericText(*value * scale, decimals, separator_)))
                     : QString();
    };
    switch (column) {
    case Start:
        return startText(charge.startTime);
    case Cell:
        return charge.cell ? QString::fromStdString(charge.cell->id) : QString();
    case Port:
        return QString::fromStdString(charge.port);
    case Duration:
        return charge.durationS ? marked(QString::fromStdString(durationText(*charge.durationS)))
                                : QString();
    case Capacity:
        return number(charge.capacityMah, 1, 1);
    case Energy:
        return number(charge.energyWh, 1, 2);
    case InternalResistance:
        return number(charge.irOhm, 1000, 1);
    case End:
        // A log whose sidecar cannot be read says why; opening it says it
        // again, as an error.
        return charge.problem ? "unreadable: " + QString::fromStdString(*charge.problem)
                              : QString::fromStdString(charge.endText);
    case Note:
        return firstLine(charge.note);
    default:
        return {};
    }
}

QVariant LogbookModel::toolTip(const PagedCharge& row, int column) const {
    const IndexedCharge& charge = row.charge;
    const std::vector<const fences::FlaggedFigure*> flags = flagsOf(row, column);
    if (!flags.empty()) {
        // The texts the program's event lines give them.
        QStringList lines;
        for (const fences::FlaggedFigure* flag : flags) {
            // Both of a charge's times share this column, so the prefix tells their lines apart.
            const QString prefix = flag->figure == fences::Figure::Duration ? "To completion " : "";
            lines << prefix + QString::fromStdString(flaggedFigureText(*flag));
        }
        return lines.join('\n');
    }
    switch (column) {
    case Start:
        return QString::fromStdString(charge.log.string());
    case End:
        return charge.problem ? QString::fromStdString(*charge.problem) : QVariant();
    case Note:
        // An empty QVariant, unlike a text, makes the view show no tooltip.
        return charge.note.empty() ? QVariant() : QString::fromStdString(charge.note);
    default:
        return {};
    }
}

} // namespace brevant

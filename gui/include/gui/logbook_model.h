#pragma once
// The logbook's charges as a table, read a page at a time as the view asks
// for rows: a hundred thousand charges cost the pages shown, and only a
// few pages are kept.

#include "logbook/charge_pages.h"

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

class LogbookModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kPageRows = 256;
    static constexpr std::size_t kCachedPages = 4;

    enum Column {
        Start,
        Cell,
        Port,
        Duration,
        Capacity,
        Energy,
        InternalResistance,
        End,
        Note,
        ColumnCount
    };
    enum Role {
        // True where the charge's figure lies outside the cell's fences.
        FlaggedRole = Qt::UserRole + 1,
        // The log's path, of every column.
        LogRole,
    };

    explicit LogbookModel(Logbook& logbook, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;

    // Which charges: the query's filters; the order stays sort()'s.
    void setFilter(const ChargeQuery& filter);
    const ChargeQuery& query() const { return query_; }
    // Counts and reads again, after the logbook changed.
    void refresh();

    // The charge of `row`, its page read when it is not kept; null outside
    // the table or when the page could not be read.
    const PagedCharge* chargeAt(int row) const;

    // Rows read from the logbook so far, and the pages kept, for tests.
    std::int64_t rowsRead() const { return rowsRead_; }
    std::size_t pagesKept() const { return pages_.size(); }

  signals:
    // Reading the logbook failed: the table shows what it could.
    void readFailed(const QString& message) const;

  private:
    const std::vector<PagedCharge>* page(int number) const;
    QVariant display(const PagedCharge& row, int column) const;
    QVariant toolTip(const PagedCharge& row, int column) const;
    void report(const std::string& message) const;

    Logbook& logbook_;
    ChargeQuery query_;
    std::int64_t count_ = 0;
    std::string separator_;
    // The pages kept, and their numbers from the one used last.
    mutable std::map<int, std::vector<PagedCharge>> pages_;
    mutable std::list<int> recent_;
    mutable std::int64_t rowsRead_ = 0;
    mutable bool reported_ = false;
};

} // namespace brevant

// QueryModel: grid columns bound by name to the result of a query, decoded on demand.
#include "directory/querymodel.h"

#include "directory/query.h"
#include "directory/textcodec.h"

#include <algorithm>
#include <climits>

namespace directory {

// Binds titled columns to a query's shared result and serves its cells to a view. A new query, new
// columns, or the query's opening or closing all lead to reload(), which takes the current result
// and resolves the field names to column indexes once. The view's later calls read that snapshot
// through resultColumn() and never go back to the query.
QueryModel::QueryModel(QObject *parent) : QAbstractTableModel(parent) {}

void QueryModel::setQuery(Query *query)
{
    if (query_) {
        // Drops both connections to the old query. Otherwise its opened() and closed() would keep
        // resetting this model, and setting the same query twice would reload twice per signal.
        disconnect(query_, nullptr, this, nullptr);
    }
    query_ = query;
    if (query_) {
        connect(query_, &Query::opened, this, &QueryModel::reload);
        connect(query_, &Query::closed, this, &QueryModel::reload);
    }
    reload();
}

void QueryModel::setColumns(std::vector<GridColumn> columns)
{
    columns_ = std::move(columns);
    reload();
}

void QueryModel::reload()
{
    // result_, rows_ and bound_ change together inside one reset, so a view never pairs an index
    // bound to the old result with the new one.
    beginResetModel();
    result_ = query_ ? query_->result() : nullptr;
    // Qt counts rows in int, so a result of 3,000,000,000 rows shows its first 2,147,483,647.
    rows_ = result_ ? static_cast<int>(std::min<std::size_t>(result_->rowCount(), INT_MAX)) : 0;
    bound_.assign(columns_.size(), std::nullopt);
    if (result_) {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            bound_[i] = result_->findColumn(columns_[i].field.toStdString());
        }
    }
    endResetModel();
}

std::optional<std::size_t> QueryModel::resultColumn(int column) const
{
    if (column < 0 || static_cast<std::size_t>(column) >= bound_.size()) {
        return std::nullopt;
    }
    return bound_[static_cast<std::size_t>(column)];
}

int QueryModel::displayWidth(int column) const
{
    const auto bound = resultColumn(column);
    // A bound index exists only while result_ is set, since reload() clears bound_ first, so
    // result_ needs no null check here.
    return bound ? result_->displayWidth(*bound) : 0;
}

int QueryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no child rows.
    return parent.isValid() ? 0 : rows_;
}

int QueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant QueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_) {
        return {};
    }
    const auto bound = resultColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (!bound) {
            return QString();
        }
        return fromCp1251(result_->text(static_cast<std::size_t>(index.row()), *bound));
    case Qt::TextAlignmentRole: {
        // Numbers stand to the right, text to the left, as a data-aware grid aligns its fields.
        const bool numeric = bound && (result_->columnType(*bound) == engine::ColumnType::Integer ||
                                       result_->columnType(*bound) == engine::ColumnType::Float);
        return QVariant::fromValue(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return {};
    }
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 ||
        static_cast<std::size_t>(section) >= columns_.size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return columns_[static_cast<std::size_t>(section)].title;
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignLeft);
    }
    return {};
}

Qt::ItemFlags QueryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (editorAllowed_) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool QueryModel::setData(const QModelIndex &, const QVariant &, int)
{
    return false; // the directory is read only
}

} // namespace directory

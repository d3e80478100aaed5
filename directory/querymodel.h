// QueryModel: the table model of a data-aware grid. Its columns are bound to result columns by
// name, so they keep working whatever sort or search text the query holds; a bound name that the
// result lacks shows as an empty column. Cells are decoded only when a view asks for them, so a
// result of a million rows costs nothing at open beyond the result itself.
#pragma once

#include "directory/query.h"
#include "engine/engine.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace directory {

// One grid column: the result column it shows, its title and its width in pixels (0: the grid's
// default, which fits the field's display width and at least the title).
struct GridColumn {
    QString field;
    QString title;
    int width = 0;
};

class QueryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit QueryModel(QObject *parent = nullptr);

    void setQuery(Query *query);
    Query *query() const { return query_; }

    void setColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn> &columns() const { return columns_; }

    // When on, cells report themselves editable so that a view may open its (read-only) editor;
    // setData() refuses every change either way.
    void setEditorAllowed(bool on) { editorAllowed_ = on; }

    // The result column that grid column `column` shows, or nullopt (closed or no such name).
    std::optional<std::size_t> resultColumn(int column) const;
    // The bound field's display width in characters, or 0 when unknown.
    int displayWidth(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    // Takes the query's current result (or none) and binds the columns to it by name.
    void reload();

    QPointer<Query> query_;
    std::vector<GridColumn> columns_;
    // The model keeps its own reference, so it stays consistent with what the view was told
    // even while the query is between texts.
    std::shared_ptr<const engine::Result> result_;
    std::vector<std::optional<std::size_t>> bound_; // grid column -> result column
    int rows_ = 0;
    bool editorAllowed_ = false;
};

} // namespace directory

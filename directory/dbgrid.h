// DBGrid: the data-aware grid. Shows a query through a QueryModel with columns bound by name,
// keeps its current row and the query's current row together, and offers the settings that the
// directory's two grids differ in: row marks, column resizing and moving, and a read-only
// in-place editor. There is no indicator column, and rows are never measured: every row has the
// height of the cell font, so a million rows scroll as quickly as ten.
#pragma once

#include "directory/querymodel.h"

#include <QFlags>
#include <QFont>
#include <QList>
#include <QTableView>

#include <vector>

namespace directory {

class DBGrid : public QTableView {
    Q_OBJECT

public:
    enum Option {
        // A click marks the clicked row alone, Ctrl+click adds or removes one row's mark.
        MultiSelect = 0x1,
        // The user may resize and move columns by dragging their titles.
        ColumnSizing = 0x2,
        // A cell's text can be opened in an in-place editor (F2, double click, click on the
        // current cell) that accepts no change.
        ReadOnlyEditor = 0x4,
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit DBGrid(QWidget *parent = nullptr);

    void setQuery(Query *query);
    Query *query() const { return model_->query(); }
    QueryModel *queryModel() const { return model_; }

    void setColumns(std::vector<GridColumn> columns);
    void setOptions(Options options);
    Options options() const { return options_; }
    // The font of the title row; the cells use the widget's font.
    void setTitleFont(const QFont &font);

    // Rows marked by the user, ascending.
    QList<int> markedRows() const;

    // Width in pixels that a column without a given width gets: the field's display width in
    // the cell font, and at least its title in the title font.
    int defaultColumnWidth(int column) const;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void changeEvent(QEvent *event) override;

private:
    void followQueryRow(int row);
    void afterReset();
    void applyWidths();
    void applyRowHeight();

    QueryModel *model_;
    Options options_;
    // Widths the user gave by dragging, per column (0: none); they outlive a reopen of the query.
    std::vector<int> userWidths_;
    int currentColumn_ = 0;
    bool syncing_ = false;
    bool applyingWidths_ = false;
};

} // namespace directory

Q_DECLARE_OPERATORS_FOR_FLAGS(directory::DBGrid::Options)

// DBGrid: data-aware grid over a Query.
#include "directory/dbgrid.h"

#include "directory/query.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace directory {

namespace {

// Draws the current cell highlighted while the grid has the focus, as a grid without row
// selection does, and opens a read-only line editor where editing is allowed.
class GridDelegate : public QStyledItemDelegate {
public:
    // The view is also the parent, so it owns the delegate and view_ stays valid for as long as
    // the delegate is in use.
    explicit GridDelegate(QTableView *view) : QStyledItemDelegate(view), view_(view) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        // Read-only still lets the user select and copy the text of the cell.
        editor->setReadOnly(true);
        editor->setFrame(false);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(index.data(Qt::EditRole).toString());
            line->selectAll();
        }
    }

    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override
    {
        // The editor only shows the text: nothing goes back.
    }

protected:
    // Adds the selected state to the current cell at paint time only; the selection model is
    // untouched. With MultiSelect the current cell can lie in an unmarked row, and this is what
    // makes it visible there.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (view_->hasFocus() && index == view_->currentIndex()) {
            option->state |= QStyle::State_Selected;
        }
    }

private:
    QTableView *view_;
};

} // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), model_(new QueryModel(this))
{
    setModel(model_);
    setItemDelegate(new GridDelegate(this));

    // No indicator column; rows are all one height and never measured.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);

    QHeaderView *titles = horizontalHeader();
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setMinimumSectionSize(1);

    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setShowGrid(true);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideNone);
    // Puts the modes that depend on options into their plain state: single selection, fixed
    // titles, no editor.
    setOptions({});

    // Connected after setModel(), so the view and its headers have handled the reset before
    // afterReset() runs.
    connect(model_, &QAbstractItemModel::modelReset, this, &DBGrid::afterReset);
    // Remembers a width the user dragged, by logical column, so it still fits after columns are
    // moved. Widths set by applyWidths() are kept out by applyingWidths_; otherwise each computed
    // width would count as the user's and never be worked out again.
    connect(titles, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!applyingWidths_ && column >= 0 &&
            static_cast<std::size_t>(column) < userWidths_.size()) {
            userWidths_[static_cast<std::size_t>(column)] = width;
        }
    });
    applyRowHeight();
}

void DBGrid::setQuery(Query *query)
{
    if (Query *old = model_->query()) {
        disconnect(old, nullptr, this, nullptr);
    }
    model_->setQuery(query);
    if (query) {
        connect(query, &Query::currentRowChanged, this, &DBGrid::followQueryRow);
    }
}

// The remembered widths (0 means none) and the current column belong to the old columns. They are
// cleared first so that a reset during the model's setColumns() finds no stale values in
// applyWidths() or followQueryRow().
void DBGrid::setColumns(std::vector<GridColumn> columns)
{
    userWidths_.assign(columns.size(), 0);
    currentColumn_ = 0;
    model_->setColumns(std::move(columns));
}

void DBGrid::setOptions(Options options)
{
    options_ = options;
    // MultiSelection is only the base mode; which clicks change the marks is decided in
    // selectionCommand().
    setSelectionMode(options & MultiSelect ? MultiSelection : SingleSelection);
    setSelectionBehavior(SelectItems);

    QHeaderView *titles = horizontalHeader();
    const bool sizing = options.testFlag(ColumnSizing);
    titles->setSectionResizeMode(sizing ? QHeaderView::Interactive : QHeaderView::Fixed);
    titles->setSectionsMovable(sizing);

    const bool editor = options.testFlag(ReadOnlyEditor);
    model_->setEditorAllowed(editor);
    setEditTriggers(editor ? (DoubleClicked | SelectedClicked | EditKeyPressed) : NoEditTriggers);
}

void DBGrid::setTitleFont(const QFont &font)
{
    horizontalHeader()->setFont(font);
    applyRowHeight();
    applyWidths();
}

// Returns the marked rows in ascending order, since the selection model lists them in no promised
// order: marking row 7 and then row 2 gives 2, 7. Without MultiSelect the list is empty, even
// though a cell is selected.
QList<int> DBGrid::markedRows() const
{
    QList<int> rows;
    if (!(options_ & MultiSelect)) {
        return rows;
    }
    for (const QModelIndex &index : selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The wider of the field and its title. For a display width of 10, a zero 7 pixels wide and a
// focus margin of 1, the field needs 70 + 4 = 74; a title of 80 pixels with a header margin of 4
// needs 80 + 8 + 1 = 89, so the result is 89. An unknown column gives 0.
int DBGrid::defaultColumnWidth(int column) const
{
    const auto &columns = model_->columns();
    if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) {
        return 0;
    }
    // Two pixels of cell padding on each side, as the grid draws its text.
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const QFontMetrics cells(font());
    const int fieldWidth = model_->displayWidth(column) * cells.horizontalAdvance(QLatin1Char('0'));
    const QFontMetrics titles(horizontalHeader()->font());
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    const int titleWidth =
        titles.horizontalAdvance(columns[static_cast<std::size_t>(column)].title) + 2 * margin + 1;
    return std::max(fieldWidth + padding, titleWidth);
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // A reset leaves no current cell. Returning here keeps currentColumn_, so afterReset() can go
    // back to the same column.
    if (!current.isValid()) {
        return;
    }
    currentColumn_ = current.column();
    Query *query = model_->query();
    // Moving sideways within a row leaves the query alone, and syncing_ stops the move made by
    // followQueryRow() from being sent back to it.
    if (syncing_ || !query || query->currentRow() == current.row()) {
        return;
    }
    syncing_ = true;
    query->setCurrentRow(current.row());
    syncing_ = false;
}

void DBGrid::followQueryRow(int row)
{
    // The column count must be checked before the clamp below, whose upper bound would otherwise
    // be -1.
    if (syncing_ || row < 0 || row >= model_->rowCount() || model_->columnCount() == 0) {
        return;
    }
    const QModelIndex index =
        model_->index(row, std::clamp(currentColumn_, 0, model_->columnCount() - 1));
    syncing_ = true;
    // NoUpdate moves the current cell without touching the marks; in single selection the selected
    // cell follows it.
    selectionModel()->setCurrentIndex(index, options_ & MultiSelect
                                                 ? QItemSelectionModel::NoUpdate
                                                 : QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    syncing_ = false;
}

QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex &index,
                                                             const QEvent *event) const
{
    if (!(options_ & MultiSelect)) {
        return QTableView::selectionCommand(index, event);
    }
    // Marks change only by a left click: alone, or toggled with Ctrl. Moving with the keyboard,
    // dragging and Shift leave them as they are.
    if (event && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) {
            return QItemSelectionModel::NoUpdate;
        }
        if (mouse->modifiers() & Qt::ControlModifier) {
            // Whole rows are toggled although the behaviour is SelectItems, because markedRows()
            // finds only rows selected in full.
            return QItemSelectionModel::Toggle | QItemSelectionModel::Rows;
        }
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QItemSelectionModel::NoUpdate;
}

// Row height and default widths are measured from the font, so both are redone; widths the user
// set stay.
void DBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        applyRowHeight();
        applyWidths();
    }
}

void DBGrid::afterReset()
{
    // The title row keeps its sections, and so the order the user gave them, across a reset;
    // the widths are laid down anew, the user's own first.
    applyWidths();
    // The reset dropped the current cell, so it is taken again from the query's row.
    if (const Query *query = model_->query()) {
        followQueryRow(query->currentRow());
    }
}

void DBGrid::applyWidths()
{
    applyingWidths_ = true;
    const auto &columns = model_->columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        int width = i < userWidths_.size() ? userWidths_[i] : 0;
        if (width <= 0) {
            // Without a width from the user, a positive width from the column definition wins, and
            // the measured default comes last.
            width = columns[i].width > 0 ? columns[i].width : defaultColumnWidth(column);
        }
        horizontalHeader()->resizeSection(column, width);
    }
    applyingWidths_ = false;
}

// A font 15 pixels high gives rows of 18 and, if the title font is equally high, a title row of
// 21.
void DBGrid::applyRowHeight()
{
    // The text height and three pixels, the line between rows included.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 3);
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 6);
}

} // namespace directory

// Query: a query text of one or more lines, named parameters and, once open, a read-only result
// with a current row. Grids, the count label and reports follow the current row through the
// signals; the result itself is immutable and shared, so whoever holds it may keep walking it
// after the query has been given another text.
#pragma once

#include "engine/engine.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace directory {

// A text value that equals no table text: the engine drops trailing blanks and NUL bytes from
// every cell, so no cell ever ends in a NUL byte.
inline const std::string kUnmatchableText(1, '\0');

class Query : public QObject {
    Q_OBJECT

public:
    // The query runs its texts through database, which its owner keeps alive for as long as the
    // query lives (the start-up sequence holds the program's one database).
    explicit Query(engine::Database &database, QObject *parent = nullptr);
    ~Query() override;

    // Set text: clears the text and adds one line. Any change of text (even to the same text)
    // closes an open query, drops its result and forgets the bound parameters.
    void setText(const QString &line);
    void setText(std::string_view line);
    // The same with several lines at once, as the initial view texts come.
    void setLines(const QStringList &lines);
    void setLines(std::span<const std::string_view> lines);
    const QStringList &lines() const { return lines_; }

    // Bind parameter: gives the parameter ":name" (name without the colon, any case) a value for
    // the next Open. Text goes to the engine as Windows-1251 data, never into the query text.
    // Text that Windows-1251 cannot hold is bound as kUnmatchableText, which equals no cell: a
    // substitute such as '?' could match a real '?' in the tables.
    void bindText(const QString &name, const QString &value);
    void bindInteger(const QString &name, qint64 value);

    // Open: runs the text through the query's database; the current row becomes the first.
    // Throws engine::Error when the text cannot run or a table cannot be read; the query then
    // stays closed. Opening an open query does nothing.
    void open();
    // Gives the query the text `view`, a blank and `order` (a view's text and one of its sort
    // clauses), without parameters, and opens it. The sort starts from the view's joined rows:
    // the query first has the engine find them (in a result of them that it shows, or by
    // joining the tables) and holds them, in the order of the join, in place of what it showed
    // while the sort runs, so that a sort of the view shown neither joins the tables again nor
    // holds two orders of its rows at once. Sends closed() and opened() as a new text and
    // open() do. When the view's rows cannot be had, the query stays as it was (text,
    // parameters, result and current row; no signal); when the sort then fails, the query
    // opens what it showed again. The first engine::Error is thrown either way.
    //
    // The view's rows stay held after the sort, as holdRows() holds them.
    void openSorted(std::string_view view, std::string_view order);
    // Has the engine find the rows of `view` (a view's text, unsorted: in a result of them that
    // the query shows, or by joining the tables) and holds them, in place of any view's rows
    // held before, until the query goes or the engine finds a file of their tables changed.
    // While a search result is shown in place of the view, they wait for the sort that brings
    // the view back, which then joins nothing; shown or held, they are the same rows, so while
    // the view is shown holding them costs nothing. Throws engine::Error when the rows cannot
    // be had; the query then holds what it held (unless its tables' files changed).
    void holdRows(std::string_view view);
    // Close: drops the result. Closing a closed query does nothing.
    void close();
    bool isOpen() const { return result_ != nullptr; }

    // The open result, or nullptr when closed.
    const std::shared_ptr<const engine::Result> &result() const { return result_; }

    // Read column as text: the named column (any case) of the current row; an integer as plain
    // decimal digits. Empty when the query is closed or has no rows, or there is no such column.
    QString fieldText(const QString &column) const;

    // Walking the rows. Rows count from 0; currentRow() is -1 when closed or empty.
    int rowCount() const;
    int currentRow() const { return row_; }
    void first();
    void last();
    void next();  // at the last row sets eof() and stays there
    void prior(); // at the first row sets bof() and stays there
    // Moves to row (clamped into the result); ignored when closed or empty.
    void setCurrentRow(int row);
    // True when closed or empty, or after next() found no further row.
    bool eof() const { return eof_; }
    // True when closed or empty, or at the first row after open(), first() or a failed prior().
    bool bof() const { return bof_; }

signals:
    void opened();
    void closed();
    // The current row changed within the open result (not sent by open() and close()).
    void currentRowChanged(int row);

private:
    // Makes `result` the open result, at its first row.
    void take(std::shared_ptr<const engine::Result> result);
    void moveTo(int row);
    // Lets the held view's rows go once the engine found a file of their tables changed: no
    // later result shares them, and they would keep the old tables in memory.
    void dropStaleRows();

    engine::Database *database_;
    QStringList lines_;
    engine::Parameters parameters_;
    std::shared_ptr<const engine::Result> result_;
    // The unsorted rows of the view last sorted or held (holdRows), or nullptr.
    std::shared_ptr<const engine::Result> viewRows_;
    int row_ = -1;
    bool eof_ = true;
    bool bof_ = true;
};

} // namespace directory

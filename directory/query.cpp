// Query: text, parameters, open/close and the current row over an engine result.
#include "directory/query.h"

#include "directory/textcodec.h"

#include <algorithm>
#include <climits>

namespace directory {

Query::Query(engine::Database &database, QObject *parent) : QObject(parent), database_(&database) {}

Query::~Query() = default;

void Query::setText(const QString &line)
{
    setLines(QStringList{line});
}

void Query::setText(std::string_view line)
{
    setLines(QStringList{QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))});
}

void Query::setLines(std::span<const std::string_view> lines)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string_view line : lines) {
        list.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    setLines(list);
}

void Query::setLines(const QStringList &lines)
{
    close();
    lines_ = lines;
    parameters_.clear();
}

void Query::bindText(const QString &name, const QString &value)
{
    std::optional<std::string> bytes = toCp1251Exact(value);
    parameters_.setText(name.toStdString(), bytes ? std::move(*bytes) : kUnmatchableText);
}

void Query::bindInteger(const QString &name, qint64 value)
{
    parameters_.setInteger(name.toStdString(), value);
}

void Query::open()
{
    if (isOpen()) {
        return;
    }
    // The engine takes the text as Windows-1251, as it takes table text; lines are joined by
    // line breaks, which separate tokens like blanks do.
    const std::string sql = toCp1251(lines_.join(QLatin1Char('\n')));
    take(database_->run(sql, parameters_)); // throws; result_ stays null then
    // The run read the tables afresh where their files changed.
    dropStaleRows();
}

void Query::holdRows(std::string_view view)
{
    dropStaleRows();
    viewRows_ = database_->run(
        toCp1251(QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()))));
}

void Query::dropStaleRows()
{
    if (viewRows_ && !database_->keepsTablesOf(*viewRows_)) {
        viewRows_.reset();
    }
}

void Query::take(std::shared_ptr<const engine::Result> result)
{
    result_ = std::move(result);
    row_ = rowCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = row_ < 0;
    emit opened();
}

void Query::openSorted(std::string_view view, std::string_view order)
{
    const QString rowsText = QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
    const QString text = rowsText + QLatin1Char(' ') +
                         QString::fromUtf8(order.data(), static_cast<qsizetype>(order.size()));
    // Unsorted, the view's text yields the rows that its sorts order, shared by every result
    // of them, so the engine joins nothing when they are shown or held; this holds them. Rows
    // held over tables whose files changed go first, so that they and the new join are never
    // in memory at once where the engine knows of the change already.
    dropStaleRows();
    std::shared_ptr<const engine::Result> rows = database_->run(toCp1251(rowsText));
    viewRows_ = rows;
    const QStringList shownLines = lines_;
    const engine::Parameters shownParameters = parameters_;
    const bool shown = isOpen();
    close(); // the order shown goes before the new one is made
    lines_ = QStringList{text};
    parameters_.clear();
    try {
        take(database_->run(toCp1251(text)));
    } catch (const engine::Error &) {
        lines_ = shownLines;
        parameters_ = shownParameters;
        if (shown) {
            try {
                open();
            } catch (const engine::Error &) {
                // The sort's error is the one reported; the view stays closed.
            }
        }
        throw;
    }
}

void Query::close()
{
    if (!isOpen()) {
        return;
    }
    result_.reset();
    row_ = -1;
    bof_ = true;
    eof_ = true;
    emit closed();
}

QString Query::fieldText(const QString &column) const
{
    if (!result_ || row_ < 0) {
        return {};
    }
    const auto index = result_->findColumn(column.toStdString());
    if (!index) {
        return {};
    }
    return fromCp1251(result_->text(static_cast<std::size_t>(row_), *index));
}

int Query::rowCount() const
{
    if (!result_) {
        return 0;
    }
    return static_cast<int>(std::min<std::size_t>(result_->rowCount(), INT_MAX));
}

void Query::first()
{
    if (row_ < 0) {
        return;
    }
    bof_ = true;
    eof_ = false;
    moveTo(0);
}

void Query::last()
{
    if (row_ < 0) {
        return;
    }
    bof_ = false;
    eof_ = false;
    moveTo(rowCount() - 1);
}

void Query::next()
{
    if (row_ < 0) {
        return;
    }
    bof_ = false;
    if (row_ + 1 >= rowCount()) {
        eof_ = true;
        return;
    }
    eof_ = false;
    moveTo(row_ + 1);
}

void Query::prior()
{
    if (row_ < 0) {
        return;
    }
    eof_ = false;
    if (row_ == 0) {
        bof_ = true;
        return;
    }
    bof_ = false;
    moveTo(row_ - 1);
}

void Query::setCurrentRow(int row)
{
    if (row_ < 0) {
        return;
    }
    bof_ = false;
    eof_ = false;
    moveTo(std::clamp(row, 0, rowCount() - 1));
}

void Query::moveTo(int row)
{
    if (row == row_) {
        return;
    }
    row_ = row;
    emit currentRowChanged(row_);
}

} // namespace directory

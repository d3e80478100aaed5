// DBText: label bound to one column of a query's current row.
#include "directory/dbtext.h"

#include "directory/query.h"

namespace directory {

DBText::DBText(QWidget *parent) : QLabel(parent) {}

void DBText::setField(Query *query, const QString &column)
{
    if (query_) {
        disconnect(query_, nullptr, this, nullptr);
    }
    query_ = query;
    column_ = column;
    if (query_) {
        // Internal plumbing between two of our own objects: refresh() cannot throw (a missing
        // column reads as empty), so these need no error guard.
        connect(query_, &Query::opened, this, &DBText::refresh);
        connect(query_, &Query::closed, this, &DBText::refresh);
        connect(query_, &Query::currentRowChanged, this, &DBText::refresh);
    }
    refresh();
}

void DBText::refresh()
{
    setText(query_ ? query_->fieldText(column_) : QString());
    if (autoSize_) {
        adjustSize();
    }
}

} // namespace directory

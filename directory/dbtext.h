// DBText: a label that shows one named column of a query's current row and follows the query
// as it opens, closes and moves.
#pragma once

#include "directory/query.h"

#include <QLabel>
#include <QPointer>
#include <QString>

namespace directory {

class DBText : public QLabel {
    Q_OBJECT

public:
    explicit DBText(QWidget *parent = nullptr);

    // Binds the label to column (any case) of query; the label is empty while the query is
    // closed or has no such column.
    void setField(Query *query, const QString &column);

    // When on, the label resizes itself to its text after every change.
    void setAutoSize(bool on) { autoSize_ = on; }

private:
    void refresh();

    QPointer<Query> query_;
    QString column_;
    bool autoSize_ = true;
};

} // namespace directory

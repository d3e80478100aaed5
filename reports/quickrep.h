// QuickRep: one printable report over a directory view, with its two operations for the main
// window: Preview (a preview window, returns when it closes) and Print (straight to the printer).
#pragma once

#include <QObject>

namespace directory {
class Query;
}

namespace reports {

class QuickRep : public QObject {
    Q_OBJECT
public:
    explicit QuickRep(directory::Query *view, QObject *parent = nullptr);

    void Preview();
    void Print();

private:
    directory::Query *view_;
};

} // namespace reports

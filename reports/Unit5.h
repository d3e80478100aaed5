// Unit5: the hidden report form TForm5, holding the private-persons report QuickRep1.
#pragma once

#include "reports/quickrep.h"

#include <QWidget>

namespace reports {

class TForm5 : public QWidget {
    Q_OBJECT
public:
    // view: the query whose open result the report prints (the main window's view).
    explicit TForm5(directory::Query *view, QWidget *parent = nullptr);

    QuickRep *QuickRep1;
};

} // namespace reports

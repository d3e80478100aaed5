// Unit6: the hidden report form TForm6, holding the enterprises report QuickRep1.
#pragma once

#include "reports/quickrep.h"

#include <QWidget>

namespace reports {

class TForm6 : public QWidget {
    Q_OBJECT
public:
    // view: the query whose open result the report prints (the main window's view).
    explicit TForm6(directory::Query *view, QWidget *parent = nullptr);

    QuickRep *QuickRep1;
};

} // namespace reports

// Unit2: the About box TForm2, a tool window shown modeless from the menu and the toolbar.
#pragma once

#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
};

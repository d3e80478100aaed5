// PageControl: a tab widget that tells apart a page change made by the user (a click on a tab,
// the keyboard, the mouse wheel over the tabs) from one made by the program: userChanged() is
// sent for the first kind only, while currentChanged() keeps reporting both.
#pragma once

#include <QTabWidget>

namespace ui {

class PageControl : public QTabWidget {
    Q_OBJECT

public:
    explicit PageControl(QWidget *parent = nullptr);

signals:
    // The user brought the page `index` to the front.
    void userChanged(int index);

protected:
    bool event(QEvent *event) override;

private:
    class TabBar;
    friend class TabBar;

    int userInput_ = 0; // depth of user input events being handled right now
};

} // namespace ui

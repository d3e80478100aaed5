// PageControl: a tab widget that tells apart a page change made by the user from one made by
// the program. The program changes the page through setCurrentIndex() of this class; every other
// change (a click on a tab, the keyboard, the mouse wheel over the tabs, the page keys of the
// window, a screen reader's press action on a tab) is the user's and is reported by
// userChanged(), while currentChanged() keeps reporting both kinds.
#pragma once

#include <QTabWidget>

namespace uikit {

class PageControl : public QTabWidget {
    Q_OBJECT

public:
    explicit PageControl(QWidget *parent = nullptr);

    // Brings page `index` to the front as the program: no userChanged(). Hides the tab
    // widget's function of the same name on purpose, so that every call made through a
    // PageControl is a change by the program.
    void setCurrentIndex(int index);

    // The user asked for the next page (`step` 1) or the previous one (-1), wrapping around at
    // either end, as Ctrl+Tab and Ctrl+PgDn do.
    void stepByUser(int step);

signals:
    // The user brought the page `index` to the front.
    void userChanged(int index);

private:
    int programChange_ = 0; // depth of changes made by the program right now
};

} // namespace uikit

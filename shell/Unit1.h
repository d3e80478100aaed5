// Unit1: the main window TForm1. A toolbar, a frame with two pages (private persons and
// enterprises), one data-aware grid on each, and a status bar whose middle panel shows the row
// count of the page in front, counted once when the window is created.
#pragma once

#include "ui_Unit1.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QSize>

#include <cstdint>
#include <functional>

namespace directory {
class Query;
class DBGrid;
class DBText;
} // namespace directory

namespace ui {
class Anchors;
class PageControl;
class StatusBar;
} // namespace ui

class QGroupBox;
class QMenuBar;
class QToolBar;

// The system's millisecond tick counter, 32 bits wide: it wraps to 0 after about 49.7 days.
using TickSource = std::function<std::uint32_t()>;
std::uint32_t systemTicks();

// The start-up pause: waits, handling no window messages, until the tick count divided by 20 is
// at least 3 more than at the start, which takes 41 to 60 ms. Worked out from the elapsed ticks,
// so a counter that wraps meanwhile changes nothing. Returns the elapsed ticks.
std::uint32_t startUpPause(const TickSource &ticks);

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window from its layout and opens Query1, Query2 and Query3 in that order, then
    // runs FormCreate. Throws engine::Error when a query cannot be opened; an error inside
    // FormCreate is shown in the error box and the window is built all the same. The window is
    // not shown: the start-up sequence shows it.
    explicit TForm1(TickSource ticks = systemTicks, QWidget *parent = nullptr);
    ~TForm1() override;

    // The size of the window in its normal state: the 792 x 417 client area and the menu bar.
    QSize normalSize() const { return normalSize_; }

    Ui::TForm1 ui;

    QMenuBar *MainMenu1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    ui::PageControl *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    directory::DBGrid *DBGrid1 = nullptr;
    directory::DBGrid *DBGrid2 = nullptr;
    directory::DBText *DBText1 = nullptr;
    ui::StatusBar *StatusBar1 = nullptr;

    // The window's nine pictures of 16 x 16 pixels, by index: 0 magnifying glass, 1 sheet with a
    // star-burst, 2 printer, 3 sheet under a magnifying glass, 4 screen with a red cross,
    // 5 speech balloon with a question mark, 6 book with a question mark, 7 smiling face,
    // 8 gear wheel.
    QList<QIcon> ImageList1;

    // Query1: the private-persons view (DBGrid1); Query2: the enterprises view (DBGrid2);
    // Query3: the count query behind DBText1.
    directory::Query *Query1 = nullptr;
    directory::Query *Query2 = nullptr;
    directory::Query *Query3 = nullptr;

    // Row counts of the two whole views, set once by FormCreate; 0 until then.
    std::int32_t PrivateCount = 0;
    std::int32_t EnterpriseCount = 0;

    // The creation handler: the pause, then both counts through Query3 and DBText1.
    void FormCreate();
    // The user brought a page to the front: show that page's count.
    void PageControl1Change();

protected:
    void changeEvent(QEvent *event) override;

private:
    void setUpGrids();
    void setUpStatusBar();
    void setUpAnchors();
    void closeByAltF4();
    void keepNormalSize();

    TickSource ticks_;
    ui::Anchors *anchors_ = nullptr;
    QSize normalSize_;
};

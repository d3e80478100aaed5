// Unit1: the main window TForm1. A toolbar, a frame with two pages (private persons and
// enterprises), one data-aware grid on each, and a status bar whose middle panel shows the row
// count of the page in front, counted once when the window is created.
#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

namespace engine {
class Database;
}

namespace directory {
class Query;
class DBGrid;
class DBText;
struct SortOrder;
} // namespace directory

namespace uikit {
class Anchors;
class PageControl;
class StatusBar;
} // namespace uikit

namespace reports {
class QuickRep;
}

class TForm2;
class TForm4;

namespace Ui {
class TForm1;
}

class QAction;
class QGroupBox;
class QResizeEvent;
class QTimer;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;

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
    // Builds the window from its layout and opens Query1, Query2 and Query3 in that order over
    // database (which must outlive the window), then runs FormCreate. Throws engine::Error when a
    // query cannot be opened; an error inside FormCreate is shown in the error box and the window
    // is built all the same. The window is not shown: the start-up sequence shows it.
    explicit TForm1(engine::Database &database, TickSource ticks = systemTicks,
                    QWidget *parent = nullptr);
    ~TForm1() override;

    // The size of the window in its normal state: the 792 x 417 client area and the menu bar.
    QSize normalSize() const { return normalSize_; }

    // The two views, which the search dialog and the reports read: Query1, private persons, and
    // Query2, enterprises.
    directory::Query *privateView() const { return Query1; }
    directory::Query *enterpriseView() const { return Query2; }
    // Brings page 0 (private persons) or 1 (enterprises) to the front without the page-change
    // handler, as the search does.
    void showPage(int page);

    // Row counts of the two whole views, set once by FormCreate; 0 until then.
    std::int32_t privateCount() const { return PrivateCount; }
    std::int32_t enterpriseCount() const { return EnterpriseCount; }
    // The window's nine pictures (ImageList1).
    const QList<QIcon> &pictures() const { return ImageList1; }

    // What the commands reach outside the window: the About box, the search dialog, and the
    // report of each page of PageControl1 by page index, which print and preview run.
    struct Collaborators {
        QPointer<TForm2> about;
        QPointer<TForm4> search;
        QList<QPointer<reports::QuickRep>> reports;
    };
    // Set by the start-up sequence once every window exists. Commands that need one that is
    // not there do nothing.
    void setCollaborators(Collaborators collaborators) { with_ = std::move(collaborators); }

    // The creation handler: the pause, then both counts through Query3 and DBText1.
    void FormCreate();
    // The user brought a page to the front: show that page's count.
    void PageControl1Change();

    // End the program: the message loop ends and the program exits with code 0.
    void N12Click();
    void N13Click();
    void ToolButton5Click();
    // Show the About box, modeless, in front.
    void N6Click();
    void ToolButton7Click();
    // Open the search dialog as it was left.
    void N3Click();
    void N14Click();
    void N7Click();
    // Open the search dialog with its base set to the visible page.
    void ToolButton1Click();
    // Sort the private-persons view by telephone, surname, street, locality.
    void N17Click();
    void N18Click();
    void N19Click();
    void N20Click();
    // Sort the enterprises view by telephone, department, enterprise, street.
    void N11Click();
    void N21Click();
    void N22Click();
    void N23Click();
    // Print and preview the report of the visible page.
    void ToolButton13Click();
    void ToolButton11Click();
    // Help: the help file "\Help\Help.hlp", context 10.
    void N5Click();
    void ToolButton9Click();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The controls of the layout and those made in code, reached by the tests through their
    // object names.
    std::unique_ptr<Ui::TForm1> ui;

    QMenuBar *MainMenu1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    uikit::PageControl *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    directory::DBGrid *DBGrid1 = nullptr;
    directory::DBGrid *DBGrid2 = nullptr;
    directory::DBText *DBText1 = nullptr;
    uikit::StatusBar *StatusBar1 = nullptr;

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

    // Row counts of the two whole views.
    std::int32_t PrivateCount = 0;
    std::int32_t EnterpriseCount = 0;

    // The menu bar: N1 "Файл" (N12 "Выход"), the command N3 "Поиск" (Ctrl+A), N4 "Помощь"
    // (N5 "Справка", N6 "О программе ...").
    QAction *N1 = nullptr, *N12 = nullptr, *N3 = nullptr, *N4 = nullptr, *N5 = nullptr,
            *N6 = nullptr;
    // PopupMenu1, over DBGrid1: N14 "Поиск", N15 "Сортировка" (N17, N18, N19, N20), N16, N13.
    QMenu *PopupMenu1 = nullptr;
    QAction *N14 = nullptr, *N15 = nullptr, *N17 = nullptr, *N18 = nullptr, *N19 = nullptr,
            *N20 = nullptr, *N16 = nullptr, *N13 = nullptr;
    // PopupMenu2, over DBGrid2: N7 "Поиск", N8 "Сортировка" (N11, N21, N22, N23), N9, N10.
    QMenu *PopupMenu2 = nullptr;
    QAction *N7 = nullptr, *N8 = nullptr, *N11 = nullptr, *N21 = nullptr, *N22 = nullptr,
            *N23 = nullptr, *N9 = nullptr, *N10 = nullptr;
    // The toolbar's buttons, left to right; ToolButton3 is never visible. The separators
    // (ToolButton2, 4, 12, 6, 10, 8) are empty gaps.
    QToolButton *ToolButton1 = nullptr, *ToolButton3 = nullptr, *ToolButton13 = nullptr,
                *ToolButton11 = nullptr, *ToolButton5 = nullptr, *ToolButton7 = nullptr,
                *ToolButton9 = nullptr;
    QWidget *ToolButton2 = nullptr, *ToolButton4 = nullptr, *ToolButton12 = nullptr,
            *ToolButton6 = nullptr, *ToolButton10 = nullptr, *ToolButton8 = nullptr;

    void setUpGrids();
    void setUpColours();
    void setUpKeys();
    bool isMaximizedOrFull() const;
    void setUpStatusBar();
    void setUpAnchors();
    void closeByAltF4();
    void keepNormalSize();
    void createMenus();
    void createToolButtons();
    void popUpMenu1(const QPoint &position);
    void popUpMenu2(const QPoint &position);
    void endProgram();
    void showAbout();
    void showSearch();
    // Reopens the view of sortOrder with its text in that order; on an error the view keeps
    // what it showed.
    void sort(const directory::SortOrder &sortOrder);
    // Runs command (Print or Preview) on the report of the page in front.
    void runReportInFront(void (reports::QuickRep::*command)());

    Collaborators with_;

    TickSource ticks_;
    uikit::Anchors *anchors_ = nullptr;
    QSize normalSize_;
    QTimer *normalSizeTimer_ = nullptr; // puts the normal size back after a drag
};

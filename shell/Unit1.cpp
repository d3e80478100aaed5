// Unit1: the main window TForm1.
#include "Unit1.h"

#include "ui_Unit1.h"

#include "Unit2.h"
#include "directory/dbgrid.h"
#include "directory/dbtext.h"
#include "directory/query.h"
#include "directory/views.h"
#include "reports/quickrep.h"
#include "resources/pictures.h"
#include "search/Unit4.h"
#include "ui/anchors.h"
#include "ui/centre.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/pagecontrol.h"
#include "ui/statusbar.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Client area of the window at 96 dots per inch, as the layout gives it.
constexpr QSize kClientSize(792, 417);

const QString kCountPrefix = QStringLiteral("Количество записей - ");

QString countText(std::int32_t count)
{
    return kCountPrefix + QString::number(count);
}

// The count as the label shows it; anything but a whole number in 32 bits is an error.
std::int32_t toCount(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        throw uikit::Error(QStringLiteral("«%1» не является целым числом").arg(text));
    }
    return value;
}

} // namespace

std::uint32_t systemTicks()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::uint32_t>(ms); // keeps the low 32 bits, as a 32-bit counter would
}

std::uint32_t startUpPause(const TickSource &ticks)
{
    // "tick / 20 >= start / 20 + 3" waits until start % 20 + elapsed reaches 60. Comparing the
    // quotients themselves would wait for some 49 days when the counter wraps during the pause.
    const std::uint32_t start = ticks();
    const std::uint32_t wait = 60 - start % 20;
    std::uint32_t elapsed = 0;
    while ((elapsed = ticks() - start) < wait) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return elapsed;
}

TForm1::TForm1(engine::Database &database, TickSource ticks, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), ticks_(std::move(ticks))
{
    resources::registerPictures();

    // Components of the layout, created and linked to one another.
    ui->setupUi(this);
    MainMenu1 = ui->MainMenu1;
    ToolBar1 = ui->ToolBar1;
    GroupBox1 = ui->GroupBox1;
    PageControl1 = ui->PageControl1;
    TabSheet1 = ui->TabSheet1;
    TabSheet2 = ui->TabSheet2;
    DBGrid1 = ui->DBGrid1;
    DBGrid2 = ui->DBGrid2;
    DBText1 = ui->DBText1;
    StatusBar1 = ui->StatusBar1;

    Query1 = new directory::Query(database, this);
    Query1->setObjectName(QStringLiteral("Query1"));
    Query2 = new directory::Query(database, this);
    Query2->setObjectName(QStringLiteral("Query2"));
    Query3 = new directory::Query(database, this);
    Query3->setObjectName(QStringLiteral("Query3"));

    for (const char *picture :
         {"search", "new", "printer", "preview", "exit", "about", "help", "smile", "gear"}) {
        ImageList1.append(QIcon(QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(picture))));
    }
    PageControl1->setTabIcon(0, ImageList1[7]);
    PageControl1->setTabIcon(1, ImageList1[8]);

    // The toolbar's buttons and the menus come before the window's size is fixed.
    ToolBar1->setFixedHeight(27);
    createToolButtons();
    createMenus();

    setUpGrids();
    setUpStatusBar();
    DBText1->setField(Query3,
                      QString::fromUtf8(directory::kCountColumn.data(),
                                        static_cast<qsizetype>(directory::kCountColumn.size())));
    DBText1->setVisible(false);

    // Fixed border: the user cannot resize the window by dragging, but it can be maximised, and
    // then the anchored controls stretch with it. The window publishes only its smallest size:
    // a window manager hides the maximise box of a window whose smallest and largest sizes
    // agree, or refuses to maximise it. A drag that makes it larger is undone (resizeEvent).
    // On a screen too small for it (a high scale factor, a small display) the window is made as
    // large as fits, its controls anchored as when maximised.
    ui->ClientArea->setMinimumSize(kClientSize);
    normalSize_ = uikit::fittingSize(*this, sizeHint());
    ui->ClientArea->setMinimumSize(
        (kClientSize - (sizeHint() - normalSize_)).expandedTo(QSize(0, 0)));
    setMinimumSize(normalSize_);
    resize(normalSize_);
    normalSizeTimer_ = new QTimer(this);
    normalSizeTimer_->setSingleShot(true);
    // Long enough for the window manager's note of a maximised state to arrive after the new
    // size it sends first.
    normalSizeTimer_->setInterval(150);
    connect(normalSizeTimer_, &QTimer::timeout, this, &TForm1::keepNormalSize);
    setUpColours();
    setUpAnchors();
    uikit::keepCentred(*this);

    uikit::connect(PageControl1, &uikit::PageControl::userChanged, this,
                   &TForm1::PageControl1Change);
    // Alt+F4 closes the window even where no window manager does it.
    auto *altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    uikit::connect(altF4, &QShortcut::activated, this, &TForm1::closeByAltF4);
    setUpKeys();

    // The views and the count open as the window loads; a failure abandons the window.
    Query1->setLines(directory::kPrivateInitialLines);
    Query1->open();
    Query2->setLines(directory::kEnterpriseInitialLines);
    Query2->open();
    // Each view's rows, shared with what its query shows, stay held while a search result is
    // shown in its place, so that the sort that brings the view back joins nothing.
    Query1->holdRows(directory::kPrivateView);
    Query2->holdRows(directory::kEnterpriseView);
    Query3->setLines(directory::kCountInitialLines);
    Query3->open();

    uikit::guarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::setUpGrids()
{
    using directory::DBGrid;
    using directory::GridColumn;

    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPointSize(8);
    titleFont.setBold(true);

    DBGrid1->setColumns({
        GridColumn{QStringLiteral("NTLF"), QStringLiteral("№ ТЕЛЕФОНА"), 0},
        GridColumn{QStringLiteral("FAM"), QStringLiteral("ФАМИЛИЯ"), 106},
        GridColumn{QStringLiteral("IMIA"), QStringLiteral("ИМЯ"), 86},
        GridColumn{QStringLiteral("OTCH"), QStringLiteral("ОТЧЕСТВО"), 112},
        GridColumn{QStringLiteral("NAME"), QStringLiteral("УЛИЦА"), 136},
        GridColumn{QStringLiteral("DOM"), QStringLiteral("№ ДОМА"), 58},
        GridColumn{QStringLiteral("KV"), QStringLiteral("КВАРТИРА"), 0},
        GridColumn{QStringLiteral("NAME_1"), QStringLiteral("НАСЕЛЕННЫЙ ПУНКТ"), 116},
    });
    DBGrid1->setOptions(DBGrid::MultiSelect);

    DBGrid2->setColumns({
        GridColumn{QStringLiteral("NTLF"), QStringLiteral("№ ТЕЛ."), 43},
        GridColumn{QStringLiteral("NAME"), QStringLiteral("ОТДЕЛ"), 226},
        GridColumn{QStringLiteral("NAME_1"), QStringLiteral("ПРЕДПРИЯТИЕ"), 238},
        GridColumn{QStringLiteral("NAME_2"), QStringLiteral("УЛИЦА"), 132},
        GridColumn{QStringLiteral("DOM"), QStringLiteral("№ ДОМА"), 0},
        GridColumn{QStringLiteral("NAME_3"), QStringLiteral("ПУНКТ"), 68},
    });
    DBGrid2->setOptions(DBGrid::ColumnSizing | DBGrid::ReadOnlyEditor);

    // A screen reader names each grid by its page.
    DBGrid1->setAccessibleName(QStringLiteral("Частные лица"));
    DBGrid2->setAccessibleName(QStringLiteral("Предприятия"));
    for (DBGrid *grid : {DBGrid1, DBGrid2}) {
        grid->setTitleFont(titleFont);
        grid->setFrameShape(QFrame::NoFrame); // no border, flat edges
        QPalette colours = grid->palette();
        colours.setColor(QPalette::Base, colours.color(QPalette::Button));
        grid->setPalette(colours);
    }
    DBGrid1->setQuery(Query1);
    DBGrid2->setQuery(Query2);
}

void TForm1::setUpColours()
{
    // The window's colour is the system's scroll-bar colour. Qt has no such role; Midlight, the
    // light grey between the button face and its shadow, stands in for it (in the light
    // palette it is the grey of a scroll bar's track, and it follows a dark theme). The
    // controls that come with a colour of their own, the toolbar and the status bar, keep the
    // button face.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Midlight));
    ui->ClientArea->setPalette(colours);
    ui->ClientArea->setAutoFillBackground(true);
    for (QWidget *own : {static_cast<QWidget *>(ToolBar1), static_cast<QWidget *>(StatusBar1)}) {
        QPalette face = own->palette();
        face.setColor(QPalette::Window, palette().color(QPalette::Button));
        own->setPalette(face);
        own->setAutoFillBackground(true);
    }
}

void TForm1::setUpKeys()
{
    // The page keys work from anywhere in the window, the grids included, which would take
    // Ctrl+Tab and Ctrl+PgDn for themselves; a page changed by them is the user's change.
    const struct {
        QKeyCombination key;
        int step;
    } pageKeys[] = {
        {Qt::CTRL | Qt::Key_Tab, 1},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
        {Qt::CTRL | Qt::Key_PageDown, 1},
        {Qt::CTRL | Qt::Key_PageUp, -1},
    };
    for (const auto &pageKey : pageKeys) {
        auto *shortcut = new QShortcut(QKeySequence(pageKey.key), this);
        const int step = pageKey.step;
        connect(shortcut, &QShortcut::activated, this,
                [this, step] { uikit::guarded([this, step] { PageControl1->stepByUser(step); }); });
    }
    // F1 asks for help as the help command does.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    uikit::connect(f1, &QShortcut::activated, this, &TForm1::N5Click);
}

void TForm1::setUpStatusBar()
{
    StatusBar1->setFixedHeight(18);
    StatusBar1->addPanel(QStringLiteral("Поиск Ctrl+A"), 260, Qt::AlignHCenter);
    StatusBar1->addPanel(QStringLiteral("Количество записей -"), 260, Qt::AlignHCenter);
    StatusBar1->addPanel(QStringLiteral("Выход Alt+F4"), 400, Qt::AlignHCenter);
}

void TForm1::setUpAnchors()
{
    using uikit::Anchors;
    anchors_ = new Anchors(ui->ClientArea, kClientSize);
    anchors_->add(ToolBar1, Anchors::Left | Anchors::Top | Anchors::Right);
    anchors_->add(GroupBox1, Anchors::AllSides);
    anchors_->add(PageControl1, Anchors::AllSides);
    anchors_->add(DBGrid1, Anchors::AllSides);
    anchors_->add(DBGrid2, Anchors::AllSides);
    anchors_->add(StatusBar1, Anchors::Left | Anchors::Right | Anchors::Bottom);
}

void TForm1::FormCreate()
{
    startUpPause(ticks_);

    Query3->setText(directory::kPrivateCount);
    Query3->open();
    PrivateCount = toCount(DBText1->text());

    Query3->setText(directory::kEnterpriseCount);
    Query3->open();
    EnterpriseCount = toCount(DBText1->text());

    StatusBar1->setPanelText(1, countText(PrivateCount));
}

void TForm1::showPage(int page)
{
    PageControl1->setCurrentIndex(page);
}

void TForm1::PageControl1Change()
{
    if (PageControl1->currentIndex() == 0) {
        StatusBar1->setPanelText(1, countText(PrivateCount));
    }
    if (PageControl1->currentIndex() == 1) {
        StatusBar1->setPanelText(1, countText(EnterpriseCount));
    }
}

void TForm1::closeByAltF4()
{
    close();
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Smaller than normal only maximised on a small screen.
        setMinimumSize(isMaximizedOrFull() ? QSize(0, 0) : normalSize_);
        normalSizeTimer_->start();
    }
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!isMaximizedOrFull() && size() != normalSize_) {
        normalSizeTimer_->start();
    }
}

bool TForm1::isMaximizedOrFull() const
{
    return windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

void TForm1::keepNormalSize()
{
    if (!isMaximizedOrFull() && size() != normalSize_) {
        resize(normalSize_);
    }
}

void TForm1::createToolButtons()
{
    // Buttons of 23 x 22 pixels, 2 pixels below the toolbar's top, raised (not flat), picture
    // only; a separator is an empty gap. Placed by hand: a layout would add its own spacing.
    int left = 0;
    auto button = [this, &left](const char *name, int picture, const char *hint) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(left, 2, 23, 22);
        b->setIcon(ImageList1[picture]);
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        if (hint) {
            b->setToolTip(QString::fromUtf8(hint));
            b->setAccessibleName(QString::fromUtf8(hint)); // a screen reader reads the hint
        }
        left += 23;
        return b;
    };
    auto gap = [this, &left](const char *name, int width) {
        auto *g = new QWidget(ToolBar1);
        g->setObjectName(QLatin1String(name));
        g->setGeometry(left, 2, width, 22);
        left += width;
        return g;
    };
    ToolButton1 = button("ToolButton1", 0, "Поиск в базе данных");
    ToolButton2 = gap("ToolButton2", 5);
    // ToolButton3 stands here, never visible and taking no room.
    const int hereLeft = left;
    ToolButton3 = button("ToolButton3", 1, nullptr);
    ToolButton3->setVisible(false);
    left = hereLeft;
    ToolButton4 = gap("ToolButton4", 5);
    ToolButton13 = button("ToolButton13", 2, "Печать данных");
    ToolButton12 = gap("ToolButton12", 5);
    ToolButton11 = button("ToolButton11", 3, "Просмотр перед распечаткой");
    ToolButton6 = gap("ToolButton6", 5);
    ToolButton5 = button("ToolButton5", 4, "Выход из программы");
    ToolButton10 = gap("ToolButton10", 130);
    ToolButton7 = button("ToolButton7", 5, "О программе");
    ToolButton8 = gap("ToolButton8", 5);
    ToolButton9 = button("ToolButton9", 6, "Справка");

    using uikit::connect;
    connect(ToolButton1, &QToolButton::clicked, this, &TForm1::ToolButton1Click);
    connect(ToolButton13, &QToolButton::clicked, this, &TForm1::ToolButton13Click);
    connect(ToolButton11, &QToolButton::clicked, this, &TForm1::ToolButton11Click);
    connect(ToolButton5, &QToolButton::clicked, this, &TForm1::ToolButton5Click);
    connect(ToolButton7, &QToolButton::clicked, this, &TForm1::ToolButton7Click);
    connect(ToolButton9, &QToolButton::clicked, this, &TForm1::ToolButton9Click);
}

void TForm1::createMenus()
{
    // No caption carries an access-key marker, so no letter is underlined.
    auto item = [this](QWidget *menu, const char *name, const char *caption) {
        auto *action = new QAction(QString::fromUtf8(caption), this);
        action->setObjectName(QLatin1String(name));
        menu->addAction(action);
        return action;
    };
    auto submenu = [this](QWidget *menu, QAction **action, const char *name, const char *caption) {
        auto *sub = new QMenu(QString::fromUtf8(caption), this);
        sub->setObjectName(QStringLiteral("%1Menu").arg(QLatin1String(name)));
        *action = sub->menuAction();
        (*action)->setObjectName(QLatin1String(name));
        menu->addAction(*action);
        return sub;
    };

    QMenu *file = submenu(MainMenu1, &N1, "N1", "Файл");
    N12 = item(file, "N12", "Выход");
    N3 = item(MainMenu1, "N3", "Поиск");
    N3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    N3->setShortcutContext(Qt::WindowShortcut);
    QMenu *help = submenu(MainMenu1, &N4, "N4", "Помощь");
    N5 = item(help, "N5", "Справка");
    N6 = item(help, "N6", "О программе ...");

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N14 = item(PopupMenu1, "N14", "Поиск");
    QMenu *sort1 = submenu(PopupMenu1, &N15, "N15", "Сортировка");
    N17 = item(sort1, "N17", "по телефону");
    N18 = item(sort1, "N18", "по фамилии");
    N19 = item(sort1, "N19", "по улице");
    N20 = item(sort1, "N20", "по населенному пункту ");
    N16 = item(PopupMenu1, "N16", "О программе ...");
    N13 = item(PopupMenu1, "N13", "Выход");

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N7 = item(PopupMenu2, "N7", "Поиск");
    QMenu *sort2 = submenu(PopupMenu2, &N8, "N8", "Сортировка");
    N11 = item(sort2, "N11", "по телефону");
    N21 = item(sort2, "N21", "по отделу");
    N22 = item(sort2, "N22", "по предприятию");
    N23 = item(sort2, "N23", "по улице");
    N9 = item(PopupMenu2, "N9", "О программе ...");
    N10 = item(PopupMenu2, "N10", "Выход");

    using uikit::connect;
    connect(N12, &QAction::triggered, this, &TForm1::N12Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(N6, &QAction::triggered, this, &TForm1::N6Click);
    connect(N14, &QAction::triggered, this, &TForm1::N14Click);
    connect(N17, &QAction::triggered, this, &TForm1::N17Click);
    connect(N18, &QAction::triggered, this, &TForm1::N18Click);
    connect(N19, &QAction::triggered, this, &TForm1::N19Click);
    connect(N20, &QAction::triggered, this, &TForm1::N20Click);
    connect(N13, &QAction::triggered, this, &TForm1::N13Click);
    connect(N7, &QAction::triggered, this, &TForm1::N7Click);
    connect(N11, &QAction::triggered, this, &TForm1::N11Click);
    connect(N21, &QAction::triggered, this, &TForm1::N21Click);
    connect(N22, &QAction::triggered, this, &TForm1::N22Click);
    connect(N23, &QAction::triggered, this, &TForm1::N23Click);
    // The three items without handlers of their own do what their namesakes do: an item
    // that does nothing would surprise the user.
    connect(N16, &QAction::triggered, this, &TForm1::N6Click);
    connect(N9, &QAction::triggered, this, &TForm1::N6Click);
    connect(N10, &QAction::triggered, this, &TForm1::N13Click);

    // Each context menu opens over its own grid only (right button or the menu key).
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, &TForm1::popUpMenu1);
    connect(DBGrid2, &QWidget::customContextMenuRequested, this, &TForm1::popUpMenu2);
}

void TForm1::popUpMenu1(const QPoint &position)
{
    // A grid reports the position in its viewport's coordinates.
    PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(position));
}

void TForm1::popUpMenu2(const QPoint &position)
{
    PopupMenu2->popup(DBGrid2->viewport()->mapToGlobal(position));
}

void TForm1::endProgram()
{
    // The message loop ends after the current message; the program then exits with 0.
    QCoreApplication::quit();
}

void TForm1::N12Click()
{
    endProgram();
}
void TForm1::N13Click()
{
    endProgram();
}
void TForm1::ToolButton5Click()
{
    endProgram();
}

void TForm1::showAbout()
{
    if (with_.about) {
        with_.about->ShowInFront();
    }
}

void TForm1::N6Click()
{
    showAbout();
}
void TForm1::ToolButton7Click()
{
    showAbout();
}

void TForm1::showSearch()
{
    if (with_.search) {
        with_.search->exec();
    }
}

void TForm1::N3Click()
{
    showSearch();
}
void TForm1::N14Click()
{
    showSearch();
}
void TForm1::N7Click()
{
    showSearch();
}

void TForm1::ToolButton1Click()
{
    if (!with_.search) {
        return;
    }
    TForm4 &search = *with_.search;
    // The order matters: each setting that changes a box runs its click response.
    if (PageControl1->currentIndex() == 0) {
        search.chooseBases(true, false);
    }
    if (PageControl1->currentIndex() == 1) {
        search.chooseBases(false, true);
    }
    search.exec();
}

void TForm1::sort(const directory::SortOrder &sortOrder)
{
    directory::Query *view = sortOrder.view == directory::View::Private ? Query1 : Query2;
    // The sort orders the rows of the view that are shown rather than joining the tables
    // again; a sort that fails leaves the list as it was.
    view->openSorted(directory::viewText(sortOrder.view), sortOrder.clause);
}

void TForm1::N17Click()
{
    sort(directory::kSortPrivateByPhone);
}
void TForm1::N18Click()
{
    sort(directory::kSortPrivateBySurname);
}
void TForm1::N19Click()
{
    sort(directory::kSortPrivateByStreet);
}
void TForm1::N20Click()
{
    sort(directory::kSortPrivateByLocality);
}
void TForm1::N11Click()
{
    sort(directory::kSortEnterpriseByPhone);
}
void TForm1::N21Click()
{
    sort(directory::kSortEnterpriseByDepartment);
}
void TForm1::N22Click()
{
    sort(directory::kSortEnterpriseByEnterprise);
}
void TForm1::N23Click()
{
    sort(directory::kSortEnterpriseByStreet);
}

void TForm1::runReportInFront(void (reports::QuickRep::*command)())
{
    // The page is read again after each report: it may have changed meanwhile (Preview
    // returns only when its window closes).
    for (qsizetype page = 0; page < with_.reports.size(); ++page) {
        if (PageControl1->currentIndex() == page && with_.reports[page]) {
            (with_.reports[page]->*command)();
        }
    }
}

void TForm1::ToolButton13Click()
{
    runReportInFront(&reports::QuickRep::Print);
}

void TForm1::ToolButton11Click()
{
    runReportInFront(&reports::QuickRep::Preview);
}

void TForm1::N5Click()
{
    // The name goes to the help layer unchanged; it decides where such a name lies.
    uikit::setHelpFile(QStringLiteral("\\Help\\Help.hlp"));
    uikit::helpContext(10);
}

void TForm1::ToolButton9Click()
{
    N5Click();
}

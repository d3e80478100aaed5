// Unit1: the main window TForm1.
#include "Unit1.h"

#include "directory/dbgrid.h"
#include "directory/dbtext.h"
#include "directory/query.h"
#include "directory/views.h"
#include "ui/anchors.h"
#include "ui/guard.h"
#include "ui/pagecontrol.h"
#include "ui/statusbar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

#include <chrono>
#include <stdexcept>
#include <thread>

static void initResources()
{
    Q_INIT_RESOURCE(resources); // the pictures live in a static library
}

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
        throw std::runtime_error(
            QStringLiteral("«%1» не является целым числом").arg(text).toStdString());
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

TForm1::TForm1(TickSource ticks, QWidget *parent) : QMainWindow(parent), ticks_(std::move(ticks))
{
    initResources();

    // Components of the layout, created and linked to one another.
    ui.setupUi(this);
    MainMenu1 = ui.MainMenu1;
    ToolBar1 = ui.ToolBar1;
    GroupBox1 = ui.GroupBox1;
    PageControl1 = ui.PageControl1;
    TabSheet1 = ui.TabSheet1;
    TabSheet2 = ui.TabSheet2;
    DBGrid1 = ui.DBGrid1;
    DBGrid2 = ui.DBGrid2;
    DBText1 = ui.DBText1;
    StatusBar1 = ui.StatusBar1;

    Query1 = new directory::Query(this);
    Query1->setObjectName(QStringLiteral("Query1"));
    Query2 = new directory::Query(this);
    Query2->setObjectName(QStringLiteral("Query2"));
    Query3 = new directory::Query(this);
    Query3->setObjectName(QStringLiteral("Query3"));

    for (const char *picture :
         {"search", "new", "printer", "preview", "exit", "about", "help", "smile", "gear"}) {
        ImageList1.append(QIcon(QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(picture))));
    }
    PageControl1->setTabIcon(0, ImageList1[7]);
    PageControl1->setTabIcon(1, ImageList1[8]);

    // The toolbar's buttons and the menus are added here, before the window's size is fixed.
    ToolBar1->setFixedHeight(27);

    setUpGrids();
    setUpStatusBar();
    DBText1->setField(Query3,
                      QString::fromUtf8(directory::kCountColumn.data(),
                                        static_cast<qsizetype>(directory::kCountColumn.size())));
    DBText1->setVisible(false);

    // Fixed border: the user cannot resize the window by dragging, but it can be maximised, and
    // then the anchored controls stretch with it.
    ui.ClientArea->setMinimumSize(kClientSize);
    normalSize_ = sizeHint();
    setFixedSize(normalSize_);
    setUpAnchors();
    if (const QScreen *desktop = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), normalSize_);
        frame.moveCenter(desktop->geometry().center());
        move(frame.topLeft());
    }

    ::ui::connect(PageControl1, &::ui::PageControl::userChanged, this, &TForm1::PageControl1Change);
    // Alt+F4 closes the window even where no window manager does it.
    auto *altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    ::ui::connect(altF4, &QShortcut::activated, this, &TForm1::closeByAltF4);

    // The views and the count open as the window loads; a failure abandons the window.
    Query1->setLines(directory::kPrivateInitialLines);
    Query1->open();
    Query2->setLines(directory::kEnterpriseInitialLines);
    Query2->open();
    Query3->setLines(directory::kCountInitialLines);
    Query3->open();

    ::ui::guarded([this] { FormCreate(); });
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

void TForm1::setUpStatusBar()
{
    StatusBar1->setFixedHeight(18);
    StatusBar1->addPanel(QStringLiteral("Поиск Ctrl+A"), 260, Qt::AlignHCenter);
    StatusBar1->addPanel(QStringLiteral("Количество записей -"), 260, Qt::AlignHCenter);
    StatusBar1->addPanel(QStringLiteral("Выход Alt+F4"), 400, Qt::AlignHCenter);
}

void TForm1::setUpAnchors()
{
    using ::ui::Anchors;
    anchors_ = new Anchors(ui.ClientArea, kClientSize);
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
        keepNormalSize();
    }
}

void TForm1::keepNormalSize()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(normalSize_);
    }
}

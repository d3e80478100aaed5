// The main window's commands over a small town: the menus, context menus and toolbar as
// tabled, the sorts (a sort after a search shows the whole view), the search openers with the
// toolbar's presets and the click responses they run, the page a search brings to the front,
// help with and without its file, the About box and the exit commands.
#include "controls.h"
#include "errorboxes.h"
#include "fixtures.h"

#include "Project1.h"
#include "directory/dbgrid.h"
#include "directory/query.h"
#include "directory/views.h"
#include "search/clickedit.h"
#include "ui/help.h"
#include "ui/pagecontrol.h"
#include "ui/statusbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

using fixtures::column;

// Time moves by one tick per read, not by the clock: the calls give 0, 1, 2 and so on, so code
// waiting for a tick difference is done after that many reads. Copies of the returned callable
// share one counter through the shared_ptr, which also keeps it alive after this function returns.
TickSource fastTicks()
{
    auto now = std::make_shared<std::uint32_t>(0);
    return [now] { return (*now)++; };
}

// A separator is turned into "-", so one that slips into a menu shows up as an extra entry and
// fails the comparison with the tabled captions.
QStringList captions(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Runs `inside` once the search dialog shows, then closes it with "Отмена".
void whileSearchOpen(TForm4 &dialog, std::function<void()> inside = {})
{
    // Has to be called before the command that opens the dialog. That command returns only once
    // the dialog is closed, so the zero timer fires inside the dialog's own event loop. For the
    // same reason `inside` may capture the caller's locals by reference. With the dialog as
    // context object, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, inside] {
        QTRY_VERIFY(dialog.isVisible());
        if (inside) {
            inside();
        }
        // `inside` may have closed the dialog itself, and then there is nothing left to cancel.
        if (dialog.isVisible()) {
            findControl<QAbstractButton>(dialog, "SpeedButton1")->click();
        }
    });
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and again around each row of a _data
// table. Every case therefore starts with a new town on disk and new windows, and may delete
// tables, retype fields or drop the windows without touching the next one.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menusAsTabled();
    void toolbarAsTabled_data();
    void toolbarAsTabled();
    void contextMenuOverItsOwnGrid();
    void sortAfterSearchShowsWholeView();
    void toolbarPresetsAndClickResponses_data();
    void toolbarPresetsAndClickResponses();
    void menuOpensDialogAsLeft();
    void searchBringsPageWithoutPageChange();
    void helpShowsTopicOrSaysFileIsMissing();
    void aboutBoxShownOnce();
    void exitCommandsEndRunWithZero_data();
    void exitCommandsEndRunWithZero();

private:
    // Holds the town's files and serves as the working directory during a test. It has to outlive
    // windows_, which works on those files.
    std::unique_ptr<QTemporaryDir> dir_;
    // Empty during the exit tests, where run() builds its own windows; the reset in cleanup()
    // accepts that.
    std::unique_ptr<shell::Windows> windows_;
    // The working directory from before the test, put back by cleanup().
    QString home_;
};

void TestCommands::init()
{
    // Taken before the first check that can fail, so cleanup() has a directory to return to even
    // when init() stops early.
    home_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    fixtures::writeTown(dir_->path(), fixtures::smallTown());
    // The program finds its data and help relative to the working directory, so the town must be
    // written and the directory entered before the windows are created.
    QDir::setCurrent(dir_->path());
    windows_ = shell::createWindows(fastTicks());
    QVERIFY(windows_);
}

void TestCommands::cleanup()
{
    // The order matters: the windows let go of the tables first, then the process leaves the
    // directory, and only then is it deleted. Some platforms refuse to remove a directory that is
    // current or holds open files.
    windows_.reset();
    QDir::setCurrent(home_);
    dir_.reset();
}

void TestCommands::menusAsTabled()
{
    TForm1 &form = *windows_->Form1;
    QCOMPARE(captions(findControl<QMenuBar>(form, "MainMenu1")->actions()),
             (QStringList{"Файл", "Поиск", "Помощь"}));
    QCOMPARE(captions(findControl<QAction>(form, "N1")->menu()->actions()), QStringList{"Выход"});
    QVERIFY(!findControl<QAction>(form, "N3")->menu()); // a command on the menu bar itself
    QCOMPARE(findControl<QAction>(form, "N3")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    QCOMPARE(captions(findControl<QAction>(form, "N4")->menu()->actions()),
             (QStringList{"Справка", "О программе ..."}));
    QCOMPARE(captions(findControl<QMenu>(form, "PopupMenu1")->actions()),
             (QStringList{"Поиск", "Сортировка", "О программе ...", "Выход"}));
    QCOMPARE(captions(findControl<QAction>(form, "N15")->menu()->actions()),
             (QStringList{"по телефону", "по фамилии", "по улице", "по населенному пункту "}));
    QCOMPARE(captions(findControl<QMenu>(form, "PopupMenu2")->actions()),
             (QStringList{"Поиск", "Сортировка", "О программе ...", "Выход"}));
    QCOMPARE(captions(findControl<QAction>(form, "N8")->menu()->actions()),
             (QStringList{"по телефону", "по отделу", "по предприятию", "по улице"}));
    // Qt reads '&' in an action's text as the mark of a mnemonic letter. The loop takes in the
    // form's actions at any depth, submenus included.
    for (const QAction *action : form.findChildren<QAction *>()) {
        QVERIFY2(!action->text().contains(QLatin1Char('&')), qPrintable(action->text()));
    }
}

// The controls sit edge to edge: each left is the previous left plus width, as 0 + 23 = 23, 23 + 5
// = 28 and 112 + 130 = 242. Changing one width shifts the lefts of all rows after it. Picture 1 is
// absent because it belongs to the hidden ToolButton3, checked in the test itself.
void TestCommands::toolbarAsTabled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("picture"); // -1: a separator
    QTest::addColumn<QString>("hint");
    QTest::newRow("search") << "ToolButton1" << 0 << 23 << 0 << "Поиск в базе данных";
    QTest::newRow("gap") << "ToolButton2" << 23 << 5 << -1 << "";
    QTest::newRow("gap beside it") << "ToolButton4" << 28 << 5 << -1 << "";
    QTest::newRow("print") << "ToolButton13" << 33 << 23 << 2 << "Печать данных";
    QTest::newRow("gap 12") << "ToolButton12" << 56 << 5 << -1 << "";
    QTest::newRow("preview") << "ToolButton11" << 61 << 23 << 3 << "Просмотр перед распечаткой";
    QTest::newRow("gap 6") << "ToolButton6" << 84 << 5 << -1 << "";
    QTest::newRow("exit") << "ToolButton5" << 89 << 23 << 4 << "Выход из программы";
    QTest::newRow("wide gap") << "ToolButton10" << 112 << 130 << -1 << "";
    QTest::newRow("about") << "ToolButton7" << 242 << 23 << 5 << "О программе";
    QTest::newRow("gap 8") << "ToolButton8" << 265 << 5 << -1 << "";
    QTest::newRow("help") << "ToolButton9" << 270 << 23 << 6 << "Справка";
}

void TestCommands::toolbarAsTabled()
{
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(int, width);
    QFETCH(int, picture);
    QFETCH(QString, hint);
    TForm1 &form = *windows_->Form1;
    // Looked up as a plain QWidget, since the separators are not tool buttons and a narrower
    // search would not find them.
    auto *control = findControl<QToolBar>(form, "ToolBar1")->findChild<QWidget *>(name);
    QVERIFY(control);
    // isHidden() asks about the control's own state, so the answer does not depend on whether the
    // window is on screen; isVisible() would.
    QVERIFY(!control->isHidden());
    QCOMPARE(control->geometry(), QRect(left, 2, width, 22));
    auto *button = qobject_cast<QToolButton *>(control);
    // Checks both directions: a row with a picture must be a button, and a row with -1 must not be
    // one.
    QCOMPARE(button != nullptr, picture >= 0);
    if (button) {
        // Equal cache keys mean that both share the same image data, which proves the right
        // picture without comparing pixels.
        QCOMPARE(button->icon().cacheKey(), form.pictures()[picture].cacheKey());
        QVERIFY(!button->autoRaise()); // raised, not flat
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(button->toolTip(), hint);
        // The button shows an icon alone, so the hint is also the name a screen reader can read.
        QCOMPARE(button->accessibleName(), hint);
    }
    QVERIFY(findControl<QToolButton>(form, "ToolButton3")->isHidden());
    QCOMPARE(findControl<QToolButton>(form, "ToolButton3")->icon().cacheKey(),
             form.pictures()[1].cacheKey());
}

void TestCommands::contextMenuOverItsOwnGrid()
{
    TForm1 &form = *windows_->Form1;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The event carries the point twice, in viewport and in screen coordinates, and is sent
    // straight to the viewport, so the real mouse position plays no part.
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, QPoint(40, 40),
        findControl<directory::DBGrid>(form, "DBGrid1")->viewport()->mapToGlobal(QPoint(40, 40)));
    QApplication::sendEvent(findControl<directory::DBGrid>(form, "DBGrid1")->viewport(), &event);
    QTRY_VERIFY(findControl<QMenu>(form, "PopupMenu1")->isVisible());
    QVERIFY(!findControl<QMenu>(form, "PopupMenu2")->isVisible());
    // Closed before the second half, which checks that this menu stays away when the other grid
    // asks for its own.
    findControl<QMenu>(form, "PopupMenu1")->close();

    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(1);
    // The second request comes with the keyboard as its reason, so both ways of asking for a
    // context menu are covered.
    QContextMenuEvent other(
        QContextMenuEvent::Keyboard, QPoint(40, 40),
        findControl<directory::DBGrid>(form, "DBGrid2")->viewport()->mapToGlobal(QPoint(40, 40)));
    QApplication::sendEvent(findControl<directory::DBGrid>(form, "DBGrid2")->viewport(), &other);
    QTRY_VERIFY(findControl<QMenu>(form, "PopupMenu2")->isVisible());
    QVERIFY(!findControl<QMenu>(form, "PopupMenu1")->isVisible());
    findControl<QMenu>(form, "PopupMenu2")->close();
}

void TestCommands::sortAfterSearchShowsWholeView()
{
    TForm1 &form = *windows_->Form1;
    TForm4 &dialog = *windows_->Form4;
    ErrorBoxWatcher boxes;
    const QString status = findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1);

    // Narrow both views (mode 3, street "ЛЕНИНА" holds nobody of the enterprises).
    findControl<QCheckBox>(dialog, "CheckBox2")->setChecked(true);
    // Leaves one row in Query1 and none in Query2, both fewer than the full 3 and 2. A sort that
    // kept the search's condition would show up in the row counts below.
    findControl<search::ClickEdit>(dialog, "Edit9")->setText(QStringLiteral("21345"));
    findControl<QPushButton>(dialog, "Button1")->click();
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "NTLF"), QStringList{"21345"});
    QCOMPARE(column(findControl<directory::Query>(form, "Query2"), "NTLF"), QStringList{});

    // The views' rows, held since start-up while the search is shown, serve the sort.
    const std::uint64_t joins = windows_->database->joinsMade();
    form.N18Click(); // private persons by surname
    // An unchanged count shows that the full view came back from rows already held, without
    // joining the tables again.
    QCOMPARE(windows_->database->joinsMade(), joins);
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "FAM"),
             (QStringList{"Иванов", "Иванов", "Петрова"}));
    // After the reload the grid stands on the first row.
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->currentIndex().row(), 0);
    QCOMPARE(column(findControl<directory::Query>(form, "Query2"), "NTLF"),
             QStringList{}); // the other view keeps its result
    form.N18Click();         // the same order twice reloads the same rows
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "FAM"),
             (QStringList{"Иванов", "Иванов", "Петрова"}));

    // Every sort sets its view's full text in its order.
    const std::pair<void (TForm1::*)(), const char *> sorts[] = {
        {&TForm1::N17Click, "ORDER BY T.NTLF"}, {&TForm1::N18Click, "ORDER BY F.FAM"},
        {&TForm1::N19Click, "ORDER BY U.NAME"}, {&TForm1::N20Click, "ORDER BY P.NAME"},
        {&TForm1::N11Click, "ORDER BY M.NTLF"}, {&TForm1::N21Click, "ORDER BY M.NAME"},
        {&TForm1::N22Click, "ORDER BY F.NAME"}, {&TForm1::N23Click, "ORDER BY U.NAME"},
    };
    for (std::size_t i = 0; i < std::size(sorts); ++i) {
        (form.*sorts[i].first)();
        // Handlers and sort orders are paired by position alone: sorts[i] must name the handler of
        // kSortOrders[i]. Reordering one list means reordering the other.
        const directory::SortOrder &order = directory::kSortOrders[i];
        directory::Query *view = order.view == directory::View::Private
                                     ? findControl<directory::Query>(form, "Query1")
                                     : findControl<directory::Query>(form, "Query2");
        // The lines are joined with nothing between them, so the single space before ORDER BY has
        // to come from the query's own lines.
        QCOMPARE(view->lines().join(QString()),
                 QString::fromUtf8(directory::viewText(order.view).data()) + QLatin1Char(' ') +
                     QLatin1String(sorts[i].second));
        QVERIFY(view->isOpen());
        // 3 persons or 2 enterprises is the whole town; after the search the counts were 1 and 0.
        QCOMPARE(view->rowCount(), order.view == directory::View::Private ? 3 : 2);
    }
    QCOMPARE(column(findControl<directory::Query>(form, "Query2"), "NAME_1"),
             (QStringList{"Почта", "Хлебозавод"}));
    // Neither the search nor the sorts touch the count shown in the status bar.
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1), status);
    QCOMPARE(boxes.seen().size(), 0);

    // A sort whose table has gone: the error box, the view keeps its text and the rows it
    // showed (in the grid too), the program goes on.
    auto *enterprises = findControl<directory::Query>(form, "Query2");
    const QStringList shownText = enterprises->lines();
    // The sorts above were served from held rows, yet the next one must fail once this table is
    // gone: the held rows do not hide a lost file.
    QVERIFY(QFile::remove(dir_->path() + QStringLiteral("/Data/MESTO.dbf")));
    findControl<QAction>(form, "N21")->trigger();
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY(enterprises->isOpen());
    QCOMPARE(enterprises->lines(), shownText);
    QCOMPARE(column(enterprises, "NAME_1"), (QStringList{"Почта", "Хлебозавод"}));
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid2")->model()->rowCount(), 2);
    QVERIFY(findControl<directory::Query>(form, "Query1")->isOpen());
}

// A response such as "CheckBox1:00" names the box that toggled, then gives the states of CheckBox1
// and CheckBox2 at that moment. In these rows the title turns to "Частные лица" where a response
// ends in 10, and otherwise keeps its capitals.
void TestCommands::toolbarPresetsAndClickResponses_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("persons"); // the dialog's base before the command
    QTest::addColumn<bool>("enterprises");
    QTest::addColumn<QStringList>("responses"); // box: states after it, in order
    QTest::addColumn<QString>("caption");
    // Starts at 10. Page 1 wants 01, so CheckBox1 is cleared first (00) and CheckBox2 set after it
    // (01); the reverse order would pass through 11 and record different states.
    QTest::newRow("page 1 from the initial state")
        << 1 << true << false << QStringList{"CheckBox1:00", "CheckBox2:01"} << "ЧАСТНЫЕ ЛИЦА";
    // Page 0 wants 10, which is already set. Setting a box to the state it has emits no toggled
    // signal, so no response runs and the title keeps its capitals.
    QTest::newRow("page 0 from the initial state: no response at all")
        << 0 << true << false << QStringList{} << "ЧАСТНЫЕ ЛИЦА";
    // Starts at 11; clearing CheckBox2 is enough to reach 10.
    QTest::newRow("page 0 from mixed")
        << 0 << true << true << QStringList{"CheckBox2:10"} << "Частные лица";
    // Starts at 01, already what page 1 wants, so nothing toggles.
    QTest::newRow("page 1 from enterprises alone")
        << 1 << false << true << QStringList{} << "ЧАСТНЫЕ ЛИЦА";
    // Starts at 00; setting CheckBox1 is enough to reach 10.
    QTest::newRow("page 0 from none")
        << 0 << false << false << QStringList{"CheckBox1:10"} << "Частные лица";
}

void TestCommands::toolbarPresetsAndClickResponses()
{
    QFETCH(int, page);
    QFETCH(bool, persons);
    QFETCH(bool, enterprises);
    QFETCH(QStringList, responses);
    QFETCH(QString, caption);
    TForm1 &form = *windows_->Form1;
    TForm4 &dialog = *windows_->Form4;
    // The starting base, set without a click response (blocked signals).
    for (auto [box, state] : {std::pair{findControl<QCheckBox>(dialog, "CheckBox1"), persons},
                              {findControl<QCheckBox>(dialog, "CheckBox2"), enterprises}}) {
        // The blocker lasts for one pass of the loop, so the box emits again before the command
        // runs. Because no response runs here, the dialog's group boxes and title do not follow
        // the new state.
        const QSignalBlocker blocker(box);
        box->setChecked(state);
    }
    // The toolbar command chooses its preset by the page in front, so the page is set before the
    // click.
    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(page);

    QStringList seen;
    for (QCheckBox *box : {findControl<QCheckBox>(dialog, "CheckBox1"),
                           findControl<QCheckBox>(dialog, "CheckBox2")}) {
        // Connected after the starting state is set, so what is recorded comes from the command
        // alone. Both states are read while the signal is being handled, which captures the steps
        // in between and not just the result.
        connect(box, &QCheckBox::toggled, &dialog, [&seen, &dialog, box] {
            seen.append(QStringLiteral("%1:%2%3")
                            .arg(box->objectName())
                            .arg(int(findControl<QCheckBox>(dialog, "CheckBox1")->isChecked()))
                            .arg(int(findControl<QCheckBox>(dialog, "CheckBox2")->isChecked())));
        });
    }
    bool shownInMode = false;
    whileSearchOpen(dialog, [&] {
        shownInMode = page == 0 ? !findControl<QGroupBox>(dialog, "GroupBox3")->isHidden() &&
                                      findControl<QGroupBox>(dialog, "GroupBox4")->isHidden()
                                : findControl<QGroupBox>(dialog, "GroupBox3")->isHidden() &&
                                      !findControl<QGroupBox>(dialog, "GroupBox4")->isHidden();
    });
    // Returns after the scheduled call has closed the dialog, so `seen` and `shownInMode` are
    // final from here on.
    findControl<QToolButton>(form, "ToolButton1")->click();
    QCOMPARE(seen, responses);
    QCOMPARE(findControl<QGroupBox>(dialog, "GroupBox3")->title(), caption);
    QVERIFY(!dialog.isVisible());
    // Leaves out one row, page 1 from enterprises alone. Its start was set with signals blocked
    // and the command toggles nothing, so no response has switched the group boxes to that mode.
    // Page 0 without responses is still checked, as it begins in the dialog's initial state.
    if (!responses.isEmpty() || page == 0) {
        QVERIFY(shownInMode);
    }
}

void TestCommands::menuOpensDialogAsLeft()
{
    TForm1 &form = *windows_->Form1;
    TForm4 &dialog = *windows_->Form4;
    // The first opening leaves both boxes set and a text typed, then cancels; the later openings
    // must find all three as they were.
    whileSearchOpen(dialog, [&] {
        findControl<QCheckBox>(dialog, "CheckBox2")->setChecked(true); // mixed, then "Отмена"
        findControl<search::ClickEdit>(dialog, "Edit5")->setText(QStringLiteral("typed"));
    });
    findControl<QAction>(form, "N3")->trigger();
    // With page 1 in front, the toolbar's preset would clear CheckBox1. If one of these menu
    // commands applied it too, the mixed state would be lost and the check would fail.
    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(1);
    for (QAction *opener : {findControl<QAction>(form, "N3"), findControl<QAction>(form, "N14"),
                            findControl<QAction>(form, "N7")}) {
        // Starts false for each opener, so a command that never opens the dialog fails as well.
        bool mixed = false;
        whileSearchOpen(dialog, [&] {
            mixed =
                findControl<QCheckBox>(dialog, "CheckBox1")->isChecked() &&
                findControl<QCheckBox>(dialog, "CheckBox2")->isChecked() &&
                findControl<search::ClickEdit>(dialog, "Edit5")->text() == QLatin1String("typed");
        });
        opener->trigger();
        QVERIFY2(mixed, qPrintable(opener->objectName()));
    }
}

void TestCommands::searchBringsPageWithoutPageChange()
{
    TForm1 &form = *windows_->Form1;
    TForm4 &dialog = *windows_->Form4;
    form.show();
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 0);
    // Taken before the search, to be compared once the page has changed.
    const QString status = findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1);
    whileSearchOpen(dialog, [&] {
        // Clearing CheckBox1 before setting CheckBox2 goes through 00 to 01, the same steps as the
        // toolbar's preset for page 1.
        findControl<QCheckBox>(dialog, "CheckBox1")->setChecked(false);
        findControl<QCheckBox>(dialog, "CheckBox2")->setChecked(true);
        findControl<search::ClickEdit>(dialog, "Edit1")->setText(QStringLiteral("20101"));
        findControl<QPushButton>(dialog, "Button1")->click();
    });
    findControl<QAction>(form, "N3")->trigger();
    // The search covered enterprises alone, so their page comes to the front although the command
    // was given on page 0.
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             status); // still the private-persons count
    QCOMPARE(column(findControl<directory::Query>(form, "Query2"), "NTLF"), QStringList{"20101"});
    QCOMPARE(findControl<directory::Query>(form, "Query1")->rowCount(),
             3); // page 0 keeps its own list
}

void TestCommands::helpShowsTopicOrSaysFileIsMissing()
{
    TForm1 &form = *windows_->Form1;
    ErrorBoxWatcher boxes;
    // The new directory holds no help file yet. The viewer opens all the same and carries the
    // message itself; the last check shows that no error box appeared.
    findControl<QToolButton>(form, "ToolButton9")->click();
    QCOMPARE(uikit::helpFile(), QStringLiteral("\\Help\\Help.hlp"));
    QVERIFY(uikit::helpViewer()->isVisible());
    QVERIFY2(uikit::helpBrowser()->toPlainText().contains(QStringLiteral("не найден")),
             qPrintable(uikit::helpBrowser()->toPlainText()));
    uikit::helpViewer()->close();
    form.N17Click(); // the main window goes on working
    QVERIFY(findControl<directory::Query>(form, "Query1")->isOpen());

    // The file under the working directory, its folder and name in another case.
    QDir(dir_->path()).mkpath(QStringLiteral("help"));
    // The name "\Help\Help.hlp" must lead to help/HELP.HLP, so the lookup has to cope with
    // backslashes and with a difference in case, even where file names are case-sensitive.
    // HELP_SOURCE must be a string literal, since it is joined to "/Help.hlp" at compile time.
    QVERIFY(QFile::copy(QStringLiteral(HELP_SOURCE "/Help.hlp"),
                        dir_->path() + QStringLiteral("/help/HELP.HLP")));
    // Opening help again must look for the file afresh; text kept from the first attempt would
    // fail the checks below.
    findControl<QAction>(form, "N5")->trigger();
    QVERIFY(uikit::helpViewer()->isVisible());
    const QString text = uikit::helpBrowser()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Сортировка")) && text.contains(QStringLiteral("Ctrl+A")),
             qPrintable(text));
    uikit::helpViewer()->close();
    QCOMPARE(boxes.seen().size(), 0);
}

void TestCommands::aboutBoxShownOnce()
{
    TForm1 &form = *windows_->Form1;
    form.show();
    findControl<QAction>(form, "N6")->trigger();
    // Reached while the box is still open, so the command must show it without waiting for it to
    // close. The three commands that follow are given with the box on screen.
    QVERIFY(windows_->Form2->isVisible());
    findControl<QToolButton>(form, "ToolButton7")->click();
    findControl<QAction>(form, "N16")->trigger(); // the handler-less namesakes act as N6 does
    findControl<QAction>(form, "N9")->trigger();
    int boxes = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Adds 1 for each TForm2 and 0 for other windows. Hidden top-level windows are in the list
        // too, so a second box would be counted even if it were not showing.
        boxes += qobject_cast<TForm2 *>(widget) != nullptr;
    }
    QCOMPARE(boxes, 1);
    windows_->Form2->hide();
}

// Three menu actions and one toolbar button; the test finds out which kind a name belongs to.
void TestCommands::exitCommandsEndRunWithZero_data()
{
    QTest::addColumn<QString>("command");
    for (const char *name : {"N12", "N13", "N10", "ToolButton5"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void TestCommands::exitCommandsEndRunWithZero()
{
    QFETCH(QString, command);
    windows_.reset(); // run() makes its own windows
    QTimer trigger;
    // Repeats, because the main window appears some time after run() starts. Ticks that find no
    // visible TForm1 do nothing, and a later one gives the command.
    trigger.setInterval(20);
    connect(&trigger, &QTimer::timeout, [command] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<TForm1 *>(widget);
            if (form && form->isVisible()) {
                // Tried as an action first, then as a tool button: findChild matches type as well
                // as name, so "ToolButton5" falls through to the second lookup.
                if (auto *action = form->findChild<QAction *>(command)) {
                    action->trigger();
                } else if (auto *button = form->findChild<QToolButton *>(command)) {
                    button->click();
                }
            }
        }
    });
    trigger.start();
    // Blocks until the exit command ends the event loop, so the timer must be running beforehand.
    // The value compared is the program's exit code.
    QCOMPARE(shell::run(*qApp), 0);
}

// Creates the QApplication that the windows need and that qApp refers to in the exit test.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"

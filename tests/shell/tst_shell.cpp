// The main window and the start-up sequence over small towns written by the test: the counts in
// the status bar and the page changes, an empty view, a start-up that stops because a table is
// missing, an error inside the creation handler, the pause when the tick counter wraps, the
// window's size and anchoring; and the shared window helpers (error guard, title rule).
#include "controls.h"
#include "errorboxes.h"
#include "fixtures.h"

#include "Project1.h"
#include "Unit1.h"
#include "directory/dbgrid.h"
#include "directory/dbtext.h"
#include "directory/query.h"
#include "ui/guard.h"
#include "ui/pagecontrol.h"
#include "ui/statusbar.h"
#include "ui/title.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <filesystem>
#include <stdexcept>

#include <unistd.h>

namespace {

// Ticks that advance by one per reading, from a chosen start.
TickSource fakeTicks(std::uint32_t start, int *readings = nullptr)
{
    // The counter sits behind a shared pointer so that copies of the returned callable go on with
    // one count. A counter captured by value would give each copy its own.
    auto now = std::make_shared<std::uint32_t>(start);
    return [now, readings] {
        // The count of readings belongs to the caller and must outlive the callable. With a null
        // pointer there is no counting and no limit; otherwise reading number 100001 throws, so a
        // loop that waits forever becomes a test failure.
        if (readings) {
            ++*readings;
            if (*readings > 100000) {
                throw std::runtime_error("the pause does not end");
            }
        }
        // The first reading gives the start value itself. After 0xFFFFFFFF the unsigned counter
        // goes on at 0, which is what the wrap rows of the pause test rely on.
        return (*now)++;
    };
}

// Changes the page the way a user does, with a mouse click in the middle of the tab, in the tab
// bar's own coordinates. Calling setCurrentIndex instead would be the program's change, which
// leaves the count in the status bar alone. Show the window first, so that the tabs are laid out
// and can take the click.
void clickTab(TForm1 &form, int index)
{
    QTabBar *tabs = findControl<uikit::PageControl>(form, "PageControl1")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

// Raises an error from a handler, for the guard test.
class Thrower : public QObject {
public:
    // Set before the throw, so a test can tell a handler that ran and failed from one that was
    // never called.
    int after = 0;
    void Fail()
    {
        after = 1;
        throw std::runtime_error("Таблица не найдена");
    }
};

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void countsInStatusBar();
    void userPageChangeShowsOtherCount();
    void emptyViewCountsZero();
    void startUpStopsWhenTableMissing();
    void badNumbersHideOnlyTheirRows();
    void startUpSaysDataFolderCannotBeRead();
    void errorInCreationHandlerStartUpGoesOn();
    void pauseLasts41To60Ticks_data();
    void pauseLasts41To60Ticks();
    void windowLayoutAndMaximise();
    void altF4ClosesWindow();
    void runEndsWithZeroWhenWindowCloses();

    void guardShowsErrorAndGoesOn();
    void titleRule_data();
    void titleRule();

private:
    // Takes the names of table files to leave out, for tests of a damaged installation.
    QString makeTown(const fixtures::Town &town, const QStringList &leaveOut = {});

    // Replaced before each test; destroying it removes the directory with the town in it.
    std::unique_ptr<QTemporaryDir> dir_;
    QString home_;
};

// Runs once, before any test changes the current directory, so home_ holds the place that cleanup
// can return to.
void TestShell::initTestCase()
{
    home_ = QDir::currentPath();
    shell::initialiseApplication(*qApp);
}

// A failed check here makes Qt Test skip the test function, so no town is written to an invalid
// path.
void TestShell::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// The order matters: the process leaves the temporary directory before it is removed. Windows
// refuses to delete a current directory, and elsewhere the process would be left in one that no
// longer exists.
void TestShell::cleanup()
{
    QDir::setCurrent(home_);
    dir_.reset();
}

// Also makes the town the current directory of the whole process. The tests open their database on
// the current path, and createWindows and run are given no directory at all, so this call has to
// come before any of them.
QString TestShell::makeTown(const fixtures::Town &town, const QStringList &leaveOut)
{
    fixtures::writeTown(dir_->path(), town, leaveOut);
    QDir::setCurrent(dir_->path());
    return dir_->path();
}

void TestShell::countsInStatusBar()
{
    makeTown(fixtures::smallTown());
    // Created before the window, because the constructor already opens the views and counts the
    // records, and an error box shown there has to be recorded too.
    ErrorBoxWatcher boxes;
    // Declared before the form that uses it, so it is destroyed after the form.
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, fakeTicks(0));
    QCOMPARE(boxes.seen().size(), 0);
    QCOMPARE(form.privateCount(), 3);    // two phones of one subscriber; phone 0 and a subscriber
    QCOMPARE(form.enterpriseCount(), 2); // on a missing street left out
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelCount(), 3);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(0),
             QStringLiteral("Поиск Ctrl+A"));
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 3"));
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(2),
             QStringLiteral("Выход Alt+F4"));
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 0);
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->model()->rowCount(), 3);
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid2")->model()->rowCount(), 2);
    QCOMPARE(
        findControl<directory::DBGrid>(form, "DBGrid1")->model()->index(0, 7).data().toString(),
        QStringLiteral("Лугови"));
    QCOMPARE(
        findControl<directory::DBGrid>(form, "DBGrid2")->model()->index(0, 2).data().toString(),
        QStringLiteral("Хлебозавод"));
    // Query3 stays on the enterprises count, and the hidden label shows it.
    QCOMPARE(findControl<directory::DBText>(form, "DBText1")->text(), QStringLiteral("2"));
    // The form is not shown in this test, so isVisible would be false for every control.
    // isVisibleTo asks whether the label would appear once the form did, which tells a hidden
    // label from one that is merely waiting.
    QVERIFY(!findControl<directory::DBText>(form, "DBText1")->isVisibleTo(&form));
}

void TestShell::userPageChangeShowsOtherCount()
{
    makeTown(fixtures::smallTown());
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, fakeTicks(0));
    form.show();
    // The clicks below need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    clickTab(form, 1);
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 2"));
    clickTab(form, 0);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 3"));

    // The keyboard is the user too.
    findControl<uikit::PageControl>(form, "PageControl1")->tabBar()->setFocus();
    // The first page is current after the second click, so the right arrow moves from index 0 to
    // 1.
    QTest::keyClick(findControl<uikit::PageControl>(form, "PageControl1")->tabBar(), Qt::Key_Right);
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 2"));

    // A page brought to the front by the program (as the search does) keeps the panel.
    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(0);
    // The current page is now the private one with 3 records, yet the panel still shows the 2 of
    // the enterprises.
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 2"));
}

void TestShell::emptyViewCountsZero()
{
    fixtures::Town town = fixtures::smallTown();
    // Only this test's copy of the town loses its phones. The enterprises stay, so just the
    // private view is checked as empty.
    town.phones.clear();
    makeTown(town);
    ErrorBoxWatcher boxes;
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, fakeTicks(0));
    QCOMPARE(boxes.seen().size(), 0);
    QCOMPARE(form.privateCount(), 0);
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->model()->rowCount(), 0);
    // An empty view is a valid count and shows the figure 0. A count that failed leaves nothing
    // after the dash, as the creation handler test checks.
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 0"));
}

void TestShell::startUpStopsWhenTableMissing()
{
    makeTown(fixtures::smallTown(), {QStringLiteral("FIRMA.dbf")});
    ErrorBoxWatcher boxes;
    // A failed start gives a null pointer and one error box; the exception does not reach the
    // caller.
    QVERIFY(shell::createWindows(fakeTicks(0)) == nullptr);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("tst_shell")); // the program file's name
    QCOMPARE(boxes.seen()[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes.seen()[0].text.contains(QStringLiteral("FIRMA"), Qt::CaseInsensitive),
             qPrintable(boxes.seen()[0].text));
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<TForm1 *>(widget)); // the main window was never made
    }
    // The table is still missing, so run fails in the same way, adds a second box to the list and
    // returns 1 as the exit code.
    QCOMPARE(shell::run(*qApp), 1);
    QCOMPARE(boxes.seen().size(), 2);
}

// A telephone with a typing slip and a department number with a letter O read as empty: the
// program starts without an error box and shows every other row.
void TestShell::badNumbersHideOnlyTheirRows()
{
    fixtures::Town town = fixtures::smallTown();
    town.phones.push_back({10, QStringLiteral("21A1111")});
    town.departments.push_back({101, QStringLiteral("2O102"), QStringLiteral("Склад")});
    makeTown(town);
    ErrorBoxWatcher boxes;
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, fakeTicks(0));
    QCOMPARE(boxes.seen().size(), 0);
    QCOMPARE(form.privateCount(), 3);
    QCOMPARE(form.enterpriseCount(), 2);
    const auto *persons = findControl<directory::DBGrid>(form, "DBGrid1")->model();
    QCOMPARE(persons->rowCount(), 3);
    QCOMPARE(persons->index(0, 0).data().toString(), QStringLiteral("21345"));
    // The department without a readable number is shown first, as one with an empty number.
    const auto *enterprises = findControl<directory::DBGrid>(form, "DBGrid2")->model();
    QCOMPARE(enterprises->rowCount(), 3);
    QCOMPARE(enterprises->index(0, 0).data().toString(), QString());
    QCOMPARE(enterprises->index(0, 1).data().toString(), QStringLiteral("Склад"));
}

void TestShell::startUpSaysDataFolderCannotBeRead()
{
    // The mode bits do not bind root: as root the case runs again in a process of its own as
    // the user nobody.
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            QSKIP("run as root, and setpriv, which would drop the privileges, is missing");
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(setpriv,
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("startUpSaysDataFolderCannotBeRead")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
        return;
    }
    // A Data folder that may be entered but not listed, its tables spelt otherwise than the
    // queries spell them, so that only a listing would find them.
    const QDir data(makeTown(fixtures::smallTown()) + QStringLiteral("/Data"));
    for (const QString &name : data.entryList(QDir::Files)) {
        QVERIFY(QFile::rename(data.filePath(name), data.filePath(name.toLower())));
    }
    QVERIFY(QFile::setPermissions(data.path(), QFile::WriteOwner | QFile::ExeOwner));
    ErrorBoxWatcher boxes;
    QVERIFY(shell::createWindows(fakeTicks(0)) == nullptr);
    QVERIFY(QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner)); // for the clean-up
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("Папка не читается: %1: нет прав на чтение")
                                       .arg(QFileInfo(data.path()).canonicalFilePath()));
}

void TestShell::errorInCreationHandlerStartUpGoesOn()
{
    makeTown(fixtures::smallTown());
    // MESTO.dbf disappears during the pause, after the views have opened: the private count
    // is read, the enterprises count fails.
    const QString mesto = dir_->path() + QStringLiteral("/Data/MESTO.dbf");
    // The pause is the hook for this test: the tick source is read after the views have opened and
    // before the counts are taken, so deleting the file in it lands exactly between the two.
    auto ticks = fakeTicks(0);
    TickSource removing = [ticks, mesto] {
        // Runs at every reading. Only the first finds the file; the later calls return false,
        // which is ignored.
        QFile::remove(mesto);
        return ticks();
    };
    ErrorBoxWatcher boxes;
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, removing);
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY2(boxes.seen()[0].text.contains(QStringLiteral("MESTO"), Qt::CaseInsensitive),
             qPrintable(boxes.seen()[0].text));
    QCOMPARE(form.privateCount(), 3);
    // The count that failed keeps the value 0, so this number alone can't tell a failure from an
    // empty view. The error box and the panel without a figure do.
    QCOMPARE(form.enterpriseCount(), 0);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей -"));
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid2")->model()->rowCount(),
             2); // the views opened before stay open
}

// All four rows fit 60 - start % 20, which gives 60 at a multiple of 20 and 41 just before one.
// From 19 the pause ends at 60, after 41 ticks. From 0xFFFFFFFF, whose remainder is 15, it lasts
// 45 ticks and ends at 44 past the wrap. From 0xFFFFFFF0, a multiple of 20, it takes 16 ticks to
// reach 0 and 44 more, 60 in all.
void TestShell::pauseLasts41To60Ticks_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("at a multiple of 20") << quint32{0} << quint32{60};
    QTest::newRow("just before a multiple of 20") << quint32{19} << quint32{41};
    QTest::newRow("counter wraps during the pause") << quint32{0xFFFFFFF0u} << quint32{60};
    QTest::newRow("last tick before the wrap") << quint32{0xFFFFFFFFu} << quint32{45};
}

void TestShell::pauseLasts41To60Ticks()
{
    QFETCH(quint32, start);
    QFETCH(quint32, expected);
    int readings = 0; // the fake counter gives up after 100000 readings: a pause that hangs
    // startUpPause returns the ticks that passed, so the result is compared directly, and no real
    // time is spent waiting.
    QCOMPARE(startUpPause(fakeTicks(start, &readings)), expected);
}

void TestShell::windowLayoutAndMaximise()
{
    makeTown(fixtures::smallTown());
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, fakeTicks(0));
    QCOMPARE(form.windowTitle(), QStringLiteral("Телефоный справочник г. ЛУГОВИ"));
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!form.windowIcon().pixmap(16, 16).isNull()); // the SVG picture really loads
    QVERIFY(
        !findControl<uikit::PageControl>(form, "PageControl1")->tabIcon(0).pixmap(16, 16).isNull());
    QVERIFY(
        !findControl<uikit::PageControl>(form, "PageControl1")->tabIcon(1).pixmap(16, 16).isNull());
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->tabText(0),
             QStringLiteral("Частные лица"));
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->tabText(1),
             QStringLiteral("Предприятия"));
    QCOMPARE(findControl<QWidget>(form, "TabSheet1")->toolTip(), QStringLiteral("Частные лица"));
    QCOMPARE(findControl<QWidget>(form, "TabSheet2")->toolTip(), QStringLiteral("Предприятия"));
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->horizontalHeader()->sectionSize(1),
             106);
    QVERIFY(findControl<directory::DBGrid>(form, "DBGrid1")
                ->verticalHeader()
                ->isHidden()); // no indicator column
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->options(),
             directory::DBGrid::Options(directory::DBGrid::MultiSelect));
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid2")->options(),
             directory::DBGrid::ColumnSizing | directory::DBGrid::ReadOnlyEditor);

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // These are the measures of the client area, without the window's frame. The positions below
    // are relative to it: the status bar starts at 399 and is 18 high, which ends at 417.
    QCOMPARE(form.centralWidget()->size(), QSize(792, 417));
    // No resizing by dragging, yet a size range that lets a window manager maximise: the
    // smallest size is the normal one, and a drag that makes the window larger is undone.
    const QSize normal = form.size();
    QCOMPARE(form.minimumSize(), normal);
    QVERIFY(form.maximumSize() != normal);
    form.resize(normal + QSize(60, 40));
    // The size is put back through the event loop and may arrive late, so the check retries
    // instead of comparing once.
    QTRY_COMPARE(form.size(), normal);
    QCOMPARE(findControl<QToolBar>(form, "ToolBar1")->geometry(), QRect(0, 0, 792, 27));
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->geometry(), QRect(0, 399, 792, 18));
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox1")->geometry(), QRect(0, 27, 792, 373));
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->size(), QSize(782, 313));

    form.setWindowState(Qt::WindowMaximized);
    // The window manager maximises in its own time. The growth is measured only after the width
    // has changed, or it would come out as zero.
    QTRY_VERIFY(form.centralWidget()->width() > 792);
    // The screen size is unknown, so the checks use the growth over the normal size. With a client
    // area of 1920 by 1000 it is 1128 by 583: the grid must become 1910 by 896, and the status bar
    // must move down to 982 with its height still 18.
    const QSize grown = form.centralWidget()->size() - QSize(792, 417);
    QTRY_COMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->size(), QSize(782, 313) + grown);
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox1")->size(), QSize(792, 373) + grown);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->geometry(),
             QRect(0, 399 + grown.height(), 792 + grown.width(), 18));
    QCOMPARE(findControl<QToolBar>(form, "ToolBar1")->geometry(),
             QRect(0, 0, 792 + grown.width(), 27));

    form.setWindowState(Qt::WindowNoState);
    // Going back to normal must restore the exact sizes, so nothing of the growth may stay behind
    // in the layout.
    QTRY_COMPARE(form.centralWidget()->size(), QSize(792, 417));
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->size(), QSize(782, 313));
}

void TestShell::altF4ClosesWindow()
{
    makeTown(fixtures::smallTown());
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, fakeTicks(0));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The key event is made inside Qt and sent to the form, so the desktop's own Alt+F4 plays no
    // part. The window is awaited as active first, because shortcuts work only in an active
    // window.
    QTest::keyClick(&form, Qt::Key_F4, Qt::AltModifier);
    QTRY_VERIFY(!form.isVisible());
}

void TestShell::runEndsWithZeroWhenWindowCloses()
{
    makeTown(fixtures::smallTown());
    ErrorBoxWatcher boxes;
    // run blocks until the window closes, and the window does not exist yet when the timer starts.
    // The timer therefore looks again every 20 milliseconds from within the event loop and closes
    // the main window once it is visible.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<TForm1 *>(widget) && widget->isVisible()) {
                widget->close();
            }
        }
    });
    closer.start();
    QCOMPARE(shell::run(*qApp), 0);
    QCOMPARE(boxes.seen().size(), 0);
}

void TestShell::guardShowsErrorAndGoesOn()
{
    ErrorBoxWatcher boxes;
    QAction source(nullptr);
    Thrower thrower;
    uikit::connect(&source, &QAction::triggered, &thrower, &Thrower::Fail);
    // trigger calls the handler before it returns, so the checks can follow at once. An exception
    // must not pass through Qt's signal code, so the connection made by uikit::connect has to
    // catch it and show it.
    source.trigger();
    QCOMPARE(thrower.after, 1); // what the handler did before throwing stays done
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("Таблица не найдена"));
    QCOMPARE(boxes.seen()[0].title, uikit::applicationTitle());
    QCOMPARE(boxes.seen()[0].icon, QMessageBox::Critical);
    source.trigger(); // and the program goes on
    QCOMPARE(boxes.seen().size(), 2);
}

// The rule drops the directory, cuts at the first dot and lowers every letter but the first.
// "/opt/dir/PROJECT1.EXE" becomes "PROJECT1.EXE", then "PROJECT1", then "Project1". "My.Prog.exe"
// gives "My", since the first dot counts and not the last. The Cyrillic row fails if only Latin
// letters are lowered.
void TestShell::titleRule_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "Project1"
                           << "Project1";
    QTest::newRow("path and extension") << "/opt/dir/PROJECT1.EXE"
                                        << "Project1";
    QTest::newRow("up to the first dot") << "My.Prog.exe"
                                         << "My";
    QTest::newRow("first letter kept as it is") << "project1"
                                                << "project1";
    QTest::newRow("Cyrillic") << "СПРАВОЧНИК"
                              << "Справочник";
}

void TestShell::titleRule()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(uikit::titleFromFileName(file), title);
}

// Creates the application object before the tests run; initTestCase and the calls to run use it
// through qApp.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"

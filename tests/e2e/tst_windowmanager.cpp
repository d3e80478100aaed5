// The main window under a real window manager (openbox, started by wm_e2e.sh on an Xvfb of its
// own): the manager offers the maximise box, maximising stretches the grids and the status bar
// follows the bottom edge, the normal size comes back afterwards and after a resize the user
// tries; Ctrl+PgDn typed on the X server and a screen reader's press on a tab switch the page
// and set the count.
#include "controls.h"
#include "fixtures.h"

#include "Project1.h"
#include "Unit1.h"
#include "directory/dbgrid.h"
#include "ui/pagecontrol.h"
#include "ui/statusbar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString windowId(const QWidget &window)
{
    return QString::number(window.winId());
}

} // namespace

class TestWindowManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void maximiseStretchesTheGrids();
    void pageKeysAndPressFromOutside();

private:
    QString home_;
    QTemporaryDir dir_;
};

void TestWindowManager::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    home_ = QDir::currentPath();
    shell::initialiseApplication(*qApp);
    QVERIFY(dir_.isValid());
    fixtures::writeTown(dir_.path(), fixtures::smallTown());
    QDir::setCurrent(dir_.path());
}

void TestWindowManager::cleanupTestCase()
{
    QDir::setCurrent(home_);
}

void TestWindowManager::maximiseStretchesTheGrids()
{
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QSize normal = form.size();
    const QSize grid = findControl<directory::DBGrid>(form, "DBGrid1")->size();

    // The manager lists what it lets the user do with the window.
    QTRY_VERIFY_WITH_TIMEOUT(
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), windowId(form), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")})
            .contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE_HORZ")),
        5000);
    const QString actions =
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), windowId(form), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
    QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE_VERT")), qPrintable(actions));
    QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_MINIMIZE")), qPrintable(actions));

    form.showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(
        findControl<directory::DBGrid>(form, "DBGrid1")->width() > grid.width() + 200, 5000);
    QTRY_VERIFY(findControl<directory::DBGrid>(form, "DBGrid1")->height() > grid.height() + 200);
    // It stays maximised: the normal size is not forced back while the manager's news of the
    // maximised state arrives.
    QTest::qWait(500);
    QVERIFY(findControl<directory::DBGrid>(form, "DBGrid1")->width() > grid.width() + 200);
    const QWidget *client = form.centralWidget();
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->geometry().bottom(),
             client->height() - 1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->width(), client->width());

    form.showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(form.size(), normal, 5000);
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->size(), grid);

    // A resize asked of the manager, as a drag on the border does: undone.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), windowId(form),
                                    QStringLiteral("1000"), QStringLiteral("700")});
    QTRY_VERIFY_WITH_TIMEOUT(form.size() != normal, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(form.size(), normal, 5000);
}

void TestWindowManager::pageKeysAndPressFromOutside()
{
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    findControl<directory::DBGrid>(form, "DBGrid1")->setFocus();
    QTRY_VERIFY(findControl<directory::DBGrid>(form, "DBGrid1")->hasFocus());

    // Keys typed on the X server reach the window that has the focus.
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Next")});
    QTRY_COMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 2"));

    QAccessibleInterface *tabs = QAccessible::queryAccessibleInterface(
        findControl<uikit::PageControl>(form, "PageControl1")->tabBar());
    QVERIFY(tabs && tabs->child(0) && tabs->child(0)->actionInterface());
    tabs->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 0);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1),
             QStringLiteral("Количество записей - 3"));
}

QTEST_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"

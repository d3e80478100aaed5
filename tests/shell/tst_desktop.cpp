// The main window as a desktop program sees it: the page keys from anywhere in the window and a
// screen reader's press action are user changes that set the count; what a screen reader reads
// (the grids' names, the balloon hint as a tool tip); F1 and Esc for help; Qt's own texts in
// Russian once the application is initialised.
#include "controls.h"
#include "fixtures.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit3.h"
#include "directory/dbgrid.h"
#include "directory/query.h"
#include "hints/BVHint.h"
#include "hints/hintwindow.h"
#include "search/Unit4.h"
#include "ui/help.h"
#include "ui/pagecontrol.h"
#include "ui/statusbar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>

namespace {

TickSource steadyTicks()
{
    auto now = std::make_shared<std::uint32_t>(0);
    return [now] { return (*now)++; };
}

const QString kPrivate = QStringLiteral("Количество записей - 3");
const QString kEnterprises = QStringLiteral("Количество записей - 2");

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pageKeysWorkFromTheGrid_data();
    void pageKeysWorkFromTheGrid();
    void screenReaderPressIsUserChange();
    void screenReaderNames();
    void f1OpensHelpAndEscClosesIt();
    void typingFirstLettersFindsTheRow();
    void qtTextsAreRussian();
    void textsAndFieldsClearOfFrameLines();

private:
    QString home_;
    QTemporaryDir dir_;
    std::unique_ptr<engine::Database> database_;
    std::unique_ptr<TForm1> form_;
};

void TestDesktop::initTestCase()
{
    home_ = QDir::currentPath();
    shell::initialiseApplication(*qApp);
    hints::InstallBVHint();
    QVERIFY(dir_.isValid());
    fixtures::writeTown(dir_.path(), fixtures::smallTown());
    QDir::setCurrent(dir_.path());
    database_ = std::make_unique<engine::Database>(std::filesystem::current_path());
}

void TestDesktop::cleanupTestCase()
{
    QDir::setCurrent(home_);
}

void TestDesktop::init()
{
    form_ = std::make_unique<TForm1>(*database_, steadyTicks());
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QCOMPARE(findControl<uikit::StatusBar>(*form_, "StatusBar1")->panelText(1), kPrivate);
}

void TestDesktop::cleanup()
{
    form_.reset();
}

void TestDesktop::pageKeysWorkFromTheGrid_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("Ctrl+Tab") << (Qt::CTRL | Qt::Key_Tab);
    QTest::newRow("Ctrl+Shift+Tab") << (Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab);
    QTest::newRow("Ctrl+PgDn") << (Qt::CTRL | Qt::Key_PageDown);
    QTest::newRow("Ctrl+PgUp") << (Qt::CTRL | Qt::Key_PageUp);
}

void TestDesktop::pageKeysWorkFromTheGrid()
{
    QFETCH(QKeyCombination, key);
    TForm1 &form = *form_;
    // Two pages: every key goes to the other page and back, wrapping at either end.
    findControl<directory::DBGrid>(form, "DBGrid1")->setFocus();
    QTRY_VERIFY(findControl<directory::DBGrid>(form, "DBGrid1")->hasFocus());
    QTest::keyClick(findControl<directory::DBGrid>(form, "DBGrid1"), key.key(),
                    key.keyboardModifiers());
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1), kEnterprises);

    findControl<directory::DBGrid>(form, "DBGrid2")->setFocus();
    QTRY_VERIFY(findControl<directory::DBGrid>(form, "DBGrid2")->hasFocus());
    QTest::keyClick(findControl<directory::DBGrid>(form, "DBGrid2"), key.key(),
                    key.keyboardModifiers());
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 0);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1), kPrivate);
}

void TestDesktop::screenReaderPressIsUserChange()
{
    TForm1 &form = *form_;
    QAccessibleInterface *tabs = QAccessible::queryAccessibleInterface(
        findControl<uikit::PageControl>(form, "PageControl1")->tabBar());
    QVERIFY(tabs);
    QAccessibleInterface *second = tabs->child(1);
    QVERIFY(second);
    QCOMPARE(second->text(QAccessible::Name), QStringLiteral("Предприятия"));
    QVERIFY(second->actionInterface());
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(findControl<uikit::PageControl>(form, "PageControl1")->currentIndex(), 1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1), kEnterprises);

    tabs->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1), kPrivate);

    // The program's own change (the search bringing its page forward) stays silent.
    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(1);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1), kPrivate);
}

void TestDesktop::screenReaderNames()
{
    TForm1 &form = *form_;
    for (auto [grid, name] : {std::pair{findControl<directory::DBGrid>(form, "DBGrid1"),
                                        QStringLiteral("Частные лица")},
                              std::pair{findControl<directory::DBGrid>(form, "DBGrid2"),
                                        QStringLiteral("Предприятия")}}) {
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), name);
    }

    // The balloon hint: a tool tip holding its text.
    hints::HintLayer &layer = hints::HintLayer::instance();
    QVERIFY(layer.ActivateHint(
        findControl<directory::DBGrid>(form, "DBGrid1")->viewport(),
        findControl<directory::DBGrid>(form, "DBGrid1")->viewport()->mapToGlobal(QPoint(5, 5))));
    QAccessibleInterface *hint = QAccessible::queryAccessibleInterface(layer.HintWindow());
    QVERIFY(hint);
    QCOMPARE(hint->role(), QAccessible::ToolTip);
    QCOMPARE(hint->text(QAccessible::Name), QStringLiteral("Частные лица"));
    layer.CancelHint();
}

void TestDesktop::f1OpensHelpAndEscClosesIt()
{
    TForm1 &form = *form_;
    findControl<directory::DBGrid>(form, "DBGrid1")->setFocus();
    QTest::keyClick(findControl<directory::DBGrid>(form, "DBGrid1"), Qt::Key_F1);
    QWidget *viewer = uikit::helpViewer();
    QTRY_VERIFY(viewer->isVisible());
    QCOMPARE(uikit::helpFile(), QStringLiteral("\\Help\\Help.hlp"));

    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer));
    QTest::keyClick(uikit::helpBrowser(), Qt::Key_Escape);
    QTRY_VERIFY(!viewer->isVisible());
    QVERIFY(form.isVisible());
}

void TestDesktop::typingFirstLettersFindsTheRow()
{
    // What the help tells an operator: in a list sorted by surname, typing the first letters
    // in the surname column moves to the first row that starts with them.
    TForm1 &form = *form_;
    findControl<QAction>(form, "N18")->trigger();
    findControl<directory::DBGrid>(form, "DBGrid1")->setFocus();
    findControl<directory::DBGrid>(form, "DBGrid1")
        ->setCurrentIndex(findControl<directory::DBGrid>(form, "DBGrid1")->model()->index(0, 1));
    for (const QChar letter : QStringLiteral("пет")) {
        QTest::sendKeyEvent(QTest::Click, findControl<directory::DBGrid>(form, "DBGrid1"),
                            Qt::Key_unknown, QString(letter), Qt::NoModifier);
    }
    const QModelIndex found = findControl<directory::DBGrid>(form, "DBGrid1")->currentIndex();
    QCOMPARE(found.column(), 1);
    QCOMPARE(found.data().toString(), QStringLiteral("Петрова"));
}

void TestDesktop::qtTextsAreRussian()
{
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));

    // Qt's own file dialog, the one the PDF export opens where the desktop has no dialog of
    // its own: its labels are Russian.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QVERIFY2(lookIn->text().contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))),
             qPrintable(lookIn->text()));
}

void TestDesktop::textsAndFieldsClearOfFrameLines()
{
    // Each group box's frame line runs through the middle of its caption, above its first row
    // of fields (the enterprise group's top field starts 16 pixels down). The line is found in
    // the drawn box as the first row that differs from the background near the right edge,
    // where no field lies.
    TForm4 search(findControl<directory::Query>(*form_, "Query1"),
                  findControl<directory::Query>(*form_, "Query2"), [](int) {});
    for (QGroupBox *box :
         {findControl<QGroupBox>(search, "GroupBox2"), findControl<QGroupBox>(search, "GroupBox3"),
          findControl<QGroupBox>(search, "GroupBox4")}) {
        const QImage drawn = box->grab().toImage();
        const int x = box->width() - 5;
        const QRgb background = drawn.pixel(x, 0);
        int line = 0;
        while (line < box->height() / 2 && drawn.pixel(x, line) == background) {
            ++line;
        }
        int top = box->height();
        for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            top = std::min(top, child->y());
        }
        QVERIFY2(line < top, qPrintable(QStringLiteral("%1: line at %2, first row at %3")
                                            .arg(box->objectName())
                                            .arg(line)
                                            .arg(top)));
    }

    // The splash title ends inside the raised frame, clear of its line.
    TForm3 splash;
    QVERIFY(findControl<QLabel>(splash, "Label1")->geometry().right() <
            findControl<QFrame>(splash, "Bevel1")->geometry().right() - 1);
    QVERIFY(findControl<QLabel>(splash, "Label2")->geometry().right() <
            findControl<QFrame>(splash, "Bevel1")->geometry().right() - 1);
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"

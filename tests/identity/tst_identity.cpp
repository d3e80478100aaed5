// The splash screen and the About box: the shipped splash picture decodes to 190 x 265 and a
// broken one decodes to nothing without stopping the program; the splash layout; start-up shows
// the splash before any other window and hides it at the end; the About box's show and hide
// cycle keeps one box at its place and size. And the main window's page hints in the balloon.
#include "controls.h"
#include "errorboxes.h"
#include "fixtures.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "directory/dbgrid.h"
#include "hints/BVHint.h"
#include "hints/hintwindow.h"
#include "ui/pagecontrol.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <filesystem>

namespace {

// A tick counter that moves on by one at each reading, so the start-up pause ends at once.
TickSource advancingTicks()
{
    // The returned lambda holds the counter through a shared pointer, so the count outlives this
    // call and copies of the lambda share it: readings go 0, 1, 2 across them all.
    auto now = std::make_shared<std::uint32_t>(0);
    return [now] { return (*now)++; };
}

QByteArray storedSplash()
{
    // A picture that cannot be opened gives an empty array, which then fails the checks on its
    // first bytes instead of stopping here.
    QFile file(QStringLiteral(":/pictures/splash.jpg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records the top-level windows in the order they are first shown.
class ShowOrder : public QObject {
public:
    // A filter on the application object sees events before their receivers do. Qt drops the
    // filter when this object is destroyed, so recording covers just the life of the object.
    ShowOrder() { qApp->installEventFilter(this); }
    QList<QWidget *> shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Child widgets get show events too, hence the window test. A window shown again keeps its
        // first place: A, B, A is recorded as A, B.
        if (event->type() == QEvent::Show && widget && widget->isWindow() &&
            !shown.contains(widget)) {
            shown.append(widget);
        }
        // Returning true would swallow the event, and the window would not get it.
        return false;
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase once before them and
// cleanup after each test, and after each row of a table-driven one.
class TestIdentity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void splashPictureDecodesAtFullSize();
    void brokenPictureDecodesToNothing_data();
    void brokenPictureDecodesToNothing();
    void splashLayout();
    void splashFirstAndHiddenAtEnd();
    void aboutShowHideCycleKeepsOneBox();
    void aboutResizeMovesOnlyTheFrame();
    void pageHintsInBalloon();

private:
    QString home_;
    std::unique_ptr<QTemporaryDir> dir_;
    void makeTown();
};

void TestIdentity::initTestCase()
{
    // Taken before any test calls makeTown, which changes the process's current folder.
    home_ = QDir::currentPath();
    hints::InstallBVHint();
    shell::initialiseApplication(*qApp);
}

void TestIdentity::cleanup()
{
    // The process leaves the town's folder before the reset below deletes it. Tests that made no
    // town have an empty pointer here, and the reset then does nothing.
    QDir::setCurrent(home_);
    dir_.reset();
}

void TestIdentity::makeTown()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    fixtures::writeTown(dir_->path(), fixtures::smallTown());
    // The tests that follow pass on the current folder or no folder at all, so this must come
    // after the tables are written and before a database or window is created.
    QDir::setCurrent(dir_->path());
}

void TestIdentity::splashPictureDecodesAtFullSize()
{
    TForm3 splash; // registers the pictures
    const QByteArray data = storedSplash();
    QVERIFY(data.startsWith("\xFF\xD8\xFF\xE0"));
    // The name sits at offset 6, after two 2-byte markers and a 2-byte segment length. The
    // explicit length 5 keeps the closing zero byte in the comparison.
    QCOMPARE(data.mid(6, 5), QByteArray("JFIF\0", 5));
    // FF C2 marks a progressive frame. Within coded image data an FF byte is followed by 00 or a
    // restart marker, so the pair does not turn up there by chance.
    QVERIFY2(data.contains("\xFF\xC2"), "the picture is stored progressive");
    const QImage picture = decodeJpeg(data);
    QCOMPARE(picture.size(), QSize(190, 265));
    // A colour picture, not grey.
    const QRgb pixel = picture.pixel(95, 60);
    // Two comparisons are enough for three channels: 120, 120, 120 fails as grey, while 120, 120,
    // 90 passes through the second one.
    QVERIFY(qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel));
}

void TestIdentity::brokenPictureDecodesToNothing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("decodes");
    const QByteArray good = storedSplash();
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not a JPEG") << QByteArray("GIF89a not a picture at all") << false;
    QTest::newRow("header only") << good.left(200) << false;
    // A picture cut short decodes as far as it goes; libjpeg fills the rest.
    QTest::newRow("cut in the middle") << good.left(good.size() / 2) << true;
}

void TestIdentity::brokenPictureDecodesToNothing()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, decodes);
    const QImage picture = decodeJpeg(data);
    QCOMPARE(!picture.isNull(), decodes);
    if (decodes) {
        // The size comes from the header, so half a file must still give the full 190 x 265 and
        // not a shorter picture.
        QCOMPARE(picture.size(), QSize(190, 265));
    }
}

void TestIdentity::splashLayout()
{
    TForm3 splash;
    QCOMPARE(splash.size(), QSize(190, 265));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(splash.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(!findControl<QLabel>(splash, "Image1")->pixmap().isNull());
    QCOMPARE(findControl<QLabel>(splash, "Image1")->geometry(), QRect(0, 0, 190, 265));
    QCOMPARE(findControl<QLabel>(splash, "Label1")->pos(), QPoint(24, 112));
    QCOMPARE(findControl<QLabel>(splash, "Label2")->pos(), QPoint(48, 128));
    QCOMPARE(findControl<QLabel>(splash, "Label1")->text(), QStringLiteral("ТЕЛЕФОННАЯ СПРАВКА"));
    QCOMPARE(findControl<QLabel>(splash, "Label2")->text(), QStringLiteral("Г.ЛУГОВИ"));
    for (QLabel *label :
         {findControl<QLabel>(splash, "Label1"), findControl<QLabel>(splash, "Label2")}) {
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 0));
        QVERIFY(!label->autoFillBackground()); // only the letters over the picture
    }
    QCOMPARE(findControl<QFrame>(splash, "Bevel1")->geometry(), QRect(16, 104, 169, 50));
    // Painting order: the picture lowest, the frame on top.
    const QObjectList children = splash.children();
    // Qt paints sibling widgets in the order of the child list, later ones over earlier ones, so
    // creating, raising or lowering a child in another order changes what covers what.
    QVERIFY(children.indexOf(findControl<QLabel>(splash, "Image1")) <
            children.indexOf(findControl<QLabel>(splash, "Label1")));
    QVERIFY(children.indexOf(findControl<QLabel>(splash, "Label2")) <
            children.indexOf(findControl<QFrame>(splash, "Bevel1")));
}

void TestIdentity::splashFirstAndHiddenAtEnd()
{
    makeTown();
    ErrorBoxWatcher boxes;
    // Must exist before createWindows, which shows the windows before it returns; shows that came
    // earlier would go unrecorded.
    ShowOrder order;
    const std::unique_ptr<shell::Windows> windows = shell::createWindows(advancingTicks());
    QVERIFY(windows);
    QVERIFY(windows->Form3);
    QVERIFY(!order.shown.isEmpty());
    QCOMPARE(order.shown.first(), windows->Form3.get());
    QVERIFY(order.shown.contains(windows->Form1.get()));
    // Together with its place at the head of the recorded list, this proves the splash was shown
    // and then hidden, not merely never shown.
    QVERIFY(!windows->Form3->isVisible());
    QVERIFY(windows->Form1->isVisible());
    QVERIFY(!windows->Form2->isVisible());
    QCOMPARE(boxes.seen().size(), 0);
}

void TestIdentity::aboutShowHideCycleKeepsOneBox()
{
    TForm2 about;
    QVERIFY(!about.isVisible());
    QCOMPARE(about.windowTitle(), QStringLiteral("О программе ..."));
    QCOMPARE(about.size(), QSize(344, 101));
    QCOMPARE(about.pos(), QPoint(288, 261));
    QCOMPARE(findControl<QAbstractButton>(about, "SpeedButton1")->focusPolicy(), Qt::NoFocus);

    about.ShowInFront();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.setGeometry(QRect(300, 280, 400, 150)); // the user moves and resizes it
    // Read back instead of reusing the numbers above, since a window system may adjust a requested
    // geometry; the later checks compare with what the box really got.
    const QRect placed = about.geometry();
    QTest::mouseClick(findControl<QAbstractButton>(about, "SpeedButton1"), Qt::LeftButton);
    QVERIFY(!about.isVisible());

    about.ShowInFront();
    about.ShowInFront(); // twice in a row: still one box
    QVERIFY(about.isVisible());
    QCOMPARE(about.geometry(), placed);
    QVERIFY(about.close()); // the caption's close button hides it, nothing is freed
    QVERIFY(!about.isVisible());
    about.ShowInFront();
    QCOMPARE(about.geometry(), placed);

    // Top-level widgets include hidden ones, and the local box is itself counted, so 1 means that
    // no call of ShowInFront created another.
    int boxes = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        boxes += qobject_cast<TForm2 *>(widget) != nullptr ? 1 : 0;
    }
    QCOMPARE(boxes, 1);
}

void TestIdentity::aboutResizeMovesOnlyTheFrame()
{
    TForm2 about;
    QCOMPARE(findControl<QFrame>(about, "Bevel1")->geometry(), QRect(0, 0, 344, 101));
    const QRect button = findControl<QAbstractButton>(about, "SpeedButton1")->geometry();
    const QRect title = findControl<QLabel>(about, "Label1")->geometry();
    about.ShowInFront();
    // A hidden widget gets its resize event only when it is next shown. With the box on screen,
    // the frame can be checked straight after the resize.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.resize(500, 200);
    QCOMPARE(findControl<QFrame>(about, "Bevel1")->geometry(), QRect(0, 0, 500, 200));
    QCOMPARE(findControl<QAbstractButton>(about, "SpeedButton1")->geometry(), button);
    QCOMPARE(findControl<QLabel>(about, "Label1")->geometry(), title);
    QCOMPARE(findControl<QLabel>(about, "Image1")->geometry(), QRect(8, 16, 32, 32));
    QVERIFY(!findControl<QLabel>(about, "Image1")->pixmap().isNull());
}

void TestIdentity::pageHintsInBalloon()
{
    makeTown();
    ErrorBoxWatcher boxes;
    // Declared before the form that is built on it, so it is destroyed after the form.
    engine::Database database(std::filesystem::current_path());
    TForm1 form(database, advancingTicks());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    hints::THintWindow *balloon = hints::HintLayer::instance().HintWindow();
    // Holds only because initTestCase installed this balloon class.
    QVERIFY(dynamic_cast<hints::TBVHint *>(balloon) != nullptr);

    struct Case {
        QWidget *control;
        QString hint; // empty: no balloon
    };
    // The order matters: the tab sheet leaves the balloon showing, so the tab bar case proves that
    // a control without a hint hides it.
    const QList<Case> cases = {
        {findControl<directory::DBGrid>(form, "DBGrid1")->viewport(),
         QStringLiteral("Частные лица")},
        {findControl<QWidget>(form, "TabSheet1"), QStringLiteral("Частные лица")},
        {findControl<uikit::PageControl>(form, "PageControl1")->tabBar(), QString()},
        {findControl<QGroupBox>(form, "GroupBox1"), QString()},
    };
    for (const Case &c : cases) {
        // Sending the event directly skips the hover delay. The point is given twice, in the
        // control's own coordinates and in screen coordinates.
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), c.control->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(c.control, &event);
        QCOMPARE(balloon->isVisible(), !c.hint.isEmpty());
        if (!c.hint.isEmpty()) {
            QCOMPARE(balloon->Caption(), c.hint);
        }
    }
    // The second grid lies on the other page, so that page is made current first. The last caption
    // set was the first page's, so the new text can only come from this event.
    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(1);
    QHelpEvent onGrid2(
        QEvent::ToolTip, QPoint(2, 2),
        findControl<directory::DBGrid>(form, "DBGrid2")->viewport()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(findControl<directory::DBGrid>(form, "DBGrid2")->viewport(), &onGrid2);
    QCOMPARE(balloon->Caption(), QStringLiteral("Предприятия"));
    QCOMPARE(boxes.seen().size(), 0);
}

// Supplies main with a QApplication, which the widgets here need.
QTEST_MAIN(TestIdentity)
#include "tst_identity.moc"

// The balloon hint window: its outline for a one-line hint as a table of points inside and
// outside, the outline replaced by a second activation, "&" drawn as itself; and the hint layer:
// the hint of the nearest parent that has one, no balloon for an empty hint, every tool tip event
// shown in the installed TBVHint.
#include "hints/BVHint.h"
#include "hints/hintwindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using hints::TBVHint;
using hints::TRect;

namespace {

// A text whose one-line width in font is exactly `width` pixels, from runs of two characters;
// empty when the font gives none.
QString textOfWidth(const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    const QString chars = QStringLiteral("MWmnoaeil1.");
    for (QChar wide : chars) {
        for (QChar narrow : chars) {
            for (int n = 1; n < 40; ++n) {
                for (int k = 0; k < 40; ++k) {
                    const QString text = QString(n, wide) + QString(k, narrow);
                    const int w = metrics.horizontalAdvance(text);
                    if (w == width) {
                        return text;
                    }
                    if (w > width) {
                        break;
                    }
                }
            }
        }
    }
    return QString();
}

// Dark pixels in the hint's window as it paints itself.
int darkPixels(TBVHint &hint)
{
    const QImage picture = hint.grab().toImage();
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, y)) < 128) {
                ++dark;
            }
        }
    }
    return dark;
}

} // namespace

class TestHints : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void balloonOutline_data();
    void balloonOutline();
    void secondActivationReplacesRegion();
    void keptOnTheDesktopWithItsShape();
    void ampersandShowsAsItself();
    void hintOfNearestParent();
    void toolTipShowsInBalloon();

private:
    QString hundred_; // a hint text 100 pixels wide in the hint font
};

void TestHints::initTestCase()
{
    hints::InstallBVHint();
    hints::HintLayer &layer = hints::HintLayer::instance();
    QVERIFY(layer.ShowHint());
    QVERIFY(dynamic_cast<TBVHint *>(layer.HintWindow()) != nullptr);
    hundred_ = textOfWidth(layer.HintWindow()->font(), 100);
    QVERIFY2(!hundred_.isEmpty(), "no text 100 pixels wide in the hint font");
}

void TestHints::balloonOutline_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    // Window 116 x 33; body x 10..116, y 10..29 (right and bottom outside), corners rounded by an
    // 8 x 8 ellipse; tail through (10, 0), (77, 14) and (38, 14).
    QTest::newRow("body, left edge") << QPoint(10, 20) << true;
    QTest::newRow("body, right edge") << QPoint(115, 20) << true;
    QTest::newRow("body, top edge") << QPoint(60, 10) << true;
    QTest::newRow("body, bottom edge") << QPoint(60, 28) << true;
    QTest::newRow("body, centre") << QPoint(63, 19) << true;
    QTest::newRow("tail, near the tip") << QPoint(16, 2) << true;
    QTest::newRow("left of the tail near the tip") << QPoint(12, 2) << false;
    QTest::newRow("tail, middle") << QPoint(30, 7) << true;
    QTest::newRow("tail, along its base") << QPoint(60, 13) << true;
    QTest::newRow("left of the body") << QPoint(9, 20) << false;
    QTest::newRow("right of the body") << QPoint(116, 20) << false;
    QTest::newRow("first row below the body") << QPoint(60, 29) << false;
    QTest::newRow("the 4 rows the base class adds") << QPoint(60, 31) << false;
    QTest::newRow("last row of the window") << QPoint(60, 32) << false;
    QTest::newRow("rounded top-left corner") << QPoint(10, 10) << false;
    QTest::newRow("rounded bottom-right corner") << QPoint(115, 28) << false;
    QTest::newRow("left of the tail, above the body") << QPoint(5, 5) << false;
    QTest::newRow("right of the tail, above the body") << QPoint(60, 4) << false;
    QTest::newRow("above the tip's right side") << QPoint(100, 5) << false;
    QTest::newRow("window's top-left pixel") << QPoint(0, 0) << false;
}

void TestHints::balloonOutline()
{
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    TBVHint hint;
    const TRect passed{200, 150, 200 + 106, 150 + 19}; // text 100 + 6 wide, 19 high
    hint.ActivateHint(passed, hundred_);
    QCOMPARE(hint.geometry(), QRect(200, 140, 116, 33));
    QVERIFY(!hint.FRegion.isEmpty());
    QCOMPARE(hint.mask(), hint.FRegion);
    QCOMPARE(hint.FRegion.contains(point), inside);
}

void TestHints::secondActivationReplacesRegion()
{
    TBVHint hint;
    hint.ActivateHint(TRect{100, 100, 200, 119}, QStringLiteral("Поиск"));
    const QRegion first = hint.FRegion;
    QVERIFY(!first.isEmpty());
    hint.ActivateHint(TRect{100, 100, 200, 119}, hundred_);
    QVERIFY(!hint.FRegion.isEmpty());
    QVERIFY(hint.FRegion != first);
    QCOMPARE(hint.mask(), hint.FRegion);
    QCOMPARE(hint.width(), 116);
}

void TestHints::keptOnTheDesktopWithItsShape()
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    TBVHint hint;
    hint.ActivateHint(TRect{200, 150, 306, 169}, hundred_);
    const QRegion inTheMiddle = hint.mask();
    // Passed just off the right and the bottom edge: moved inside, the outline unchanged.
    const int right = desktop.left() + desktop.width();
    const int bottom = desktop.top() + desktop.height();
    hint.ActivateHint(TRect{right - 20, bottom - 5, right + 86, bottom + 14}, hundred_);
    QCOMPARE(hint.geometry(), QRect(right - 116, bottom - 33, 116, 33));
    QCOMPARE(hint.mask(), inTheMiddle);
}

void TestHints::ampersandShowsAsItself()
{
    // Taken as prefix characters, "&&" would show one "&" and "&" none.
    TBVHint one;
    one.ActivateHint(TRect{100, 100, 200, 119}, QStringLiteral("&"));
    TBVHint two;
    two.ActivateHint(TRect{100, 100, 200, 119}, QStringLiteral("&&"));
    const int single = darkPixels(one);
    QVERIFY(single > 0);
    QVERIFY2(darkPixels(two) > single * 3 / 2, "\"&&\" should show two ampersands");
}

void TestHints::hintOfNearestParent()
{
    QWidget window;
    auto *group = new QGroupBox(&window);
    group->setToolTip(QStringLiteral("Улица"));
    auto *field = new QLineEdit(group);
    auto *own = new QLineEdit(group);
    own->setToolTip(QStringLiteral("Дом"));
    auto *frame = new QWidget(&window);
    auto *label = new QLabel(frame);
    QCOMPARE(hints::HintLayer::HintOf(field), QStringLiteral("Улица"));
    QCOMPARE(hints::HintLayer::HintOf(own), QStringLiteral("Дом"));
    QCOMPARE(hints::HintLayer::HintOf(group), QStringLiteral("Улица"));
    QCOMPARE(hints::HintLayer::HintOf(label), QString());
    QCOMPARE(hints::HintLayer::HintOf(nullptr), QString());
}

void TestHints::toolTipShowsInBalloon()
{
    QWidget window;
    window.setGeometry(50, 50, 300, 200);
    auto *layout = new QVBoxLayout(&window);
    auto *group = new QGroupBox(&window);
    group->setToolTip(QStringLiteral("A & B"));
    auto *field = new QLineEdit(group);
    auto *plain = new QLineEdit(&window);
    layout->addWidget(group);
    layout->addWidget(plain);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    hints::HintLayer &layer = hints::HintLayer::instance();
    hints::THintWindow *balloon = layer.HintWindow();
    const QPoint cursor = field->mapToGlobal(QPoint(5, 5));
    QHelpEvent onField(QEvent::ToolTip, QPoint(5, 5), cursor);
    QApplication::sendEvent(field, &onField);
    QVERIFY(balloon->isVisible());
    QCOMPARE(balloon->Caption(), QStringLiteral("A & B"));
    // Just below the pointer, the tail's tip 10 pixels above the body.
    QCOMPARE(balloon->x(), cursor.x());
    QCOMPARE(balloon->y(), cursor.y() + layer.CursorHeight - 10);

    // A control without a hint, and no parent with one: the balloon goes and none comes.
    QHelpEvent onPlain(QEvent::ToolTip, QPoint(5, 5), plain->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(plain, &onPlain);
    QVERIFY(!balloon->isVisible());
    QVERIFY(!layer.ActivateHint(plain, cursor));
    QVERIFY(!balloon->isVisible());

    // A click hides a hint that shows.
    QVERIFY(layer.ActivateHint(field, cursor));
    QTest::mouseClick(plain, Qt::LeftButton);
    QVERIFY(!balloon->isVisible());
}

QTEST_MAIN(TestHints)
#include "tst_hints.moc"

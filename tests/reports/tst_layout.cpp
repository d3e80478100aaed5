// Laying out the bands, which paints nothing: element positions on a recording target at two
// resolutions with printer offsets, word wrap and cutting, column texts too long for their boxes
// in both reports, and a fitted text's ink inside its box once painted.
#include "report_tests.h"

#include "directory/textcodec.h"
#include "reports/bandlayout.h"
#include "reports/layout.h"
#include "reports/paint.h"
#include "reports/recording.h"
#include "reports/run.h"

#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

using namespace reports;
using namespace reporttests;

// Drives the layout code and inspects what it records. positions() and columnTexts() write a town,
// open a view over it, pass it to runReport() with a RecordingTarget and look up records in
// target.pages; fittedTextStaysInItsBox() also paints one such record. wordWrap() and
// hundredthsRoundHalfAwayFromZero() call the layout functions directly and need no town. The
// folder, the database and both views come from TownFolder and are shared by all the test
// functions, so a test that needs rows writes its own town first and opens the view afterwards.
class TestReportsLayout : public QObject, protected TownFolder {
    Q_OBJECT

private slots:
    void positions_data();
    void positions();
    void wordWrap_data();
    void wordWrap();
    void columnTexts_data();
    void columnTexts();
    void fittedTextStaysInItsBox();
    void hundredthsRoundHalfAwayFromZero();
};

// Both rows describe the same places at two resolutions. The grey bar starts about 105.4 tenths of
// a millimetre from the paper's edge: 105.4 * 96 / 254 = 39.8 gives pixel 40 on the screen, and
// (105.4 - 42.3) * 600 / 254 = 149.05 gives 149 on the printer. A change to the template's figures
// therefore has to be carried into both rows.
void TestReportsLayout::positions_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<double>("offsetLeft");
    QTest::addColumn<double>("offsetTop");
    QTest::addColumn<QRect>("surname"); // first row's FAM box
    QTest::addColumn<QRect>("jux");     // the page-level text's box, left and top only
    QTest::addColumn<QRect>("greyBar"); // QRShape1
    // Screen: the pixel figures of the template tables plus the 10 mm margin (37.8 px).
    QTest::newRow("96 dpi, no offset") << 96 << 0.0 << 0.0 << QRect(81, 141, 107, 18)
                                       << QRect(727, 24, 0, 0) << QRect(40, 108, 714, 25);
    // A printer at 600 dpi with unprintable margins of 4.23 mm and 3.17 mm: (x - offset) * 600 /
    // 254.
    QTest::newRow("600 dpi, offsets") << 600 << 42.3 << 31.7 << QRect(405, 806, 669, 112)
                                      << QRect(4444, 75, 0, 0) << QRect(149, 599, 4462, 156);
}

void TestReportsLayout::positions()
{
    QFETCH(int, dpi);
    QFETCH(double, offsetLeft);
    QFETCH(double, offsetTop);
    QFETCH(QRect, surname);
    QFETCH(QRect, jux);
    QFETCH(QRect, greyBar);
    writeTown(3, 0);
    // The offsets are in tenths of a millimetre, like the layout's own positions, and are set
    // before the target is built from the device.
    Device device;
    device.dpiX = device.dpiY = dpi;
    device.offsetLeft = offsetLeft;
    device.offsetTop = offsetTop;
    RecordingTarget target(device);
    RunControl control;
    runReport(privatePersonsTemplate(), &private_, target, control);
    const auto &page = target.pages.at(0);
    // townOf() numbers surnames downwards from 999, so this one belongs to the person with phone
    // 20000, whose box the table gives as the first row's.
    const auto *fam = find(page, QStringLiteral("Фам999"));
    QVERIFY(fam);
    QCOMPARE(fam->device, surname);
    const auto *juxRecord = find(page, QStringLiteral("JUX"));
    QCOMPARE(juxRecord->device.topLeft(), jux.topLeft());
    // Takes the first shape in recording order, so the expected bar has to stay the first shape
    // recorded on the page.
    const auto bar = std::find_if(page.begin(), page.end(),
                                  [](const auto &r) { return r.style.kind == ItemKind::Shape; });
    QCOMPARE(bar->device, greyBar);
    QCOMPARE(bar->style.color, QColor(0xC0, 0xC0, 0xC0));
    // The heading lies on the bar and lets it show through; the row texts are opaque white.
    QVERIFY(!find(page, QStringLiteral("Фамилия"))->style.opaque);
    QVERIFY(fam->style.opaque);
}

// The heights are chosen around a 10 point font, whose size is 35.3 tenths of a millimetre. A box
// of 20 is lower than the letters' own size, 47.6 has room for one line but not for two, and 100
// takes two. A width factor of 1.5 holds either word alone but not both together. Factor 0 is a
// marker that makes wordWrap() work out the width from five letters instead.
void TestReportsLayout::wordWrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("widthFactor"); // box width as a multiple of the first word's width
    QTest::addColumn<double>("height");      // tenths of a millimetre
    QTest::addColumn<QString>("shown");
    QTest::newRow("fits") << QStringLiteral("Иванов") << 1.0 << 47.6 << QStringLiteral("Иванов");
    QTest::newRow("second word dropped")
        << QStringLiteral("Иванов Петров") << 1.5 << 47.6 << QStringLiteral("Иванов");
    QTest::newRow("two lines when the box is high enough")
        << QStringLiteral("Иванов Петров") << 1.5 << 100.0 << QStringLiteral("Иванов\nПетров");
    QTest::newRow("break after a hyphen")
        << QStringLiteral("Иванов-Петров") << 1.5 << 47.6 << QStringLiteral("Иванов-");
    QTest::newRow("one long word is cut")
        << QStringLiteral("Константинопольский") << 0.0 << 47.6 << QStringLiteral("Конст");
    QTest::newRow("box lower than a line shows nothing")
        << QStringLiteral("Иванов") << 1.0 << 20.0 << QString();
}

// Box widths are derived from measured text rather than fixed, so the cases hold whatever widths
// the installed font gives its letters. Text goes in as CP1251, one byte to a character, and is
// converted back only for the comparison.
void TestReportsLayout::wordWrap()
{
    QFETCH(QString, text);
    QFETCH(double, widthFactor);
    QFETCH(double, height);
    QFETCH(QString, shown);
    const TextMeasure measure(ReportFont{QStringLiteral("Arial"), 10, false});
    const std::string bytes = directory::toCp1251(text);
    // Splits at a space or a hyphen, so "Иванов Петров" and "Иванов-Петров" both give "Иванов" as
    // the unit of width. The hundredth added below keeps factor 1.0 from failing on floating-point
    // rounding when the word exactly equals its box.
    const std::string first = directory::toCp1251(text.section(QRegularExpression("[ -]"), 0, 0));
    // "Конст" and a sliver more: the cut keeps whole characters that fit.
    const double width = widthFactor > 0
                             ? measure.width(first) * widthFactor + 0.01
                             : measure.width(directory::toCp1251(QStringLiteral("Конст"))) + 0.5;
    std::string out;
    wrapText(bytes, width, height, measure, out);
    QCOMPARE(directory::fromCp1251(out), shown);
}

namespace {

// One private row and one enterprise row whose column texts are the defaults below with some
// replaced, written with fields wide enough for any of the texts the table tries.
void writeWideTown(const QString &dir, const QMap<QString, QString> &person,
                   const QMap<QString, QString> &enterprise)
{
    // The ids tie the rows together: phone 1 goes with person 1 and department 5 with enterprise
    // 5. The person's pair 1, 1 matches the first street and the enterprise's pair 2, 1 the
    // second, so replacing the street of one report leaves the other's alone.
    fixtures::Town town;
    town.persons = {
        {1, person["FAM"], person["IMIA"], person["OTCH"], 1, 1, person["DOM"], person["KV"]}};
    town.phones = {{1, person["NTLF"]}};
    town.streets = {{1, 1, person["NAME"]}, {2, 1, enterprise["NAME_2"]}};
    town.localities = {{1, person["NAME_1"]}, {2, enterprise["NAME_3"]}};
    town.departments = {{5, enterprise["NTLF"], enterprise["NAME"]}};
    town.enterprises = {{5, enterprise["NAME_1"], 2, 1, enterprise["DOM"]}};
    using town::Table;
    // Each width has to hold the longest value columnTexts_data() puts in that field, for instance
    // 60 letters in FAM (100), 15 digits in KV (20) and 10 digits in NTLF (12). A longer value
    // added there may need a wider field here.
    town.widths = {{Table::Lico, "FAM", 100},   {Table::Lico, "DOM", 20},
                   {Table::Lico, "KV", 20},     {Table::PayTLF, "NTLF", 12},
                   {Table::ULICA, "NAME", 60},  {Table::Punkt, "NAME", 60},
                   {Table::MESTO, "NTLF", 12},  {Table::MESTO, "NAME", 100},
                   {Table::FIRMA, "NAME", 100}, {Table::FIRMA, "DOM", 20}};
    fixtures::writeTown(dir, town);
}

} // namespace

// The column name serves three purposes in columnTexts(): it is the key of the value to replace,
// the text by which the template element is found, and the choice of box under test. The expected
// outcomes follow the order in which fitting gives way: width down to half, then size down to the
// smallest, and only then a cut or, for a number, further narrowing.
void TestReportsLayout::columnTexts_data()
{
    QTest::addColumn<bool>("enterprise");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    // "as is": word wrap shows it wholly, drawn as ever; "narrowed": on one line, its font
    // narrowed to just fill the box; "smaller": at half width and a smaller size; "cut": at
    // the smallest size and half width, cut at a character; "number": at the smallest size and
    // narrowed further, never cut.
    QTest::addColumn<QString>("drawn");
    // Letters without a space or hyphen, so wrapping has nowhere to break and the whole text has
    // to go on one line.
    const QString street30 = QStringLiteral("ВЕРХНЕПОДГОРНОКРАСНОАРМЕЙСКОГО");
    const QString twoWords = QStringLiteral("5-Я ИНТЕРНАЦИОНАЛЬНАЯ");
    QTest::newRow("private: phone of 5 digits") << false << "NTLF"
                                                << "20044"
                                                << "as is";
    QTest::newRow("private: phone of 7 digits") << false << "NTLF"
                                                << "2004410"
                                                << "narrowed";
    QTest::newRow("private: phone of 10 digits") << false << "NTLF"
                                                 << "2004410123"
                                                 << "narrowed";
    QTest::newRow("private: street of 30 letters") << false << "NAME" << street30 << "narrowed";
    QTest::newRow("private: street of two words") << false << "NAME" << twoWords << "narrowed";
    QTest::newRow("private: street that fits") << false << "NAME"
                                               << "5-Я СТЕПНАЯ"
                                               << "as is";
    QTest::newRow("private: surname of two words") << false << "FAM"
                                                   << "Длинноватый Двойнойфамилии"
                                                   << "narrowed";
    QTest::newRow("private: flat past half width") << false << "KV"
                                                   << "1234567890"
                                                   << "smaller";
    QTest::newRow("private: flat never cut") << false << "KV"
                                             << "123456789012345"
                                             << "number";
    // Sixty wide letters do not fit even at half width and the smallest size. Being text and not a
    // number, they may lose their end, whereas the 15 digits of the flat above must all stay.
    QTest::newRow("private: surname past the smallest size")
        << false << "FAM" << QString(60, QChar(u'Ш')) << "cut";
    QTest::newRow("private: house that fits") << false << "DOM"
                                              << "12а"
                                              << "as is";
    QTest::newRow("enterprises: phone of 5 digits") << true << "NTLF"
                                                    << "30025"
                                                    << "as is";
    QTest::newRow("enterprises: phone of 7 digits") << true << "NTLF"
                                                    << "3002588"
                                                    << "narrowed";
    QTest::newRow("enterprises: phone of 10 digits") << true << "NTLF"
                                                     << "3002588123"
                                                     << "narrowed";
    QTest::newRow("enterprises: enterprise of 50 characters")
        << true << "NAME_1"
        << "ЦЕНТРАЛЬНАЯ РАЙОННАЯ БИБЛИОТЕКА ИМЕНИ А.С. ПУШКИНА"
        << "narrowed";
    QTest::newRow("enterprises: street of 30 letters")
        << true << "NAME_2" << street30 << "narrowed";
    QTest::newRow("enterprises: street of two words") << true << "NAME_2" << twoWords << "narrowed";
    QTest::newRow("enterprises: department that fits") << true << "NAME"
                                                       << "Приёмная"
                                                       << "as is";
}

// Lays out a single row with one replaced value, finds the record of that column, and recomputes
// the drawn width from the recorded size and stretch to compare it with the box.
void TestReportsLayout::columnTexts()
{
    QFETCH(bool, enterprise);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, drawn);
    // Defaults that are short enough to leave the other columns unremarkable; only the column
    // under test is overwritten below.
    QMap<QString, QString> person{{"NTLF", "20001"},    {"FAM", "Иванов"},    {"IMIA", "Иван"},
                                  {"OTCH", "Иванович"}, {"NAME", "Ленина"},   {"DOM", "12"},
                                  {"KV", "3"},          {"NAME_1", "Луговое"}};
    QMap<QString, QString> firm{{"NTLF", "30001"},        {"NAME", "Приёмная"},
                                {"NAME_1", "Хлебозавод"}, {"NAME_2", "Садовая"},
                                {"NAME_3", "Заречье"},    {"DOM", "7"}};
    (enterprise ? firm : person)[column] = value;
    // Each data row starts from an empty folder, so no table of the previous town is left behind.
    QDir(dir_.path()).removeRecursively();
    writeWideTown(dir_.path(), person, firm);
    // The working directory may have been the folder just removed, so the new one at the same path
    // has to be entered again.
    QVERIFY(QDir::setCurrent(dir_.path()));
    directory::Query &view = enterprise ? enterprises_ : private_;
    if (enterprise) {
        view.setLines(directory::kEnterpriseInitialLines);
    } else {
        view.setLines(directory::kPrivateInitialLines);
    }
    view.open();
    // With exactly one row, the first record carrying the column's style is the one under test.
    QCOMPARE(view.rowCount(), 1);

    const Template &t = enterprise ? enterprisesTemplate() : privatePersonsTemplate();
    RecordingTarget target;
    RunControl control;
    runReport(t, &view, target, control);
    const auto &page = target.pages.at(0);
    const auto element = std::find_if(t.detail.elements.begin(), t.detail.elements.end(),
                                      [&](const Element &e) { return e.text == column; });
    // Each detail element has its own style number, counted from detailElements in template order:
    // the third element has the base plus 2. Searching by style also finds a text that was cut,
    // which a search for the full value would miss.
    const auto style = static_cast<std::uint16_t>(styleNumbers(t).detailElements +
                                                  (element - t.detail.elements.begin()));
    const auto record = std::find_if(page.begin(), page.end(),
                                     [&](const auto &r) { return r.item.style == style; });
    QVERIFY(record != page.end());
    const Item &item = record->item;
    const TextMeasure measure(element->font);
    // The font's size is turned into decipoints, the unit of item.decipoints: 10 points are 100. A
    // recorded 0 means that the font keeps its own size.
    const double box = element->widthTenths, own = element->font.pointSize * 10.0;
    // Width of what is drawn, in tenths of a millimetre.
    const double natural = measure.width(directory::toCp1251(record->text)) *
                           (item.decipoints ? item.decipoints / own : 1.0);
    // Stretch is in ten-thousandths of the normal width. A text 400 tenths wide at 10 points,
    // drawn at 80 decipoints with stretch 5000, comes to 400 * 0.8 * 0.5 = 160 tenths.
    const double narrowed = natural * item.stretch / 10000.0;
    if (drawn == QLatin1String("as is")) {
        QVERIFY(!item.fitted());
        QCOMPARE(record->text, value);
        return;
    }
    QVERIFY(item.fitted());
    QVERIFY2(narrowed <= box, qPrintable(QString::number(narrowed)));
    if (drawn == QLatin1String("cut")) {
        QCOMPARE(item.decipoints, kMinFitDecipoints);
        QCOMPARE(item.stretch, 5000);
        // The lower bound matters because an empty text would also pass the startsWith() check
        // below.
        QVERIFY(record->text.size() > 5 && record->text.size() < value.size());
        QVERIFY(value.startsWith(record->text));
        return;
    }
    QCOMPARE(record->text, value); // whole
    if (drawn == QLatin1String("narrowed")) {
        // As much narrower as it needs and no more: it fills its box.
        QCOMPARE(item.decipoints, 0);
        QVERIFY(item.stretch >= 5000 && item.stretch < 10000);
        // A box of 200 tenths has to be filled beyond 199.8; without this lower bound, a text
        // squeezed far more than necessary would pass.
        QVERIFY2(narrowed > box * 0.999, qPrintable(QString::number(narrowed)));
    } else if (drawn == QLatin1String("smaller")) {
        QCOMPARE(item.stretch, 5000);
        QVERIFY(item.decipoints >= kMinFitDecipoints && item.decipoints < own);
        // The stretch is pinned at one half here, so only the size can take up the slack, and the
        // tolerance is one percent instead of a tenth of one.
        QVERIFY2(narrowed > box * 0.99, qPrintable(QString::number(narrowed)));
    } else {
        // Also catches a misspelt outcome in the table, which would otherwise be checked as a
        // number.
        QCOMPARE(drawn, QStringLiteral("number"));
        QCOMPARE(item.decipoints, kMinFitDecipoints);
        QVERIFY(item.stretch < 5000);
        QVERIFY2(narrowed > box * 0.999, qPrintable(QString::number(narrowed)));
    }
}

// Checks real pixels where columnTexts() checks only computed widths. The item recorded for phone
// 20000 is painted twice, once with its own text and once with seven digits and the stretch
// fitOneLine() gives for them.
void TestReportsLayout::fittedTextStaysInItsBox()
{
    // A seven-digit number painted at screen resolution: its ink spans its box and stays in it.
    writeTown(1, 0);
    Device device;
    RecordingTarget target(device);
    RunControl control;
    const Template &t = privatePersonsTemplate();
    runReport(t, &private_, target, control);
    // Copies the record, since each pass below alters its own copy of the item and must start from
    // the recorded one.
    const auto record = *find(target.pages.at(0), QStringLiteral("20000"));
    for (const auto &[text, fitted] :
         {std::pair{QStringLiteral("20000"), false}, std::pair{QStringLiteral("2004410"), true}}) {
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        const std::string bytes = directory::toCp1251(text);
        Item item = record.item;
        const TextMeasure measure(t.detail.elements[0].font);
        if (fitted) {
            // The width goes from hundredths to tenths of a millimetre, so 1500 becomes 150.0.
            // Only the stretch is taken over, which suffices because a seven-digit phone is
            // narrowed without a change of size, as columnTexts() expects.
            item.stretch =
                fitOneLine(bytes, item.widthHundredths / 10.0, measure, 10, true).stretch;
        }
        // The recorded length is that of the five-digit text and has to follow the bytes actually
        // passed to paintItem().
        item.length = static_cast<std::uint16_t>(bytes.size());
        QPainter painter(&image);
        paintItem(painter, record.style, item, bytes, device);
        painter.end();
        // The limits start reversed, so the first dark pixel found sets both of them.
        int minX = image.width(), maxX = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Only the darker half of the grey scale counts as ink, which leaves out the faint
                // edge pixels of smoothed letters.
                if (qGray(image.pixel(x, y)) < 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        }
        const QRect box = deviceRect(item, device);
        // QRect::right() is the last column inside the box, left + width - 1, so the comparison
        // with <= is exact: a box from 10 with width 50 ends at 59.
        QVERIFY2(minX >= box.left() && maxX <= box.right(),
                 qPrintable(QStringLiteral("%1: ink %2-%3, box %4-%5")
                                .arg(text)
                                .arg(minX)
                                .arg(maxX)
                                .arg(box.left())
                                .arg(box.right())));
        if (fitted) {
            // The span stops short of the full width because digits have blank margins of their
            // own. In a box 40 pixels wide, the outermost dark columns must be more than 34 apart.
            QVERIFY(maxX - minX > box.width() * 0.85);
        }
    }
}

void TestReportsLayout::hundredthsRoundHalfAwayFromZero()
{
    // Every position an item takes, as std::lround gives it: each hundredth and each half
    // between two, and the doubles on either side of those halves, up to the ends of 16 bits.
    auto expected = [](double tenths) {
        // Rounds before clamping: 3276.75 tenths are 32767.5 hundredths, which round to 32768 and
        // are then held at 32767.
        return static_cast<std::int16_t>(
            std::clamp<long>(std::lround(tenths * 10.0), INT16_MIN, INT16_MAX));
    };
    // Counts in half hundredths, so odd values are the ties. The range runs two hundredths past
    // each end of 16 bits, from -32770 to 32769, to cover the clamping too.
    for (int twice = 2 * INT16_MIN - 4; twice <= 2 * INT16_MAX + 4; ++twice) {
        const double x = twice / 2.0;
        for (double v : {x, std::nextafter(x, -1e9), std::nextafter(x, 1e9)}) {
            // The division may itself round, but both functions receive the same double, so the
            // comparison stays exact.
            const double tenths = v / 10.0;
            // A plain comparison for some 393,000 values; on a failure, 17 significant digits
            // identify the exact double.
            if (hundredthsFromTenths(tenths) != expected(tenths)) {
                QFAIL(qPrintable(QStringLiteral("%1 tenths").arg(tenths, 0, 'g', 17)));
            }
        }
    }
    // Positions a layout reaches by sums of tenths.
    for (double tenths : {0.1 + 0.2, 123.45, -0.05, 0.05, 1e-300, -1e-300, 3276.75, -3276.85}) {
        // Among these, 123.45 gives 1235, 0.05 gives 1 and -0.05 gives -1, while the two tiny
        // values give 0.
        QCOMPARE(hundredthsFromTenths(tenths), expected(tenths));
    }
    QCOMPARE(hundredthsFromTenths(1e9), INT16_MAX);
    QCOMPARE(hundredthsFromTenths(-1e9), INT16_MIN);
    // The result is written out because std::lround() defines none for NaN, so expected() cannot
    // supply it.
    QCOMPARE(hundredthsFromTenths(std::nan("")), INT16_MIN);
}

// Creates the application object before the test object, as measuring and painting text with Qt
// fonts requires.
QTEST_MAIN(TestReportsLayout)
#include "tst_layout.moc"

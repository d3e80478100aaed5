// The report engine over small towns written by the test: pagination figures of both
// templates, element positions on a recording target at two resolutions with printer offsets,
// the empty and the closed view, a column the view lacks, word wrap and cutting, both cancel
// kinds, the running guard, a sort while a run walks the view, column texts too long for their
// boxes in both reports, the page store's file round trip and a file of the old format, pages
// laid out again from the run's snapshot against pages kept as the run made them, and the
// preview window (caption, paging, zooms, keys and tool tips, print without a printer, the
// counter while the pages come, PDF export, closing during the build, two at once), and saving
// and loading pages on a full and a read-only disk.
#include "fixtures.h"

#include "directory/query.h"
#include "directory/textcodec.h"
#include "directory/views.h"
#include "reports/layout.h"
#include "reports/pagestore.h"
#include "reports/paint.h"
#include "reports/pdfexport.h"
#include "reports/previewwindow.h"
#include "reports/printing.h"
#include "reports/quickrep.h"
#include "reports/recording.h"
#include "reports/run.h"
#include "ui/title.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace reports;

namespace {

// A town of `persons` private rows (phones 20000 + i, surnames in reverse order of the phones)
// and `enterprises` enterprise rows.
fixtures::Town townOf(int persons, int enterprises)
{
    fixtures::Town town;
    town.localities = {{1, QStringLiteral("Луговое")}};
    town.streets = {{1, 1, QStringLiteral("Ленина")}};
    for (int i = 0; i < persons; ++i) {
        town.persons.push_back({i + 1,
                                QStringLiteral("Фам%1").arg(999 - i, 3, 10, QLatin1Char('0')),
                                QStringLiteral("Имя"), QStringLiteral("Отчество"), 1, 1,
                                QString::number(i % 90 + 1), QString::number(i % 40)});
        town.phones.push_back({i + 1, QString::number(20000 + i)});
    }
    for (int i = 0; i < enterprises; ++i) {
        town.enterprises.push_back(
            {1000 + i, QStringLiteral("Завод %1").arg(i), 1, 1, QString::number(i + 1)});
        town.departments.push_back(
            {1000 + i, QString::number(30000 + i), QStringLiteral("Отдел %1").arg(i)});
    }
    return town;
}

// The detail bands of a page: one detail fill each.
int detailRows(const std::vector<RecordingTarget::Record> &page)
{
    return static_cast<int>(std::count_if(page.begin(), page.end(), [](const auto &r) {
        return r.item.style == StyleNumbers::detailFill;
    }));
}

const RecordingTarget::Record *find(const std::vector<RecordingTarget::Record> &page,
                                    const QString &text)
{
    for (const auto &r : page) {
        if (r.text == text) {
            return &r;
        }
    }
    return nullptr;
}

// Runs fn from the event loop once the window's run has built every page and returned.
template <typename Fn> void whenBuilt(PreviewWindow *window, Fn fn)
{
    QObject::connect(&window->store(), &PageStore::finishedChanged, window,
                     [window, fn] { QTimer::singleShot(0, window, fn); });
}

// A small tmpfs of its own on an empty folder, made full or read-only by the test; unmounted when
// it goes. Mounting takes root: mounted() is false otherwise, and why() says why.
class SmallDisk {
public:
    explicit SmallDisk(const QString &folder) : folder_(folder.toLocal8Bit())
    {
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=64k,mode=0755") == 0;
        if (!mounted_) {
            why_ = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ~SmallDisk()
    {
        if (mounted_) {
            ::umount2(folder_.constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    // Writes a file that takes every block left.
    bool fill() const
    {
        const QByteArray path = folder_ + "/filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return false;
        }
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    bool makeReadOnly() const
    {
        return ::mount(nullptr, folder_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
    QString why_;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReports : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    engine::Database database_{dir_.path().toStdString()};
    directory::Query private_{database_}, enterprises_{database_};

    void writeTown(int persons, int enterprises)
    {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        fixtures::writeTown(dir_.path(), townOf(persons, enterprises));
        QVERIFY(QDir::setCurrent(dir_.path()));
        private_.setLines(directory::kPrivateInitialLines);
        private_.open();
        enterprises_.setLines(directory::kEnterpriseInitialLines);
        enterprises_.open();
    }

private slots:
    void initTestCase();
    void pagination_data();
    void pagination();
    void positions_data();
    void positions();
    void emptyAndClosedView_data();
    void emptyAndClosedView();
    void missingColumn();
    void wordWrap_data();
    void wordWrap();
    void columnTexts_data();
    void columnTexts();
    void fittedTextStaysInItsBox();
    void oldFormatLoads();
    void cancel_data();
    void cancel();
    void runningGuard();
    void targetErrorEndsTheJob();
    void sortWhileRunning();
    void saveAndLoad();
    void laidOutAgain_data();
    void laidOutAgain();
    void pdfExport(); // before any other test exports a PDF
    void previewWindow();
    void closingPreviewAbortsRun();
    void twoPreviewsAtOnce();
    void printWithoutPrinter();
    void previewKeys();
    void previewDuringTheBuild();
    void fullAndReadOnlyDisks();
};

void TestReports::initTestCase()
{
    // No printer here, whatever the machine has: the client library asks a server that is not
    // there. The CUPS test prints through a server of its own.
    qputenv("CUPS_SERVER", dir_.filePath(QStringLiteral("no-cups.sock")).toLocal8Bit());
}

void TestReports::pagination_data()
{
    QTest::addColumn<bool>("enterprise");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("perPage");
    QTest::addColumn<double>("paperLength");
    // Private persons: 265 title + 39 * 64 fit in 2770; later pages 43 * 64.
    QTest::newRow("private 1 row") << false << 1 << QList<int>{1} << 2970.0;
    QTest::newRow("private 39 fill one page") << false << 39 << QList<int>{39} << 2970.0;
    QTest::newRow("private 40th alone on page 2") << false << 40 << QList<int>{39, 1} << 2970.0;
    QTest::newRow("private 82") << false << 82 << QList<int>{39, 43} << 2970.0;
    QTest::newRow("private 83") << false << 83 << QList<int>{39, 43, 1} << 2970.0;
    // Landscape paper is 210 mm long: 25 rows after the title, 29 on later pages.
    QTest::newRow("private landscape 55") << false << 55 << QList<int>{25, 29, 1} << 2100.0;
    // Enterprises: 29 rows of 85 after the title, 32 on later pages.
    QTest::newRow("enterprises 29") << true << 29 << QList<int>{29} << 2970.0;
    QTest::newRow("enterprises 30") << true << 30 << QList<int>{29, 1} << 2970.0;
    QTest::newRow("enterprises 62") << true << 62 << QList<int>{29, 32, 1} << 2970.0;
}

void TestReports::pagination()
{
    QFETCH(bool, enterprise);
    QFETCH(int, rows);
    QFETCH(QList<int>, perPage);
    QFETCH(double, paperLength);
    writeTown(enterprise ? 0 : rows, enterprise ? rows : 0);
    const Template &t = enterprise ? enterprisesTemplate() : privatePersonsTemplate();
    Device device;
    device.paperLength = paperLength;
    RecordingTarget target(device);
    RunControl control;
    QCOMPARE(runReport(t, enterprise ? &enterprises_ : &private_, target, control), RunEnd::Done);
    QCOMPARE(static_cast<int>(target.pages.size()), perPage.size());
    const int bandHeight = enterprise ? 850 : 640; // hundredths of a millimetre
    for (int p = 0; p < perPage.size(); ++p) {
        const auto &page = target.pages[static_cast<std::size_t>(p)];
        QCOMPARE(detailRows(page), perPage[p]);
        // The first row starts at 36.5 mm on page 1 (10 mm margin + 26.5 mm title), 10 mm later.
        const auto first = std::find_if(page.begin(), page.end(), [](const auto &r) {
            return r.item.style == StyleNumbers::detailFill;
        });
        QCOMPARE(first->item.topHundredths, p == 0 ? 3650 : 1000);
        QCOMPARE(first->item.leftHundredths, 1000);
        const auto lastRow = std::find_if(page.rbegin(), page.rend(), [](const auto &r) {
            return r.item.style == StyleNumbers::detailFill;
        });
        QCOMPARE(lastRow->item.topHundredths,
                 first->item.topHundredths + (perPage[p] - 1) * bandHeight);
        // The title only on page 1; "JUX" last on every page, at 192.35 mm, 6.35 mm.
        QCOMPARE(find(page, t.reportTitle) != nullptr, p == 0);
        QCOMPARE(page.back().text, QStringLiteral("JUX"));
        QCOMPARE(page.back().item.leftHundredths, 19235);
        QCOMPARE(page.back().item.topHundredths, 635);
    }
    const QStringList expectedCalls = [&] {
        QStringList calls{QStringLiteral("begin ") + t.reportTitle};
        for (int p = 0; p < perPage.size(); ++p) {
            calls << QStringLiteral("start") << QStringLiteral("end");
        }
        return calls << QStringLiteral("job");
    }();
    QCOMPARE(target.calls, expectedCalls);
    // The view has been walked and stays on its last row.
    QCOMPARE((enterprise ? enterprises_ : private_).currentRow(), rows - 1);
}

void TestReports::positions_data()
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

void TestReports::positions()
{
    QFETCH(int, dpi);
    QFETCH(double, offsetLeft);
    QFETCH(double, offsetTop);
    QFETCH(QRect, surname);
    QFETCH(QRect, jux);
    QFETCH(QRect, greyBar);
    writeTown(3, 0);
    Device device;
    device.dpiX = device.dpiY = dpi;
    device.offsetLeft = offsetLeft;
    device.offsetTop = offsetTop;
    RecordingTarget target(device);
    RunControl control;
    runReport(privatePersonsTemplate(), &private_, target, control);
    const auto &page = target.pages.at(0);
    const auto *fam = find(page, QStringLiteral("Фам999"));
    QVERIFY(fam);
    QCOMPARE(fam->device, surname);
    const auto *juxRecord = find(page, QStringLiteral("JUX"));
    QCOMPARE(juxRecord->device.topLeft(), jux.topLeft());
    const auto bar = std::find_if(page.begin(), page.end(),
                                  [](const auto &r) { return r.style.kind == ItemKind::Shape; });
    QCOMPARE(bar->device, greyBar);
    QCOMPARE(bar->style.color, QColor(0xC0, 0xC0, 0xC0));
    // The heading lies on the bar and lets it show through; the row texts are opaque white.
    QVERIFY(!find(page, QStringLiteral("Фамилия"))->style.opaque);
    QVERIFY(fam->style.opaque);
}

void TestReports::emptyAndClosedView_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("empty") << false;
    QTest::newRow("closed") << true;
}

void TestReports::emptyAndClosedView()
{
    QFETCH(bool, closed);
    writeTown(0, 2);
    if (closed) {
        private_.close();
    }
    RecordingTarget target;
    RunControl control;
    runReport(privatePersonsTemplate(), &private_, target, control);
    QCOMPARE(target.calls,
             (QStringList{QStringLiteral("begin Частные лица"), QStringLiteral("start"),
                          QStringLiteral("end"), QStringLiteral("job")}));
    const auto &page = target.pages.at(0);
    QCOMPARE(detailRows(page), 1);
    QVERIFY(find(page, QStringLiteral("Частные лица")));
    QVERIFY(find(page, QStringLiteral("Нас. пункт")));
    QVERIFY(find(page, QStringLiteral("JUX")));
    // The date of the day in the short format; the plain "C" locale of a bare system gives the
    // Russian one.
    QVERIFY(find(page, reportDate(QDate::currentDate())));
    if (QLocale::system().language() == QLocale::C) {
        QCOMPARE(reportDate(QDate(2026, 12, 21)), QStringLiteral("21.12.2026"));
    }
    // The empty detail band: eight boxes without text.
    const auto firstDetail = std::find_if(page.begin(), page.end(), [](const auto &r) {
        return r.item.style == StyleNumbers::detailFill;
    });
    QVERIFY(std::all_of(firstDetail + 1, firstDetail + 9,
                        [](const auto &r) { return r.text.isEmpty() && r.style.opaque; }));
}

void TestReports::missingColumn()
{
    writeTown(2, 0);
    Template t = privatePersonsTemplate();
    t.detail.elements[1].text = QStringLiteral("NOSUCH"); // FAM
    RecordingTarget target;
    RunControl control;
    QCOMPARE(runReport(t, &private_, target, control), RunEnd::Done);
    const auto &page = target.pages.at(0);
    QCOMPARE(detailRows(page), 2);
    QVERIFY(!find(page, QStringLiteral("Фам999")));
    QVERIFY(find(page, QStringLiteral("20000"))); // the other columns still print
    QVERIFY(find(page, QStringLiteral("20001")));
}

void TestReports::wordWrap_data()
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

void TestReports::wordWrap()
{
    QFETCH(QString, text);
    QFETCH(double, widthFactor);
    QFETCH(double, height);
    QFETCH(QString, shown);
    const TextMeasure measure(ReportFont{QStringLiteral("Arial"), 10, false});
    const std::string bytes = directory::toCp1251(text);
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
    fixtures::Town town;
    town.persons = {
        {1, person["FAM"], person["IMIA"], person["OTCH"], 1, 1, person["DOM"], person["KV"]}};
    town.phones = {{1, person["NTLF"]}};
    town.streets = {{1, 1, person["NAME"]}, {2, 1, enterprise["NAME_2"]}};
    town.localities = {{1, person["NAME_1"]}, {2, enterprise["NAME_3"]}};
    town.departments = {{5, enterprise["NTLF"], enterprise["NAME"]}};
    town.enterprises = {{5, enterprise["NAME_1"], 2, 1, enterprise["DOM"]}};
    using town::Table;
    town.widths = {{Table::Lico, "FAM", 100},   {Table::Lico, "DOM", 20},
                   {Table::Lico, "KV", 20},     {Table::PayTLF, "NTLF", 12},
                   {Table::ULICA, "NAME", 60},  {Table::Punkt, "NAME", 60},
                   {Table::MESTO, "NTLF", 12},  {Table::MESTO, "NAME", 100},
                   {Table::FIRMA, "NAME", 100}, {Table::FIRMA, "DOM", 20}};
    fixtures::writeTown(dir, town);
}

} // namespace

void TestReports::columnTexts_data()
{
    QTest::addColumn<bool>("enterprise");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    // "as is": word wrap shows it wholly, drawn as ever; "narrowed": on one line, its font
    // narrowed to just fill the box; "smaller": at half width and a smaller size; "cut": at
    // the smallest size and half width, cut at a character; "number": at the smallest size and
    // narrowed further, never cut.
    QTest::addColumn<QString>("drawn");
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

void TestReports::columnTexts()
{
    QFETCH(bool, enterprise);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, drawn);
    QMap<QString, QString> person{{"NTLF", "20001"},    {"FAM", "Иванов"},    {"IMIA", "Иван"},
                                  {"OTCH", "Иванович"}, {"NAME", "Ленина"},   {"DOM", "12"},
                                  {"KV", "3"},          {"NAME_1", "Луговое"}};
    QMap<QString, QString> firm{{"NTLF", "30001"},        {"NAME", "Приёмная"},
                                {"NAME_1", "Хлебозавод"}, {"NAME_2", "Садовая"},
                                {"NAME_3", "Заречье"},    {"DOM", "7"}};
    (enterprise ? firm : person)[column] = value;
    QDir(dir_.path()).removeRecursively();
    writeWideTown(dir_.path(), person, firm);
    QVERIFY(QDir::setCurrent(dir_.path()));
    directory::Query &view = enterprise ? enterprises_ : private_;
    if (enterprise) {
        view.setLines(directory::kEnterpriseInitialLines);
    } else {
        view.setLines(directory::kPrivateInitialLines);
    }
    view.open();
    QCOMPARE(view.rowCount(), 1);

    const Template &t = enterprise ? enterprisesTemplate() : privatePersonsTemplate();
    RecordingTarget target;
    RunControl control;
    runReport(t, &view, target, control);
    const auto &page = target.pages.at(0);
    const auto element = std::find_if(t.detail.elements.begin(), t.detail.elements.end(),
                                      [&](const Element &e) { return e.text == column; });
    const auto style = static_cast<std::uint16_t>(styleNumbers(t).detailElements +
                                                  (element - t.detail.elements.begin()));
    const auto record = std::find_if(page.begin(), page.end(),
                                     [&](const auto &r) { return r.item.style == style; });
    QVERIFY(record != page.end());
    const Item &item = record->item;
    const TextMeasure measure(element->font);
    const double box = element->widthTenths, own = element->font.pointSize * 10.0;
    // Width of what is drawn, in tenths of a millimetre.
    const double natural = measure.width(directory::toCp1251(record->text)) *
                           (item.decipoints ? item.decipoints / own : 1.0);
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
        QVERIFY(record->text.size() > 5 && record->text.size() < value.size());
        QVERIFY(value.startsWith(record->text));
        return;
    }
    QCOMPARE(record->text, value); // whole
    if (drawn == QLatin1String("narrowed")) {
        // As much narrower as it needs and no more: it fills its box.
        QCOMPARE(item.decipoints, 0);
        QVERIFY(item.stretch >= 5000 && item.stretch < 10000);
        QVERIFY2(narrowed > box * 0.999, qPrintable(QString::number(narrowed)));
    } else if (drawn == QLatin1String("smaller")) {
        QCOMPARE(item.stretch, 5000);
        QVERIFY(item.decipoints >= kMinFitDecipoints && item.decipoints < own);
        QVERIFY2(narrowed > box * 0.99, qPrintable(QString::number(narrowed)));
    } else {
        QCOMPARE(drawn, QStringLiteral("number"));
        QCOMPARE(item.decipoints, kMinFitDecipoints);
        QVERIFY(item.stretch < 5000);
        QVERIFY2(narrowed > box * 0.999, qPrintable(QString::number(narrowed)));
    }
}

void TestReports::fittedTextStaysInItsBox()
{
    // A seven-digit number painted at screen resolution: its ink spans its box and stays in it.
    writeTown(1, 0);
    Device device;
    RecordingTarget target(device);
    RunControl control;
    const Template &t = privatePersonsTemplate();
    runReport(t, &private_, target, control);
    const auto record = *find(target.pages.at(0), QStringLiteral("20000"));
    for (const auto &[text, fitted] :
         {std::pair{QStringLiteral("20000"), false}, std::pair{QStringLiteral("2004410"), true}}) {
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        const std::string bytes = directory::toCp1251(text);
        Item item = record.item;
        const TextMeasure measure(t.detail.elements[0].font);
        if (fitted) {
            item.stretch =
                fitOneLine(bytes, item.widthHundredths / 10.0, measure, 10, true).stretch;
        }
        item.length = static_cast<std::uint16_t>(bytes.size());
        QPainter painter(&image);
        paintItem(painter, record.style, item, bytes, device);
        painter.end();
        int minX = image.width(), maxX = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        }
        const QRect box = deviceRect(item, device);
        QVERIFY2(minX >= box.left() && maxX <= box.right(),
                 qPrintable(QStringLiteral("%1: ink %2-%3, box %4-%5")
                                .arg(text)
                                .arg(minX)
                                .arg(maxX)
                                .arg(box.left())
                                .arg(box.right())));
        if (fitted) {
            QVERIFY(maxX - minX > box.width() * 0.85);
        }
    }
}

void TestReports::cancel_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("lastCall");
    QTest::newRow("stop") << static_cast<int>(CancelKind::Stop) << QStringLiteral("job");
    QTest::newRow("abort") << static_cast<int>(CancelKind::Abort) << QStringLiteral("drop");
}

void TestReports::cancel()
{
    QFETCH(int, kind);
    QFETCH(QString, lastCall);
    writeTown(100, 0);
    RecordingTarget target;
    RunControl control;
    int calls = 0;
    QList<int> progress;
    control.progress = [&](int percent) { progress.append(percent); };
    // Called before the title and before each row: the sixth call comes before row 5 (1-based).
    control.letMessagesThrough = [&] {
        if (++calls == 6) {
            control.request(static_cast<CancelKind>(kind));
        }
    };
    const RunEnd end = runReport(privatePersonsTemplate(), &private_, target, control);
    QCOMPARE(end, kind == static_cast<int>(CancelKind::Stop) ? RunEnd::Stopped : RunEnd::Aborted);
    QCOMPARE(detailRows(target.pages.at(0)), 4);
    QCOMPARE(progress, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(target.calls.last(), lastCall);
    // A stopped run ends its last page ("JUX" on it); an aborted one drops it unended.
    QCOMPARE(target.calls.contains(QStringLiteral("end")), lastCall == QStringLiteral("job"));
    QCOMPARE(private_.currentRow(), 3); // the row the walk had reached
}

void TestReports::runningGuard()
{
    writeTown(3, 2);
    QuickRep report(privatePersonsTemplate(), &private_);
    QuickRep other(enterprisesTemplate(), &enterprises_);
    RecordingTarget target;
    RunControl control;
    bool checked = false;
    control.letMessagesThrough = [&] {
        if (checked) {
            return;
        }
        checked = true;
        QVERIFY(report.running());
        RecordingTarget second;
        RunControl secondControl;
        QCOMPARE(report.run(second, secondControl), std::nullopt); // refused
        QVERIFY(second.calls.isEmpty());
        report.Preview(); // nothing: no window, returns at once
        QVERIFY(!report.lastPreview());
        report.Print();
        // The other report may run meanwhile.
        RecordingTarget third;
        QCOMPARE(other.run(third, secondControl), std::optional<RunEnd>(RunEnd::Done));
    };
    QCOMPARE(report.run(target, control), std::optional<RunEnd>(RunEnd::Done));
    QVERIFY(checked);
    QVERIFY(!report.running());
    QCOMPARE(detailRows(target.pages.at(0)), 3);
}

void TestReports::targetErrorEndsTheJob()
{
    // A device that fails on page 2: the job ends with what was built, the error goes on to
    // the caller, and the report is idle again.
    class Failing : public RecordingTarget {
    public:
        void startPage() override
        {
            if (pages.size() == 1) {
                throw std::runtime_error("Принтер не отвечает");
            }
            RecordingTarget::startPage();
        }
    };
    writeTown(60, 0);
    QuickRep report(privatePersonsTemplate(), &private_);
    Failing target;
    RunControl control;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, report.run(target, control));
    QVERIFY(!report.running());
    QCOMPARE(target.pages.size(), std::size_t{1});
    QCOMPARE(target.calls.mid(target.calls.size() - 2),
             (QStringList{QStringLiteral("end"), QStringLiteral("job")}));
}

void TestReports::sortWhileRunning()
{
    writeTown(10, 0);
    RecordingTarget target;
    RunControl control;
    int calls = 0;
    control.letMessagesThrough = [&] {
        if (++calls == 3) { // before row 2: the user sorts the view by surname
            private_.setText(std::string(directory::kPrivateView) + " ORDER BY F.FAM");
            private_.open();
        }
    };
    QCOMPARE(runReport(privatePersonsTemplate(), &private_, target, control), RunEnd::Done);
    // The run prints the rows it started with, in their order, to the end.
    const auto &page = target.pages.at(0);
    QCOMPARE(detailRows(page), 10);
    QVERIFY(find(page, QStringLiteral("20009")));
    QVERIFY(find(page, QStringLiteral("20000"))->item.topHundredths <
            find(page, QStringLiteral("20009"))->item.topHundredths);
    // The re-sorted view is not moved by the rest of the walk.
    QCOMPARE(private_.currentRow(), 0);
    QCOMPARE(private_.fieldText(QStringLiteral("FAM")), QStringLiteral("Фам990"));
}

void TestReports::saveAndLoad()
{
    fixtures::Town town = townOf(50, 0);
    town.phones[0].number = QStringLiteral("2004410"); // a fitted text, last in phone order
    QDir(dir_.path()).removeRecursively();
    fixtures::writeTown(dir_.path(), town);
    QVERIFY(QDir::setCurrent(dir_.path()));
    private_.setLines(directory::kPrivateInitialLines);
    private_.open();
    PageStore store(96, 2100, 2970);
    RunControl control;
    runReport(privatePersonsTemplate(), &private_, store, control);
    QCOMPARE(store.pageCount(), 2);
    const auto fitted = [](const StoredPage &p) {
        return std::count_if(p.items.begin(), p.items.end(),
                             [](const Item &i) { return i.fitted(); });
    };
    QCOMPARE(fitted(store.page(0)), 0);
    QCOMPARE(fitted(store.page(1)), 1);
    const QString path = dir_.filePath(QStringLiteral("pages.qrp"));
    QString error;
    QVERIFY2(store.save(path, &error), qPrintable(error));

    // Cancelled after the first page: the file saved before stays, and a cancelled load
    // leaves the pages as they were.
    const auto cancel = [](int done, int pages) { return done < 1 && pages == 2; };
    const qint64 size = QFileInfo(path).size();
    QVERIFY(!store.save(path, &error, cancel));
    QVERIFY(error.isEmpty());
    QCOMPARE(QFileInfo(path).size(), size);
    PageStore loaded(96, 2100, 2970);
    LoadRefusal cancelled = LoadRefusal::None;
    QVERIFY(!loaded.load(path, &error, cancel, &cancelled));
    QVERIFY(error.isEmpty());
    QCOMPARE(cancelled, LoadRefusal::Cancelled);
    QCOMPARE(loaded.pageCount(), 0);

    QVERIFY2(loaded.load(path, &error), qPrintable(error));
    QCOMPARE(loaded.title(), QStringLiteral("Частные лица"));
    QCOMPARE(loaded.pageCount(), 2);
    QVERIFY(loaded.styles() == store.styles());
    for (int p = 0; p < 2; ++p) {
        const StoredPage back = loaded.page(p);
        const StoredPage made = store.page(p);
        QCOMPARE(back.text, made.text);
        QVERIFY(!made.items.empty());
        QVERIFY(std::equal(back.items.begin(), back.items.end(), made.items.begin(),
                           made.items.end(), [](const Item &a, const Item &b) {
                               return a.leftHundredths == b.leftHundredths &&
                                      a.topHundredths == b.topHundredths &&
                                      a.widthHundredths == b.widthHundredths &&
                                      a.heightHundredths == b.heightHundredths &&
                                      a.style == b.style && a.length == b.length &&
                                      a.stretch == b.stretch && a.decipoints == b.decipoints;
                           }));
    }

    // A missing file and a damaged one: an error, and the pages stay.
    LoadRefusal refusal = LoadRefusal::None;
    QVERIFY(!loaded.load(dir_.filePath(QStringLiteral("none.qrp")), &error, {}, &refusal));
    QVERIFY(error.contains(QStringLiteral("none.qrp")));
    QCOMPARE(refusal, LoadRefusal::Unopened);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const QByteArray original = bytes;
    file.resize(bytes.size() - 7); // cut short
    file.close();
    QVERIFY(!loaded.load(path, &error, {}, &refusal));
    QCOMPARE(refusal, LoadRefusal::Texts);
    bytes[40] = '\xff'; // a count or a style index out of bounds
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    damaged.close();
    loaded.load(path, &error); // may or may not be accepted, but must not crash
    QCOMPARE(loaded.pageCount(), 2);

    // A fitted text whose stretch is out of its bounds, and fits in a file that claims the
    // version before them: refused, the pages stay. The seven-digit number's item is found by
    // its style (the telephone's, 13, with the top bit) and its length.
    const qsizetype number = original.indexOf(QByteArray("\x0d\x80\x07\x00", 4));
    QVERIFY(number > 0);
    struct Patch {
        qsizetype offset;
        int value;
        LoadRefusal refusal; // in version 1 the style's top bit is no fitted mark
    };
    for (const auto &[offset, value, why] :
         {Patch{number + 4, 0, LoadRefusal::Fitted}, Patch{number + 4, 10001, LoadRefusal::Fitted},
          Patch{8, 1, LoadRefusal::StyleIndex}}) {
        QByteArray patched = original;
        patched[offset] = static_cast<char>(value & 0xff);
        patched[offset + 1] = static_cast<char>(value >> 8);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(patched);
        out.close();
        QVERIFY2(!loaded.load(path, &error, {}, &refusal), qPrintable(QString::number(value)));
        QCOMPARE(refusal, why);
        QCOMPARE(loaded.pageCount(), 2);
    }
}

void TestReports::laidOutAgain_data()
{
    QTest::addColumn<bool>("enterprise");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("stopAfter"); // rows walked before a stop; -1: the whole view
    QTest::addColumn<double>("paperLength");
    QTest::addColumn<int>("pages");
    // Pages: the title page, pages that only follow one, and a last one that is partly full.
    QTest::newRow("private 126") << false << 126 << -1 << 2970.0 << 4;
    QTest::newRow("private landscape 55") << false << 55 << -1 << 2100.0 << 3;
    QTest::newRow("private stopped after 90 of 200") << false << 200 << 90 << 2970.0 << 3;
    QTest::newRow("private empty view") << false << 0 << -1 << 2970.0 << 1;
    QTest::newRow("enterprises 100") << true << 100 << -1 << 2970.0 << 4;
}

void TestReports::laidOutAgain()
{
    QFETCH(bool, enterprise);
    QFETCH(int, rows);
    QFETCH(int, stopAfter);
    QFETCH(double, paperLength);
    QFETCH(int, pages);
    fixtures::Town town = townOf(enterprise ? 0 : rows, enterprise ? rows : 0);
    if (!enterprise && rows > 50) {
        town.phones[50].number = QStringLiteral("2004410"); // a fitted text, last by phone
    }
    QDir(dir_.path()).removeRecursively();
    fixtures::writeTown(dir_.path(), town);
    QVERIFY(QDir::setCurrent(dir_.path()));
    private_.setLines(directory::kPrivateInitialLines);
    private_.open();
    enterprises_.setLines(directory::kEnterpriseInitialLines);
    enterprises_.open();

    // One run into two stores: one is offered the run's layout and lays its pages out again,
    // the other is not and keeps the pages as the run made them.
    class Both : public Target {
    public:
        Both(PageStore &again, PageStore &kept) : again_(again), kept_(kept) {}
        Device device() const override { return again_.device(); }
        void beginJob(const QString &title, const std::vector<Style> &styles) override
        {
            again_.beginJob(title, styles);
            kept_.beginJob(title, styles);
        }
        void startPage() override
        {
            again_.startPage();
            kept_.startPage();
        }
        void draw(const Item &item, std::string_view text) override
        {
            again_.draw(item, text);
            kept_.draw(item, text);
        }
        void endPage() override
        {
            again_.endPage();
            kept_.endPage();
        }
        void endJob() override
        {
            again_.endJob();
            kept_.endJob();
        }
        void dropJob() override
        {
            again_.dropJob();
            kept_.dropJob();
        }
        void keepLayout(const ReportLayout &layout) override { again_.keepLayout(layout); }
        void pageBands(std::size_t first, std::size_t end) override
        {
            again_.pageBands(first, end);
        }

    private:
        PageStore &again_, &kept_;
    };
    const double paperWidth = paperLength < 2970 ? 2970 : 2100;
    PageStore again(96, paperWidth, paperLength), kept(96, paperWidth, paperLength);
    Both both(again, kept);
    RunControl control;
    int walked = 0;
    control.progress = [&](int) {
        if (++walked == stopAfter) {
            control.request(CancelKind::Stop);
        }
    };
    const Template &t = enterprise ? enterprisesTemplate() : privatePersonsTemplate();
    runReport(t, enterprise ? &enterprises_ : &private_, both, control);
    QVERIFY(again.laysOutAgain());
    QVERIFY(!kept.laysOutAgain());
    QCOMPARE(kept.pageCount(), pages);
    QCOMPARE(again.pageCount(), pages);

    // A later query and tables replaced on disk change nothing in the pages.
    writeTown(3, 3);
    private_.setText(std::string(directory::kPrivateView) + " ORDER BY F.FAM");
    private_.open();

    // Every page, last first and then in order (each laid out with nothing left from the one
    // before), and once more from those kept laid out: item for item and text for text.
    QList<int> order;
    for (int p = pages - 1; p >= 0; --p) {
        order.append(p);
    }
    for (int p = 0; p < pages; ++p) {
        order.append(p);
    }
    for (int p : order) {
        const StoredPage made = kept.page(p), laid = again.page(p);
        QVERIFY(!made.items.empty());
        QCOMPARE(laid.items.size(), made.items.size());
        QVERIFY2(std::memcmp(laid.items.data(), made.items.data(),
                             made.items.size() * sizeof(Item)) == 0,
                 qPrintable(QStringLiteral("page %1").arg(p)));
        QCOMPARE(laid.text, made.text);
    }
    if (!enterprise && rows > 50 && stopAfter < 0) {
        const StoredPage last = again.page(pages - 1);
        QVERIFY(std::any_of(last.items.begin(), last.items.end(),
                            [](const Item &i) { return i.fitted(); }));
    }

    // Saved, both give the same file.
    const QString againPath = dir_.filePath(QStringLiteral("again.qrp"));
    const QString keptPath = dir_.filePath(QStringLiteral("kept.qrp"));
    QString error;
    QVERIFY2(again.save(againPath, &error), qPrintable(error));
    QVERIFY2(kept.save(keptPath, &error), qPrintable(error));
    QFile a(againPath), b(keptPath);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray againBytes = a.readAll();
    QVERIFY(againBytes.size() > 100);
    QVERIFY(againBytes == b.readAll());

    // Where each page begins, a word a page; at most eight pages are kept laid out.
    QVERIFY2(again.memoryBytes() <= 2 * sizeof(std::size_t) * static_cast<std::size_t>(pages),
             qPrintable(QString::number(again.memoryBytes())));
    QVERIFY(again.cachedBytes() < PageStore::kCachedPages * 10000 + 1000);
}

void TestReports::oldFormatLoads()
{
    // Pages saved before fitted texts existed (version 1): three private rows on one page.
    PageStore store(96, 2100, 2970);
    QString error;
    QVERIFY2(store.load(QStringLiteral(REPORTS_TEST_DATA "/pages-v1.qrp"), &error),
             qPrintable(error));
    QCOMPARE(store.title(), QStringLiteral("Частные лица"));
    QCOMPARE(store.pageCount(), 1);
    const StoredPage page = store.page(0);
    QVERIFY(std::none_of(page.items.begin(), page.items.end(),
                         [](const Item &i) { return i.fitted(); }));
    for (const char *text : {"Частные лица", "Нас. пункт", "20000", "Фам997", "JUX"}) {
        QVERIFY2(page.text.find(directory::toCp1251(QString::fromUtf8(text))) != std::string::npos,
                 text);
    }
    // The same town built today gives the same page, item for item and text for text: texts
    // that fit their boxes are drawn as they always were. Only the date differs by the day.
    writeTown(3, 0);
    PageStore today(96, 2100, 2970);
    RunControl control;
    runReport(privatePersonsTemplate(), &private_, today, control);
    const StoredPage made = today.page(0);
    QCOMPARE(made.items.size(), page.items.size());
    // The date follows the title in the title band.
    const auto dateStyle =
        static_cast<std::uint16_t>(styleNumbers(privatePersonsTemplate()).titleElements + 1);
    std::size_t oldAt = 0, newAt = 0;
    for (std::size_t n = 0; n < page.items.size(); ++n) {
        const Item &was = page.items[n], &is = made.items[n];
        QVERIFY(std::memcmp(&was, &is, sizeof(Item)) == 0 || was.style == dateStyle);
        if (was.style != dateStyle) {
            QCOMPARE(made.text.substr(newAt, is.length), page.text.substr(oldAt, was.length));
        }
        oldAt += was.length;
        newAt += is.length;
    }

    // Saved again in the present format, the pages come back the same.
    const QString path = dir_.filePath(QStringLiteral("again.qrp"));
    QVERIFY2(store.save(path, &error), qPrintable(error));
    PageStore again(96, 2100, 2970);
    QVERIFY2(again.load(path, &error), qPrintable(error));
    QCOMPARE(again.page(0).text, page.text);
    QCOMPARE(again.page(0).items.size(), page.items.size());
}

void TestReports::previewWindow()
{
    writeTown(50, 0);
    QuickRep report(privatePersonsTemplate(), &private_);
    bool seen = false;
    connect(&report, &QuickRep::previewOpened, this, [&](PreviewWindow *window) {
        QVERIFY(window->isVisible());
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        QCOMPARE(window->windowTitle(), QStringLiteral("Частные лица"));
        QCOMPARE(window->zoom(), PreviewWindow::Zoom::PageWidth);
        QTimer::singleShot(20000, window, &QWidget::close); // a failed check must not hang
        // Checked once the run has built every page and returned to wait for the window.
        whenBuilt(window, [&, window] {
            seen = true;
            QCOMPARE(window->store().pageCount(), 2);
            QVERIFY(window->store().laysOutAgain());
            QCOMPARE(window->pageText(), QStringLiteral("Страница 1 из 2"));
            QVERIFY(window->printOffered());
            QVERIFY(!report.running());
            window->nextPage();
            QCOMPARE(window->pageText(), QStringLiteral("Страница 2 из 2"));
            window->nextPage(); // stays on the last page
            QCOMPARE(window->currentPage(), 1);
            window->firstPage();
            QCOMPARE(window->currentPage(), 0);
            window->setZoom(PreviewWindow::Zoom::WholePage);
            window->setZoom(PreviewWindow::Zoom::TrueSize);
            // Loading a missing file: an error message, and the pages stay.
            QTimer::singleShot(0, window, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    box->accept();
                }
            });
            QVERIFY(!window->loadPages(dir_.filePath(QStringLiteral("missing.qrp"))));
            QCOMPARE(window->store().pageCount(), 2);
            // A saved file loaded back shows as pages from a file.
            QVERIFY(window->savePages(dir_.filePath(QStringLiteral("p.qrp"))));
            QVERIFY(window->loadPages(dir_.filePath(QStringLiteral("p.qrp"))));
            QVERIFY(window->fromFile());
            QVERIFY(!window->store().laysOutAgain()); // a file's pages are kept as read
            QCOMPARE(window->store().pageCount(), 2);
            QVERIFY(window->exportPdf(dir_.filePath(QStringLiteral("p.pdf"))));
            QVERIFY(QFile(dir_.filePath(QStringLiteral("p.pdf"))).size() > 1000);
            QTest::keyClick(window, Qt::Key_Escape);
        });
    });
    report.Preview(); // returns when Esc has closed the window
    QVERIFY(seen);
    QVERIFY(!report.lastPreview());
}

void TestReports::closingPreviewAbortsRun()
{
    writeTown(400, 0); // 10 pages
    QuickRep report(privatePersonsTemplate(), &private_);
    int pages = -1;
    connect(&report, &QuickRep::previewOpened, this, [&](PreviewWindow *window) {
        connect(&window->store(), &PageStore::pageAdded, window, [&, window](int index) {
            if (index == 0) {
                QCOMPARE(window->currentPage(), 0); // shown as soon as it is built
                window->close();
            }
            pages = window->store().pageCount();
        });
    });
    report.Preview();
    QCOMPARE(pages, 1); // no further page built after the close
    QVERIFY(!report.running());
    QVERIFY(private_.currentRow() < 50);
}

void TestReports::twoPreviewsAtOnce()
{
    writeTown(5, 3);
    QuickRep report(privatePersonsTemplate(), &private_);
    QList<PreviewWindow *> windows;
    connect(&report, &QuickRep::previewOpened, this, [&](PreviewWindow *window) {
        windows.append(window);
        QTimer::singleShot(20000, window, &QWidget::close);
        whenBuilt(window, [&, window] {
            if (windows.size() == 1) {
                report.Preview();             // a second preview of the same report, its run ended
                QVERIFY(window->isVisible()); // closing the second left the first alone
                QCOMPARE(window->store().pageCount(), 1);
            }
            window->close();
        });
    });
    report.Preview();
    QCOMPARE(windows.size(), 2);
}

void TestReports::printWithoutPrinter()
{
    if (printerInstalled()) {
        QSKIP("a printer is installed here; the CUPS test covers printing");
    }
    writeTown(3, 0);
    QuickRep report(privatePersonsTemplate(), &private_);
    bool started = false;
    connect(&report, &QuickRep::printStarted, this, [&] { started = true; });
    const int before = static_cast<int>(QApplication::topLevelWidgets().size());
    report.Print();
    QVERIFY(!started);
    QCOMPARE(static_cast<int>(QApplication::topLevelWidgets().size()), before);
    QCOMPARE(private_.currentRow(), 0); // no run walked the view
}

namespace {

QAction *actionNamed(QWidget *window, const QString &text)
{
    for (QAction *a : window->findChildren<QAction *>()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

// Accepts the next message box and hands back its text.
void acceptNextBox(QObject *context, QString *text)
{
    QTimer::singleShot(0, context, [context, text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->accept();
        } else {
            acceptNextBox(context, text);
        }
    });
}

} // namespace

void TestReports::previewKeys()
{
    writeTown(200, 0); // 5 pages
    QuickRep report(privatePersonsTemplate(), &private_);
    bool seen = false;
    connect(&report, &QuickRep::previewOpened, this, [&](PreviewWindow *window) {
        QTimer::singleShot(20000, window, &QWidget::close);
        whenBuilt(window, [&, window] {
            seen = true;
            QVERIFY(QTest::qWaitForWindowActive(window));
            QCOMPARE(window->store().pageCount(), 5);
            const struct {
                Qt::Key key;
                Qt::KeyboardModifiers modifiers;
                int page;
            } paging[] = {
                {Qt::Key_PageDown, Qt::NoModifier, 1}, {Qt::Key_PageDown, Qt::NoModifier, 2},
                {Qt::Key_PageUp, Qt::NoModifier, 1},   {Qt::Key_End, Qt::NoModifier, 4},
                {Qt::Key_PageDown, Qt::NoModifier, 4}, {Qt::Key_Home, Qt::NoModifier, 0}};
            for (const auto &step : paging) {
                QTest::keyClick(window, step.key, step.modifiers);
                QCOMPARE(window->currentPage(), step.page);
            }
            // Zoom by key through the three scales, from the whole page, the smallest, to the
            // largest and back one step.
            auto *view = window->findChild<PageView *>();
            window->setZoom(PreviewWindow::Zoom::WholePage);
            QList<int> dpis{view->dpi()};
            for (int n = 0; n < 3; ++n) {
                QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
                dpis.append(view->dpi());
            }
            QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
            dpis.append(view->dpi());
            QVERIFY2(dpis[0] < dpis[1] && dpis[1] < dpis[2] && dpis[2] == dpis[3] &&
                         dpis[4] == dpis[1],
                     qPrintable(QDebug::toString(dpis)));

            // Each button's tool tip names its key.
            for (const auto &[text, key] : {std::pair{"Первая", "Home"},
                                            {"Предыдущая", "PgUp"},
                                            {"Следующая", "PgDown"},
                                            {"Последняя", "End"},
                                            {"Сохранить", "Ctrl+S"},
                                            {"Открыть", "Ctrl+O"},
                                            {"Закрыть", "Esc"},
                                            {"100 %", "Ctrl++"}}) {
                QAction *a = actionNamed(window, QString::fromUtf8(text));
                QVERIFY2(a && a->toolTip().contains(QLatin1String(key)), text);
            }
            // Without a printer, print and printer setup are off and say why, keys included.
            for (const char *text : {"Печать", "Настройка принтера"}) {
                QAction *a = actionNamed(window, QString::fromUtf8(text));
                QVERIFY(!a->isEnabled());
                QVERIFY2(a->toolTip().contains(QStringLiteral("принтер не установлен")), text);
            }
            const auto windows = QApplication::topLevelWidgets().size();
            QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier); // nothing happens
            QCOMPARE(QApplication::topLevelWidgets().size(), windows);
            QTest::keyClick(window, Qt::Key_Escape);
        });
    });
    report.Preview(); // returns when Esc has closed the window
    QVERIFY(seen);
}

void TestReports::previewDuringTheBuild()
{
    // While the pages come, the counter tells the pages built, the bar the rows walked, and the
    // user may page through what is there.
    writeTown(400, 0); // 10 pages: 39 rows, then 43 each
    QuickRep report(privatePersonsTemplate(), &private_);
    QStringList counters;
    QList<int> percents;
    connect(&report, &QuickRep::previewOpened, this, [&](PreviewWindow *window) {
        auto *bar = window->findChild<QProgressBar *>();
        connect(&window->store(), &PageStore::pageAdded, window, [&, window, bar](int index) {
            counters.append(window->pageText());
            percents.append(bar->value());
            if (index == 3) {
                QTest::keyClick(window, Qt::Key_PageDown);
                QCOMPARE(window->currentPage(), 1);
                QTest::keyClick(window, Qt::Key_End);
                QCOMPARE(window->currentPage(), 3);
            }
        });
        whenBuilt(window, [window, bar] {
            QVERIFY(bar->isHidden());
            window->close();
        });
    });
    report.Preview();
    QCOMPARE(counters.size(), 10);
    QCOMPARE(counters.first(), QStringLiteral("Страница 1 из 1"));
    QCOMPARE(counters[3], QStringLiteral("Страница 1 из 4"));
    QCOMPARE(counters[4], QStringLiteral("Страница 4 из 5"));
    QCOMPARE(counters.last(), QStringLiteral("Страница 4 из 10"));
    // Page n (1-based, before the last) is ended when the first row of page n + 1 comes:
    // after 39 + 43 (n - 1) rows of 400.
    QCOMPARE(percents.first(), 39 * 100 / 400);
    QCOMPARE(percents[8], (39 + 43 * 8) * 100 / 400);
    QCOMPARE(percents.last(), 100);
}

void TestReports::pdfExport()
{
    writeTown(50, 0);
    QuickRep report(privatePersonsTemplate(), &private_);
    bool seen = false;
    connect(&report, &QuickRep::previewOpened, this, [&](PreviewWindow *window) {
        QTimer::singleShot(20000, window, &QWidget::close);
        whenBuilt(window, [&, window] {
            seen = true;
            // At first the documents folder and the report title as the file name (the tests
            // before this one export no PDF).
            QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (documents.isEmpty() || !QDir(documents).exists()) {
                documents = QDir::homePath();
            }
            QCOMPARE(window->proposedPdfPath(),
                     QDir(documents).filePath(QStringLiteral("Частные лица.pdf")));
            // A folder that does not exist: the message names the file and the system's
            // reason, and no file is left behind.
            QString message;
            acceptNextBox(window, &message);
            const QString bad = dir_.filePath(QStringLiteral("nowhere/list.pdf"));
            QVERIFY(!window->exportPdf(bad));
            QVERIFY2(message.contains(QStringLiteral("list.pdf")) &&
                         message.contains(QStringLiteral("Нет такого файла или каталога")),
                     qPrintable(message));
            QVERIFY(!QFile::exists(bad));
            // Written, and the folder is proposed from now on, in every preview window.
            const QString good = dir_.filePath(QStringLiteral("list.pdf"));
            QVERIFY(window->exportPdf(good));
            const qint64 size = QFile(good).size();
            QVERIFY(size > 1000);
            // Cancelled after its first page, an export leaves the earlier file as it was.
            QString error;
            QVERIFY(!writePdf(window->store(), good, &error, [](int, int) { return false; }));
            QVERIFY(error.isEmpty());
            QCOMPARE(QFile(good).size(), size);
            QCOMPARE(window->proposedPdfPath(), dir_.filePath(QStringLiteral("Частные лица.pdf")));
            window->close();
        });
    });
    report.Preview();
    QVERIFY(seen);
    // The PDF's title and creator, when the PDF tools are at hand.
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty()) {
        return;
    }
    QProcess info;
    info.start(pdfinfo, {dir_.filePath(QStringLiteral("list.pdf"))});
    QVERIFY(info.waitForFinished());
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Title: *Частные лица\n"))),
             qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(
                 QStringLiteral("Creator: *Телефонный справочник %1\n").arg(DIR_VERSION))),
             qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Pages: *2\n"))), qPrintable(out));
}

void TestReports::fullAndReadOnlyDisks()
{
    QTemporaryDir mountPoint;
    SmallDisk disk(mountPoint.path());
    if (!disk.mounted()) {
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (it takes root): ") +
                         disk.why()));
    }
    // The file saved before: the one page of the old format's fixture, far smaller than the five
    // pages the failed saves would write in its place.
    const QDir folder(mountPoint.path());
    const QString old = folder.filePath(QStringLiteral("old.qrp"));
    QVERIFY(QFile::copy(QStringLiteral(REPORTS_TEST_DATA "/pages-v1.qrp"), old));
    const QByteArray original = fileBytes(old);
    QVERIFY(!original.isEmpty());
    QVERIFY(disk.fill());
    writeTown(200, 0); // 5 pages
    QuickRep report(privatePersonsTemplate(), &private_);
    bool seen = false;
    connect(&report, &QuickRep::previewOpened, this, [&](PreviewWindow *window) {
        QTimer::singleShot(30000, window, &QWidget::close);
        whenBuilt(window, [&, window] {
            seen = true;
            // Runs the command and takes the text of the message box it opens; the box stays open
            // past the two seconds after which the progress window would show, and no progress
            // window may show above it.
            const auto messageOf = [window](const std::function<bool()> &command) {
                QString text;
                bool progressShown = false;
                QTimer::singleShot(0, window, [&] {
                    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    if (!box) {
                        return;
                    }
                    QTest::qWait(2300);
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        progressShown |= qobject_cast<QProgressDialog *>(w) && w->isVisible();
                    }
                    text = box->text();
                    box->accept();
                });
                const bool done = command();
                return std::tuple{done, text, progressShown};
            };
            const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden);
            const QString pdf = folder.filePath(QStringLiteral("old.pdf"));
            struct Command {
                QString path;
                std::function<bool()> run;
            };
            const Command commands[] = {{old, [&] { return window->savePages(old); }},
                                        {pdf, [&] { return window->exportPdf(pdf); }}};
            for (const auto &[readOnly, reason] :
                 {std::pair{false, QStringLiteral("Нет свободного места на устройстве")},
                  std::pair{true, QStringLiteral("Файловая система доступна только для чтения")}}) {
                if (readOnly) {
                    QVERIFY(disk.makeReadOnly());
                }
                for (const Command &command : commands) {
                    const auto [written, text, progressShown] = messageOf(command.run);
                    QVERIFY2(!written, qPrintable(command.path));
                    QCOMPARE(text, QStringLiteral("Не удаётся записать файл «%1»: %2")
                                       .arg(QDir::toNativeSeparators(command.path), reason));
                    QVERIFY2(!progressShown, qPrintable(command.path));
                    // The old file is as it was, and no file of the failed save is left.
                    QVERIFY2(fileBytes(old) == original, qPrintable(command.path));
                    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), entries);
                }
            }
            // Loading from the read-only disk: a missing file is named with the reason, the old
            // file loads.
            const QString missing = folder.filePath(QStringLiteral("none.qrp"));
            const auto [loaded, text, progressShown] =
                messageOf([&] { return window->loadPages(missing); });
            QVERIFY(!loaded);
            QCOMPARE(text,
                     QStringLiteral("Не удаётся открыть файл «%1»: Нет такого файла или каталога")
                         .arg(QDir::toNativeSeparators(missing)));
            QVERIFY(!progressShown);
            QVERIFY(window->loadPages(old));
            QCOMPARE(window->store().pageCount(), 1);
            window->close();
        });
    });
    report.Preview();
    QVERIFY(seen);
}

QTEST_MAIN(TestReports)
#include "tst_reports.moc"

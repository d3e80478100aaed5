// The page store and its codec: the file round trip with its cancels and damaged files, the kind
// and place of each refusal of a file, the errors that name the file they could not open, save
// or export and the page the store does not have, pages laid out again from the run's snapshot
// against pages kept as the run made them, and a file of the old format.
#include "report_tests.h"

#include "directory/textcodec.h"
#include "reports/bandlayout.h"
#include "reports/pagecodec.h"
#include "reports/pageerror.h"
#include "reports/pagestore.h"
#include "reports/pdfexport.h"
#include "reports/run.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace reports;
using namespace reporttests;

class TestReportsStore : public QObject, protected TownFolder {
    Q_OBJECT

private slots:
    void oldFormatLoads();
    void saveAndLoad();
    void refusalsNameTheirPlace_data();
    void refusalsNameTheirPlace();
    void failuresNameTheirFile();
    void laidOutAgain_data();
    void laidOutAgain();
};

void TestReportsStore::saveAndLoad()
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
    VERIFY_DONE(store.save(path));

    // Cancelled after the first page: the file saved before stays, and a cancelled load
    // leaves the pages as they were.
    const auto cancel = [](int done, int pages) { return done < 1 && pages == 2; };
    const qint64 size = QFileInfo(path).size();
    const PageResult saveCancelled = store.save(path, cancel);
    QVERIFY(!saveCancelled);
    QCOMPARE(saveCancelled.error().kind(), PageErrorKind::Cancelled);
    QVERIFY(saveCancelled.error().message().isEmpty());
    QCOMPARE(QFileInfo(path).size(), size);
    PageStore loaded(96, 2100, 2970);
    const PageResult loadCancelled = loaded.load(path, cancel);
    QVERIFY(!loadCancelled);
    QVERIFY(loadCancelled.error().message().isEmpty());
    QCOMPARE(loadCancelled.error().kind(), PageErrorKind::Cancelled);
    QCOMPARE(loaded.pageCount(), 0);

    VERIFY_DONE(loaded.load(path));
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
    const PageResult missing = loaded.load(dir_.filePath(QStringLiteral("none.qrp")));
    QVERIFY(!missing);
    QVERIFY(missing.error().message().contains(QStringLiteral("none.qrp")));
    QCOMPARE(missing.error().kind(), PageErrorKind::Unopened);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const QByteArray original = bytes;
    file.resize(bytes.size() - 7); // cut short
    file.close();
    const PageResult cut = loaded.load(path);
    QVERIFY(!cut);
    QCOMPARE(cut.error().kind(), PageErrorKind::Texts);
    bytes[40] = '\xff'; // a count or a style index out of bounds
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    damaged.close();
    static_cast<void>(loaded.load(path)); // may or may not be accepted, but must not crash
    QCOMPARE(loaded.pageCount(), 2);

    // A fitted text whose stretch is out of its bounds, and fits in a file that claims the
    // version before them: refused, the pages stay. The seven-digit number's item is found by
    // its style (the telephone's, 13, with the top bit) and its length.
    const qsizetype number = original.indexOf(QByteArray("\x0d\x80\x07\x00", 4));
    QVERIFY(number > 0);
    struct Patch {
        qsizetype offset;
        int value;
        PageErrorKind kind; // in version 1 the style's top bit is no fitted mark
    };
    for (const auto &[offset, value, why] : {Patch{number + 4, 0, PageErrorKind::Fitted},
                                             Patch{number + 4, 10001, PageErrorKind::Fitted},
                                             Patch{8, 1, PageErrorKind::StyleIndex}}) {
        QByteArray patched = original;
        patched[offset] = static_cast<char>(value & 0xff);
        patched[offset + 1] = static_cast<char>(value >> 8);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(patched);
        out.close();
        const PageResult refused = loaded.load(path);
        QVERIFY2(!refused, qPrintable(QString::number(value)));
        QCOMPARE(refused.error().kind(), why);
        QCOMPARE(loaded.pageCount(), 2);
    }
}

namespace {

// Changes to the second page of twoPages(): none, a style past the file's one style, a fitted
// text stretched past its natural width, texts shorter than the items' lengths.
enum class SecondPage { AsItIs, ThirdItemsStyle, SecondItemStretched, TextsShort };

// A file of `claimed` pages of which two are there, as the codec writes them: one text style,
// three items of 2, 1 and 3 bytes of text on each page, the second page changed as `change`
// says.
QByteArray twoPages(SecondPage change, std::uint32_t claimed)
{
    std::string out;
    pagecodec::appendHeader(out, {QStringLiteral("T"), 2100, 2970, {Style{}}}, claimed);
    StoredPage page;
    for (const int length : {2, 1, 3}) {
        Item item;
        item.widthHundredths = item.heightHundredths = 500;
        item.length = static_cast<std::uint16_t>(length);
        page.items.push_back(item);
    }
    page.text = "ABCDEF";
    pagecodec::appendPage(out, page);
    switch (change) {
    case SecondPage::AsItIs:
        break;
    case SecondPage::ThirdItemsStyle:
        page.items[2].style = 1;
        break;
    case SecondPage::SecondItemStretched:
        page.items[1].stretch = 10001;
        break;
    case SecondPage::TextsShort:
        page.text = "ABC";
        break;
    }
    pagecodec::appendPage(out, page);
    return QByteArray::fromStdString(out);
}

} // namespace

void TestReportsStore::refusalsNameTheirPlace_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind"); // -1: loaded
    QTest::addColumn<int>("page"); // 1-based; 0: not in a page
    QTest::addColumn<int>("item"); // 1-based; 0: not in an item
    const auto kind = [](PageErrorKind k) { return static_cast<int>(k); };
    const QByteArray good = twoPages(SecondPage::AsItIs, 2);
    QTest::newRow("both pages sound") << good << -1 << 0 << 0;
    QTest::newRow("magic in lower case")
        << QByteArray("d") + good.mid(1) << kind(PageErrorKind::Magic) << 0 << 0;
    QTest::newRow("a style not there: page 2, item 3")
        << twoPages(SecondPage::ThirdItemsStyle, 2) << kind(PageErrorKind::StyleIndex) << 2 << 3;
    QTest::newRow("a stretch past the width: page 2, item 2")
        << twoPages(SecondPage::SecondItemStretched, 2) << kind(PageErrorKind::Fitted) << 2 << 2;
    QTest::newRow("texts short of the lengths: page 2")
        << twoPages(SecondPage::TextsShort, 2) << kind(PageErrorKind::Texts) << 2 << 0;
    // Cut before the last 6 bytes of page 2's items, its text size and its texts: the items
    // it claims no longer fit in what is left.
    QTest::newRow("cut in page 2's items")
        << good.left(good.size() - 16) << kind(PageErrorKind::ItemCount) << 2 << 0;
    QTest::newRow("a third page claimed, the file ends")
        << twoPages(SecondPage::AsItIs, 3) << kind(PageErrorKind::Truncated) << 3 << 0;
    QTest::newRow("a byte after the last page")
        << good + QByteArray(1, 'x') << kind(PageErrorKind::TrailingData) << 0 << 0;
}

void TestReportsStore::refusalsNameTheirPlace()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(int, page);
    QFETCH(int, item);
    const QString path = dir_.filePath(QStringLiteral("placed.qrp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    PageStore store(96, 2100, 2970);
    const PageResult loaded = store.load(path);
    if (kind < 0) {
        VERIFY_DONE(loaded);
        QCOMPARE(store.pageCount(), 2);
        return;
    }
    QVERIFY(!loaded);
    const PageError &error = loaded.error();
    QCOMPARE(static_cast<int>(error.kind()), kind);
    QCOMPARE(error.place(),
             (PagePlace{path, static_cast<std::size_t>(page), static_cast<std::size_t>(item)}));
    QCOMPARE(error.message(), QStringLiteral("Файл «%1» не является файлом страниц отчёта")
                                  .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(QString::fromUtf8(error.what()), error.message());
    QCOMPARE(store.pageCount(), 0);
}

void TestReportsStore::failuresNameTheirFile()
{
    // A file that cannot be opened, saved or exported is named by the error, with the system's
    // reason; a page past the store's pages is its error too, thrown.
    writeTown(3, 0);
    PageStore store(96, 2100, 2970);
    RunControl control;
    runReport(privatePersonsTemplate(), &private_, store, control);
    QCOMPARE(store.pageCount(), 1);
    const QString nowhere = dir_.filePath(QStringLiteral("nowhere/pages.qrp"));
    const QString pdf = dir_.filePath(QStringLiteral("nowhere/pages.pdf"));
    const QString reason = QStringLiteral("Нет такого файла или каталога");
    const struct {
        const char *what;
        PageResult result;
        QString file;
        PageErrorKind kind;
        QString message;
    } cases[] = {
        {"load", store.load(nowhere), nowhere, PageErrorKind::Unopened,
         QStringLiteral("Не удаётся открыть файл «%1»: %2").arg(nowhere, reason)},
        {"save", store.save(nowhere), nowhere, PageErrorKind::Unwritable,
         QStringLiteral("Не удаётся записать файл «%1»: %2").arg(nowhere, reason)},
        {"export", writePdf(store, pdf), pdf, PageErrorKind::Unwritable,
         QStringLiteral("Не удаётся записать файл «%1»: %2").arg(pdf, reason)},
    };
    for (const auto &c : cases) {
        QVERIFY2(!c.result, c.what);
        QCOMPARE(c.result.error().kind(), c.kind);
        QCOMPARE(c.result.error().message(), c.message);
        QCOMPARE(c.result.error().place(), PagePlace{c.file});
    }
    QVERIFY(!QFileInfo::exists(pdf));
    QCOMPARE(store.pageCount(), 1); // the failed load left the pages

    for (const int index : {-1, 1}) {
        try {
            static_cast<void>(store.page(index));
            QFAIL(qPrintable(QStringLiteral("page %1 given").arg(index)));
        } catch (const PageError &error) {
            QCOMPARE(error.kind(), PageErrorKind::NoSuchPage);
            QCOMPARE(error.place().page, static_cast<std::size_t>(index + 1));
            QCOMPARE(error.message(),
                     QStringLiteral("В отчёте нет страницы %1 (страниц в нём: 1)").arg(index + 1));
        }
    }
}

void TestReportsStore::laidOutAgain_data()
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
    // The walk reads its rows a block of 1,024 at a time; laid out again, one by one.
    QTest::newRow("private 2600, three blocks") << false << 2600 << -1 << 2970.0 << 61;
    QTest::newRow("private stopped after 1030 of 2600") << false << 2600 << 1030 << 2970.0 << 25;
    QTest::newRow("enterprises 100") << true << 100 << -1 << 2970.0 << 4;
}

void TestReportsStore::laidOutAgain()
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
    VERIFY_DONE(again.save(againPath));
    VERIFY_DONE(kept.save(keptPath));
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

void TestReportsStore::oldFormatLoads()
{
    // Pages saved before fitted texts existed (version 1): three private rows on one page.
    PageStore store(96, 2100, 2970);
    VERIFY_DONE(store.load(QStringLiteral(REPORTS_TEST_DATA "/pages-v1.qrp")));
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
    VERIFY_DONE(store.save(path));
    PageStore again(96, 2100, 2970);
    VERIFY_DONE(again.load(path));
    QCOMPARE(again.page(0).text, page.text);
    QCOMPARE(again.page(0).items.size(), page.items.size());
}

QTEST_MAIN(TestReportsStore)
#include "tst_store.moc"

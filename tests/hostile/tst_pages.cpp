// Saved-pages files that we did not write, loaded into a preview window: foreign files, every
// truncation of a file of our own, and headers that claim huge sizes (page, item, style counts,
// text lengths near 2^32). Each load gives a message naming the file and leaves the window as
// it was: its pages, its page, its zoom and whether they came from a file. A file claiming
// four billion pages fails without any large allocation. Extreme files within the format's
// bounds (a paper 0.1 mm wide, 65535 lines in one item) load and show at every zoom.
#include "errorboxes.h"
#include "fixtures.h"

#include "directory/query.h"
#include "directory/views.h"
#include "reports/Unit5.h"
#include "reports/pagestore.h"
#include "reports/previewwindow.h"
#include "reports/quickrep.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>

using namespace reports;

// The largest single allocation through operator new while `g_tracking` is on: a loader that
// sizes its vectors from a header would show here before it could fail.
namespace {
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};
} // namespace

void *operator new(std::size_t size)
{
    if (g_tracking.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// The nothrow forms too (std::stable_sort's buffer comes from them), so that every block freed
// here was allocated here; a sanitizer's own nothrow form would not match the free above.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace {

// A pages file written field by field as the format says, each count given explicitly so that
// a case can make it lie. Items are 12 bytes; texts follow the items of their page.
class PagesFile {
public:
    PagesFile() : out_(&bytes_, QIODevice::WriteOnly)
    {
        out_.setByteOrder(QDataStream::LittleEndian);
    }

    PagesFile &raw(const QByteArray &data)
    {
        out_.writeRawData(data.constData(), static_cast<int>(data.size()));
        return *this;
    }
    PagesFile &u8(quint8 v) { return out_ << v, *this; }
    PagesFile &u16(quint16 v) { return out_ << v, *this; }
    PagesFile &u32(quint32 v) { return out_ << v, *this; }
    PagesFile &i16(qint16 v) { return out_ << v, *this; }

    // Magic, version, title "T", A4 portrait.
    PagesFile &header(quint16 version = 1, quint16 width = 2100, quint16 length = 2970)
    {
        return raw("DIRPAGES").u16(version).u32(1).raw("T").u16(width).u16(length);
    }
    // One text style of Arial 10.
    PagesFile &oneStyle(quint8 kind = 2, quint16 points = 10, quint16 familySize = 5,
                        const QByteArray &family = "Arial")
    {
        return u16(1)
            .u8(kind)
            .u32(0xFF000000u)
            .u8(0)
            .u8(0)
            .u8(0)
            .u16(points)
            .u16(familySize)
            .raw(family);
    }
    // One item of style `style` with `length` bytes of text.
    PagesFile &item(quint16 style = 0, quint16 length = 2)
    {
        return i16(100).i16(100).i16(1000).i16(500).u16(style).u16(length);
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream out_;
};

QByteArray goodFile()
{
    return PagesFile().header().oneStyle().u32(1).u32(1).item().u32(2).raw("AB").bytes();
}

struct WindowState {
    int pages, page;
    QString text, title;
    bool fromFile;
    PreviewWindow::Zoom zoom;
    QByteArray firstPageText;
    bool operator==(const WindowState &) const = default;
};

WindowState stateOf(PreviewWindow &window)
{
    return {window.store().pageCount(),
            window.currentPage(),
            window.pageText(),
            window.store().title(),
            window.fromFile(),
            window.zoom(),
            window.store().pageCount() > 0 ? QByteArray::fromStdString(window.store().page(0).text)
                                           : QByteArray()};
}

} // namespace

class TestHostilePages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void handBuiltFileIsAccepted();
    void hostileFileLeavesWindowAsItWas_data();
    void hostileFileLeavesWindowAsItWas();
    void everyTruncationOfOurOwnFileFails();
    void fourBillionPagesFailWithoutLargeAllocation_data();
    void fourBillionPagesFailWithoutLargeAllocation();
    void pathsThatAreNoFile();
    void extremeButWellFormedFileShows_data();
    void extremeButWellFormedFileShows();

private:
    // Loads the file into the window, expecting a failure with a message; the window is
    // compared with its state before the load.
    void expectRefused(const QString &path);

    QTemporaryDir dir_;
    QString home_;
    std::unique_ptr<engine::Database> database_;
    std::unique_ptr<directory::Query> view_;
    std::unique_ptr<TForm5> form_;
    std::unique_ptr<PreviewWindow> window_;
    QByteArray ours_; // a file saved by the window itself
};

void TestHostilePages::initTestCase()
{
    QVERIFY(dir_.isValid());
    home_ = QDir::currentPath();
    fixtures::writeTown(dir_.path(), fixtures::smallTown());
    QVERIFY(QDir::setCurrent(dir_.path()));
    database_ = std::make_unique<engine::Database>(std::filesystem::current_path());
    view_ = std::make_unique<directory::Query>(*database_);
    view_->setLines(directory::kPrivateInitialLines);
    view_->open();
    form_ = std::make_unique<TForm5>(view_.get());
    window_ = std::make_unique<PreviewWindow>(form_->QuickRep1->forPreview());
    RunControl control;
    control.letMessagesThrough = [] {};
    QCOMPARE(form_->QuickRep1->run(window_->store(), control), std::optional(RunEnd::Done));
    window_->attachRun(nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->store().pageCount(), 1);
    QCOMPARE(window_->currentPage(), 0);
    window_->setZoom(PreviewWindow::Zoom::WholePage);
    const QString path = dir_.filePath(QStringLiteral("ours.qrp"));
    QVERIFY(window_->savePages(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ours_ = file.readAll();
    QVERIFY(ours_.size() > 100);
}

void TestHostilePages::cleanupTestCase()
{
    window_.reset();
    form_.reset();
    view_.reset();
    QDir::setCurrent(home_);
}

void TestHostilePages::handBuiltFileIsAccepted()
{
    // The builder's well-formed file loads: the cases below fail for what they change alone.
    PageStore store(96, 2100, 2970);
    const QString path = dir_.filePath(QStringLiteral("good.qrp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(goodFile());
    file.close();
    const PageResult loaded = store.load(path);
    QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error().message()));
    QCOMPARE(store.pageCount(), 1);
    QCOMPARE(QByteArray::fromStdString(store.page(0).text), QByteArray("AB"));
}

void TestHostilePages::expectRefused(const QString &path)
{
    const WindowState before = stateOf(*window_);
    ErrorBoxWatcher boxes;
    QVERIFY(!window_->loadPages(path));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).icon, QMessageBox::Warning);
    QVERIFY2(boxes.seen().at(0).text.contains(path), qPrintable(boxes.seen().at(0).text));
    QVERIFY(stateOf(*window_) == before);
    QVERIFY(window_->isVisible());
    QVERIFY(window_->printOffered());
}

void TestHostilePages::hostileFileLeavesWindowAsItWas_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const quint32 huge = 0xFFFFFFFFu;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("a PDF, not ours") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
    QTest::newRow("a table file, not ours") << QByteArray("\x03\x7c\x0c\x15\x03\0\0\0", 8);
    QTest::newRow("magic in lower case") << PagesFile().raw("dirpages").u16(1).bytes();
    QTest::newRow("magic alone") << QByteArray("DIRPAGES");
    QTest::newRow("a later version") << PagesFile().header(3).oneStyle().u32(0).bytes();
    QTest::newRow("title length near 2^32")
        << PagesFile().raw("DIRPAGES").u16(1).u32(huge - 15).raw("T").bytes();
    QTest::newRow("title length one past the file")
        << PagesFile().raw("DIRPAGES").u16(1).u32(2).raw("T").bytes();
    QTest::newRow("paper width 0") << PagesFile().header(1, 0).oneStyle().u32(0).bytes();
    QTest::newRow("paper length 0") << PagesFile().header(1, 2100, 0).oneStyle().u32(0).bytes();
    QTest::newRow("65535 styles, none there") << PagesFile().header().u16(0xFFFF).bytes();
    QTest::newRow("unknown style kind") << PagesFile().header().oneStyle(3).u32(0).bytes();
    QTest::newRow("font of 0 points") << PagesFile().header().oneStyle(2, 0).u32(0).bytes();
    QTest::newRow("font of 60000 points") << PagesFile().header().oneStyle(2, 60000).u32(0).bytes();
    QTest::newRow("family length 65535")
        << PagesFile().header().oneStyle(2, 10, 0xFFFF).u32(0).bytes();
    QTest::newRow("4 billion items on a page")
        << PagesFile().header().oneStyle().u32(1).u32(huge).item().u32(2).raw("AB").bytes();
    QTest::newRow("item count times 12 wraps to 4")
        << PagesFile().header().oneStyle().u32(1).u32(0x15555556u).item().u32(2).raw("AB").bytes();
    QTest::newRow("item refers to a style not there")
        << PagesFile().header().oneStyle().u32(1).u32(1).item(1).u32(2).raw("AB").bytes();
    QTest::newRow("item refers to style 65535")
        << PagesFile().header().oneStyle().u32(1).u32(1).item(0xFFFF).u32(2).raw("AB").bytes();
    QTest::newRow("text size near 2^32")
        << PagesFile().header().oneStyle().u32(1).u32(1).item().u32(huge).raw("AB").bytes();
    QTest::newRow("text size other than the items' lengths")
        << PagesFile().header().oneStyle().u32(1).u32(1).item(0, 5).u32(2).raw("AB").bytes();
    QTest::newRow("item text length 65535, text missing")
        << PagesFile().header().oneStyle().u32(1).u32(1).item(0, 0xFFFF).u32(0xFFFF).bytes();
    QTest::newRow("a page more than the file holds")
        << PagesFile().header().oneStyle().u32(2).u32(1).item().u32(2).raw("AB").bytes();
    QTest::newRow("bytes after the last page") << goodFile() + QByteArray("junk");
    QTest::newRow("one byte after the last page") << goodFile() + QByteArray(1, '\0');
}

void TestHostilePages::hostileFileLeavesWindowAsItWas()
{
    QFETCH(QByteArray, bytes);
    const QString path = dir_.filePath(QStringLiteral("hostile.qrp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    expectRefused(path);
}

void TestHostilePages::everyTruncationOfOurOwnFileFails()
{
    // Every prefix of a file the window saved itself, from none of it to all but its last
    // byte, is refused by the store with the pages kept; the whole file loads.
    const QString path = dir_.filePath(QStringLiteral("cut.qrp"));
    PageStore store(96, 2100, 2970);
    for (qsizetype size = 0; size < ours_.size(); ++size) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ours_.left(size));
        file.close();
        QVERIFY2(!store.load(path), qPrintable(QString::number(size)));
        QCOMPARE(store.pageCount(), 0);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ours_);
    file.close();
    const PageResult whole = store.load(path);
    QVERIFY2(whole, qPrintable(whole ? QString() : whole.error().message()));
    QCOMPARE(store.pageCount(), 1);
    // And through the window: a cut in the middle of the first page's items.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ours_.left(ours_.size() / 2));
    file.close();
    expectRefused(path);
}

void TestHostilePages::fourBillionPagesFailWithoutLargeAllocation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("4 billion pages, one there")
        << PagesFile().header().oneStyle().u32(0xFFFFFFFFu).u32(1).item().u32(2).raw("AB").bytes();
    QTest::newRow("4 billion pages, none there")
        << PagesFile().header().oneStyle().u32(0xFFFFFFFFu).bytes();
    QTest::newRow("4 billion items")
        << PagesFile().header().oneStyle().u32(1).u32(0xFFFFFFFFu).bytes();
}

void TestHostilePages::fourBillionPagesFailWithoutLargeAllocation()
{
    QFETCH(QByteArray, bytes);
    const QString path = dir_.filePath(QStringLiteral("huge.qrp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    PageStore store(96, 2100, 2970);
    g_largest = 0;
    g_tracking = true;
    const PageResult loaded = store.load(path);
    g_tracking = false;
    QVERIFY(!loaded);
    QVERIFY(loaded.error().message().contains(path));
    // Nothing near what the header claims: no allocation beyond a few kilobytes.
    QVERIFY2(g_largest.load() < 64 * 1024, qPrintable(QString::number(g_largest.load())));
}

void TestHostilePages::pathsThatAreNoFile()
{
    // A folder, a missing file, and a file that cannot be read (not for root, who reads all).
    expectRefused(dir_.path());
    expectRefused(dir_.filePath(QStringLiteral("missing.qrp")));
    const QString locked = dir_.filePath(QStringLiteral("locked.qrp"));
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ours_);
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    QFile probe(locked);
    if (probe.open(QIODevice::ReadOnly)) {
        QSKIP("this user reads files without read permission");
    }
    expectRefused(locked);
}

void TestHostilePages::extremeButWellFormedFileShows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray lines(0xFFFF, '\n');
    QTest::newRow("paper 0.1 mm wide, 6.5 m long") << PagesFile()
                                                          .header(1, 1, 0xFFFF)
                                                          .oneStyle(2, 200)
                                                          .u32(1)
                                                          .u32(1)
                                                          .item()
                                                          .u32(2)
                                                          .raw("AB")
                                                          .bytes();
    QTest::newRow("65535 empty lines in 200 points") << PagesFile()
                                                            .header()
                                                            .oneStyle(2, 200)
                                                            .u32(1)
                                                            .u32(1)
                                                            .item(0, 0xFFFF)
                                                            .u32(0xFFFF)
                                                            .raw(lines)
                                                            .bytes();
}

void TestHostilePages::extremeButWellFormedFileShows()
{
    QFETCH(QByteArray, bytes);
    const QString path = dir_.filePath(QStringLiteral("extreme.qrp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // Within the format's bounds, so accepted; the window shows it at every zoom.
    ErrorBoxWatcher boxes;
    PreviewWindow window(form_->QuickRep1->forPreview());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.loadPages(path));
    QCOMPARE(window.pageText(), QStringLiteral("Страница 1 из 1"));
    for (auto zoom : {PreviewWindow::Zoom::PageWidth, PreviewWindow::Zoom::WholePage,
                      PreviewWindow::Zoom::TrueSize}) {
        window.setZoom(zoom);
        QVERIFY(!window.grab().isNull());
    }
    QCOMPARE(boxes.seen().size(), 0);
}

QTEST_MAIN(TestHostilePages)
#include "tst_pages.moc"

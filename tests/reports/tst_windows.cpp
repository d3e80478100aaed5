// The preview window: caption, paging, zooms, loading and saving, keys and tool tips, the
// counter while the pages come, closing during the build, two at once, and saving, exporting and
// loading pages on a full and a read-only disk.
#include "report_tests.h"

#include "reports/pageview.h"
#include "reports/previewwindow.h"
#include "reports/quickrep.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace reports;
using namespace reporttests;

namespace {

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

QAction *actionNamed(QWidget *window, const QString &text)
{
    for (QAction *a : window->findChildren<QAction *>()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

} // namespace

class TestReportsWindows : public QObject, protected TownFolder {
    Q_OBJECT

private slots:
    void previewWindow();
    void closingPreviewAbortsRun();
    void twoPreviewsAtOnce();
    void previewKeys();
    void previewDuringTheBuild();
    void fullAndReadOnlyDisks();
};

void TestReportsWindows::previewWindow()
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

void TestReportsWindows::closingPreviewAbortsRun()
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

void TestReportsWindows::twoPreviewsAtOnce()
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

void TestReportsWindows::previewKeys()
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

void TestReportsWindows::previewDuringTheBuild()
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

void TestReportsWindows::fullAndReadOnlyDisks()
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

QTEST_MAIN(TestReportsWindows)
#include "tst_windows.moc"

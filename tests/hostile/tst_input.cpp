// Hostile input through the windows of a whole program over a small town: search fields that
// hold 100,000 characters, control characters, characters Windows-1251 lacks or text that looks
// like SQL; bursts of sorts; a sort, a search and the About box while a preview's run walks the
// view it prints; a preview opened from inside the search dialog; closing a preview while it
// builds; Print pressed twice. Each case checks what the user sees afterwards.
#include "controls.h"
#include "errorboxes.h"
#include "town.h"

#include "Project1.h"
#include "directory/dbgrid.h"
#include "directory/query.h"
#include "directory/views.h"
#include "reports/pagestore.h"
#include "reports/previewwindow.h"
#include "reports/printing.h"
#include "reports/quickrep.h"
#include "search/clickedit.h"
#include "ui/statusbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

using fixtures::column;

TickSource fastTicks()
{
    auto now = std::make_shared<std::uint32_t>(0);
    return [now] { return (*now)++; };
}

// The detail texts of a stored page that look like phone numbers, top to bottom.
QStringList phonesOn(const reports::PageStore &store, int page)
{
    QStringList phones;
    const reports::StoredPage &p = store.page(page);
    std::size_t offset = 0;
    for (const reports::Item &item : p.items) {
        const QString text = QString::fromLatin1(p.text.substr(offset, item.length));
        offset += item.length;
        if (text.size() == 5 && text.toInt() >= 20000) {
            phones.append(text);
        }
    }
    return phones;
}

// Runs `inside` once the search dialog shows, then closes it with "Отмена" if still open.
void whileSearchOpen(TForm4 &dialog, std::function<void()> inside)
{
    QTimer::singleShot(0, &dialog, [&dialog, inside] {
        QTRY_VERIFY(dialog.isVisible());
        inside();
        if (dialog.isVisible()) {
            findControl<QAbstractButton>(dialog, "SpeedButton1")->click();
        }
    });
}

} // namespace

class TestHostileInput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void searchFieldText_data();
    void searchFieldText();
    void burstOfSorts();
    void queuedSortsEndInTheLastOrder();
    void sortSearchAndAboutWhilePreviewBuilds();
    void previewFromInsideSearchDialog();
    void closingPreviewWhileItBuilds();
    void printPressedTwice();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<shell::Windows> windows_;
    QString home_;
};

void TestHostileInput::init()
{
    home_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    fixtures::writeTown(dir_->path(), storedTown());
    QDir::setCurrent(dir_->path());
    windows_ = shell::createWindows(fastTicks());
    QVERIFY(windows_);
}

void TestHostileInput::cleanup()
{
    windows_.reset();
    QDir::setCurrent(home_);
    dir_.reset();
}

void TestHostileInput::searchFieldText_data()
{
    QTest::addColumn<int>("mode"); // 1 private persons, 2 enterprises, 3 both
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("privatePhones");    // after the search; "-" untouched
    QTest::addColumn<QStringList>("enterprisePhones"); // likewise
    QTest::addColumn<int>("boxes");                    // message boxes the user sees

    const QStringList all{"21345", "21346", "23456"}, firms{"20001", "20101"}, none;
    const QStringList untouched{"-"};
    const QString longText(100000, QLatin1Char('A'));
    const QString longDigits(100000, QLatin1Char('7'));
    // Controls: a surname typed in lower case is found in upper case; a plain phone.
    QTest::newRow("control: surname in lower case")
        << 1 << "Edit2"
        << "иванов" << QStringList{"21345", "21346"} << untouched << 0;
    QTest::newRow("control: enterprise in lower case")
        << 2 << "Edit11"
        << "почта" << untouched << QStringList{"20101"} << 0;
    // Text around a real name, and SQL around it, matches nothing.: the table cases differ from it
    // in their text alone.
    QTest::newRow("control: a phone that is there")
        << 1 << "Edit9"
        << "21346" << QStringList{"21346"} << untouched << 0;
    QTest::newRow("control: the phone with a leading blank")
        << 3 << "Edit9"
        << " 20101" << none << QStringList{"20101"} << 0;
    QTest::newRow("surname of 100,000 letters")
        << 1 << "Edit2" << longText << none << untouched << 0;
    QTest::newRow("surname with control characters")
        << 1 << "Edit2" << QStringLiteral("Иванов\t\r\n\x01\x1b") << none << untouched << 0;
    QTest::newRow("surname with a NUL inside")
        << 1 << "Edit2" << QStringLiteral("Иван") + QChar(0) + QStringLiteral("ов") << none
        << untouched << 0;
    QTest::newRow("surname with an emoji after it")
        << 1 << "Edit2" << QStringLiteral("Иванов\U0001F600") << none << untouched << 0;
    QTest::newRow("surname in Chinese")
        << 1 << "Edit2" << QStringLiteral("伊万诺夫") << none << untouched << 0;
    QTest::newRow("a lone surrogate half")
        << 1 << "Edit2" << QString(QChar(0xD83D)) << none << untouched << 0;
    QTest::newRow("SQL that would match all") << 1 << "Edit2"
                                              << "' OR '1'='1" << none << untouched << 0;
    QTest::newRow("SQL comment after a real name") << 1 << "Edit2"
                                                   << "Иванов' --" << none << untouched << 0;
    QTest::newRow("SQL statement after a street")
        << 3 << "Edit5"
        << "ЛЕНИНА'; DROP TABLE Lico; --" << none << none << 0;
    QTest::newRow("control: the street alone in mode 3")
        << 3 << "Edit5"
        << "ленина" << QStringList{"21345", "21346"} << QStringList{} << 0;
    QTest::newRow("parameter name as a value") << 2 << "Edit11"
                                               << ":ENTERPRISE" << untouched << none << 0;
    QTest::newRow("enterprise of 100,000 letters")
        << 2 << "Edit11" << longText << untouched << none << 0;
    QTest::newRow("department with a tab inside")
        << 2 << "Edit10" << QStringLiteral("при\tёмная") << untouched << none << 0;
    QTest::newRow("control: the department")
        << 2 << "Edit10" << QStringLiteral("ПРИЁМНАЯ") << untouched << QStringList{"20001"} << 0;
    // A phone that is no 32-bit number: the phone message, and both views stay as they were.
    QTest::newRow("phone of 100,000 digits")
        << 1 << "Edit9" << longDigits << untouched << untouched << 1;
    QTest::newRow("phone with a control character")
        << 2 << "Edit1" << QStringLiteral("20001\x01") << untouched << untouched << 1;
    QTest::newRow("phone as SQL") << 3 << "Edit9"
                                  << "1 OR 1=1" << untouched << untouched << 1;
    QTest::newRow("phone in Arabic-Indic digits")
        << 1 << "Edit9" << QStringLiteral("\u0662\u0661\u0663\u0664\u0665") << untouched
        << untouched << 1;
    // The house of mode 3 must be a number for the private query: the enterprises are searched,
    // the private persons' search fails with its message and leaves that view empty.
    QTest::newRow("house of 100,000 digits in mode 3")
        << 3 << "Edit6" << longDigits << none << none << 1;
}

void TestHostileInput::searchFieldText()
{
    QFETCH(int, mode);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, privatePhones);
    QFETCH(QStringList, enterprisePhones);
    QFETCH(int, boxes);
    TForm1 &form = *windows_->Form1;
    TForm4 &dialog = *windows_->Form4;
    form.show();
    const QStringList privateBefore = column(findControl<directory::Query>(form, "Query1"), "NTLF");
    const QStringList enterpriseBefore =
        column(findControl<directory::Query>(form, "Query2"), "NTLF");
    ErrorBoxWatcher seen;
    QString held;
    whileSearchOpen(dialog, [&] {
        findControl<QCheckBox>(dialog, "CheckBox1")->setChecked(mode & 1);
        findControl<QCheckBox>(dialog, "CheckBox2")->setChecked(mode & 2);
        auto *edit = dialog.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setMaxLength(200000); // as much as the user can paste
        edit->setText(text);
        held = edit->text();
        findControl<QPushButton>(dialog, "Button1")->click();
    });
    findControl<QAction>(form, "N3")->trigger();
    QCOMPARE(held, text); // the field holds the text as given
    QVERIFY(!dialog.isVisible());
    QCOMPARE(seen.seen().size(), boxes);
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "NTLF"),
             privatePhones == QStringList{"-"} ? privateBefore : privatePhones);
    QCOMPARE(column(findControl<directory::Query>(form, "Query2"), "NTLF"),
             enterprisePhones == QStringList{"-"} ? enterpriseBefore : enterprisePhones);

    // The program goes on: a sort shows the whole view again.
    form.N17Click();
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "NTLF"),
             (QStringList{"21345", "21346", "23456"}));
}

void TestHostileInput::burstOfSorts()
{
    // 200 sort commands in a row through the menus: the last one's order is shown, with the
    // grid on its first row and the count in the status bar unchanged.
    TForm1 &form = *windows_->Form1;
    form.show();
    const QString status = findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1);
    QAction *const privateSorts[] = {
        findControl<QAction>(form, "N17"), findControl<QAction>(form, "N18"),
        findControl<QAction>(form, "N19"), findControl<QAction>(form, "N20")};
    QAction *const firmSorts[] = {
        findControl<QAction>(form, "N11"), findControl<QAction>(form, "N21"),
        findControl<QAction>(form, "N22"), findControl<QAction>(form, "N23")};
    ErrorBoxWatcher boxes;
    for (int i = 0; i < 200; ++i) {
        privateSorts[i % 4]->trigger();
        firmSorts[(i + 1) % 4]->trigger();
    }
    QCOMPARE(boxes.seen().size(), 0);
    // i = 199: N20 (locality) and N11 (telephone).
    QVERIFY(findControl<directory::Query>(form, "Query1")
                ->lines()
                .join(QString())
                .endsWith(QLatin1String("ORDER BY P.NAME")));
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "NTLF"),
             (QStringList{"23456", "21345", "21346"}));
    QCOMPARE(column(findControl<directory::Query>(form, "Query2"), "NTLF"),
             (QStringList{"20001", "20101"}));
    QCOMPARE(findControl<directory::DBGrid>(form, "DBGrid1")->currentIndex().row(), 0);
    QCOMPARE(findControl<uikit::StatusBar>(form, "StatusBar1")->panelText(1), status);
}

void TestHostileInput::queuedSortsEndInTheLastOrder()
{
    // Sorts queued faster than they run (as key repeat would): all run, in order.
    TForm1 &form = *windows_->Form1;
    form.show();
    for (int i = 0; i < 100; ++i) {
        QMetaObject::invokeMethod(findControl<QAction>(form, "N18"), &QAction::trigger,
                                  Qt::QueuedConnection);
        QMetaObject::invokeMethod(findControl<QAction>(form, "N17"), &QAction::trigger,
                                  Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(findControl<QAction>(form, "N18"), &QAction::trigger,
                              Qt::QueuedConnection);
    QTRY_VERIFY(findControl<directory::Query>(form, "Query1")
                    ->lines()
                    .join(QString())
                    .endsWith(QLatin1String("ORDER BY F.FAM")));
    QCoreApplication::processEvents();
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "FAM"),
             (QStringList{"ИВАНОВ", "ИВАНОВ", "ПЕТРОВА"}));
}

void TestHostileInput::sortSearchAndAboutWhilePreviewBuilds()
{
    // The run of a preview lets messages through before its first band: a sort, a search and
    // the About box come in then. The pages show the rows as the run found them (telephone
    // order, all three); the view shows what the user asked for last.
    TForm1 &form = *windows_->Form1;
    TForm4 &dialog = *windows_->Form4;
    form.show();
    reports::QuickRep &report = *windows_->Form5->QuickRep1;
    ErrorBoxWatcher boxes;
    bool during = false, searched = false;
    QStringList phones;
    connect(&report, &reports::QuickRep::previewOpened, this, [&](reports::PreviewWindow *window) {
        QTimer::singleShot(20000, window, &QWidget::close); // a failed check must not hang
        QTimer::singleShot(0, window, [&] {
            during = report.running();
            findControl<QAction>(form, "N18")->trigger(); // by surname
            findControl<QAction>(form, "N6")->trigger();  // About
            whileSearchOpen(dialog, [&] {
                findControl<QCheckBox>(dialog, "CheckBox1")->setChecked(true);
                findControl<QCheckBox>(dialog, "CheckBox2")->setChecked(false);
                findControl<search::ClickEdit>(dialog, "Edit9")->setText(QStringLiteral("23456"));
                findControl<QPushButton>(dialog, "Button1")->click();
                searched = !dialog.isVisible();
            });
            findControl<QAction>(form, "N3")->trigger();
        });
        connect(&window->store(), &reports::PageStore::finishedChanged, window, [&, window] {
            QTimer::singleShot(0, window, [&, window] {
                phones = phonesOn(window->store(), 0);
                window->close();
            });
        });
    });
    findControl<QToolButton>(form, "ToolButton11")->click();
    QVERIFY(during);
    QVERIFY(searched);
    QCOMPARE(phones, (QStringList{"21345", "21346", "23456"}));
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "NTLF"), QStringList{"23456"});
    QVERIFY(windows_->Form2->isVisible());
    QCOMPARE(boxes.seen().size(), 0);
    QVERIFY(!report.running());
    windows_->Form2->hide();
}

void TestHostileInput::previewFromInsideSearchDialog()
{
    // With the search dialog open: the About box and a preview of the page in front; once the
    // preview is closed the search goes on and narrows the view.
    TForm1 &form = *windows_->Form1;
    TForm4 &dialog = *windows_->Form4;
    form.show();
    reports::QuickRep &report = *windows_->Form5->QuickRep1;
    int pages = -1;
    connect(&report, &reports::QuickRep::previewOpened, this, [&](reports::PreviewWindow *window) {
        QTimer::singleShot(20000, window, &QWidget::close);
        connect(&window->store(), &reports::PageStore::finishedChanged, window, [&, window] {
            QTimer::singleShot(0, window, [&, window] {
                pages = window->store().pageCount();
                QVERIFY(dialog.isVisible()); // the dialog waits under the preview
                window->close();
            });
        });
    });
    bool searched = false;
    whileSearchOpen(dialog, [&] {
        findControl<QToolButton>(form, "ToolButton7")->click();  // About
        findControl<QToolButton>(form, "ToolButton11")->click(); // returns when the preview closes
        findControl<QCheckBox>(dialog, "CheckBox1")->setChecked(true);
        findControl<QCheckBox>(dialog, "CheckBox2")->setChecked(false);
        findControl<search::ClickEdit>(dialog, "Edit9")->setText(QStringLiteral("21346"));
        findControl<QPushButton>(dialog, "Button1")->click();
        searched = !dialog.isVisible();
    });
    findControl<QAction>(form, "N3")->trigger();
    QCOMPARE(pages, 1);
    QVERIFY(searched);
    QVERIFY(windows_->Form2->isVisible());
    QCOMPARE(column(findControl<directory::Query>(form, "Query1"), "NTLF"), QStringList{"21346"});
    QVERIFY(!report.lastPreview());
    windows_->Form2->hide();
}

void TestHostileInput::closingPreviewWhileItBuilds()
{
    // The window closed before the run has built a page: the run stops, Preview returns, no
    // window is left, and the next preview builds its page as usual.
    TForm1 &form = *windows_->Form1;
    form.show();
    reports::QuickRep &report = *windows_->Form5->QuickRep1;
    int opened = 0, built = -1;
    connect(&report, &reports::QuickRep::previewOpened, this, [&](reports::PreviewWindow *window) {
        ++opened;
        QTimer::singleShot(20000, window, &QWidget::close);
        if (opened == 1) {
            QTimer::singleShot(0, window, &QWidget::close);
            QTimer::singleShot(0, window, &QWidget::close); // and once more, already closed
        } else {
            connect(&window->store(), &reports::PageStore::finishedChanged, window, [&, window] {
                QTimer::singleShot(0, window, [&, window] {
                    built = window->store().pageCount();
                    window->close();
                });
            });
        }
    });
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    findControl<QToolButton>(form, "ToolButton11")->click();
    QCOMPARE(opened, 1);
    QVERIFY(!report.running());
    QVERIFY(!report.lastPreview());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    findControl<QToolButton>(form, "ToolButton11")->click();
    QCOMPARE(built, 1);
    QCOMPARE(findControl<directory::Query>(form, "Query1")->rowCount(), 3);
}

void TestHostileInput::printPressedTwice()
{
    // Print pressed twice in a row, from the toolbar and from a built preview: without a printer
    // nothing happens either time (no progress window, no message, the view unmoved). With one,
    // the running guard refuses the second press; that path would send real jobs, so it is
    // left to the printing test and its own CUPS server.
    if (reports::printerInstalled()) {
        QSKIP("a printer is installed here; pressing Print would send jobs to it");
    }
    TForm1 &form = *windows_->Form1;
    form.show();
    reports::QuickRep &report = *windows_->Form5->QuickRep1;
    ErrorBoxWatcher boxes;
    int started = 0;
    connect(&report, &reports::QuickRep::printStarted, this, [&] { ++started; });
    findControl<directory::DBGrid>(form, "DBGrid1")
        ->setCurrentIndex(findControl<directory::DBGrid>(form, "DBGrid1")->model()->index(1, 0));
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    findControl<QToolButton>(form, "ToolButton13")->click();
    findControl<QToolButton>(form, "ToolButton13")->click();
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    QCOMPARE(findControl<directory::Query>(form, "Query1")->currentRow(),
             1); // no run walked the view
    bool offered = false;
    connect(&report, &reports::QuickRep::previewOpened, this, [&](reports::PreviewWindow *window) {
        QTimer::singleShot(20000, window, &QWidget::close);
        connect(&window->store(), &reports::PageStore::finishedChanged, window, [&, window] {
            QTimer::singleShot(0, window, [&, window] {
                offered = window->printOffered();
                window->printPages();
                window->printPages();
                QVERIFY(window->isVisible());
                window->close();
            });
        });
    });
    findControl<QToolButton>(form, "ToolButton11")->click();
    QVERIFY(offered);
    QCOMPARE(started, 0);
    QCOMPARE(boxes.seen().size(), 0);
    QVERIFY(!report.running());
}

QTEST_MAIN(TestHostileInput)
#include "tst_input.moc"

// A whole session of the program, start to exit, that must write nothing where it runs: the
// start-up sequence and its message loop, every sort, a search in each of the three modes, a
// preview of both pages with the pages saved through the file dialog to a folder outside the
// working directory, loaded back and exported as PDF, the About box and the exit command.
// Afterwards every file of the Data folder has the same bytes (SHA-256), size and modification
// time as before, and the working directory holds exactly the files it held.
// The town is the folder named by HOSTILE_TOWN (the strace check of nothing_written.sh gives it
// one written beforehand, so that the trace shows the session alone); without it the small
// fixture town is written into a temporary folder first.
#include "controls.h"
#include "town.h"

#include "Project1.h"
#include "directory/query.h"
#include "reports/previewwindow.h"
#include "ui/pagecontrol.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>
#include <memory>

#include <sys/stat.h>

namespace {

using fixtures::column;

struct FileState {
    QByteArray sha256;
    qint64 size;
    qint64 modifiedNs; // nanoseconds since the epoch, as the file system keeps them
    bool operator==(const FileState &) const = default;
};

// Every file and folder under `root` by relative path, with the state of each file.
std::map<QString, FileState> snapshot(const QString &root)
{
    std::map<QString, FileState> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        FileState state{{}, -1, 0};
        if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&file);
                state.sha256 = hash.result().toHex();
            }
            state.size = info.size();
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
                state.modifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
            }
        }
        files[QDir(root).relativeFilePath(path)] = state;
    }
    return files;
}

template <typename T> T *topLevel(std::function<bool(T *)> fits = {})
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *w = qobject_cast<T *>(widget);
        if (w && w->isVisible() && (!fits || fits(w))) {
            return w;
        }
    }
    return nullptr;
}

// Answers the next file dialog of that title with `path`, as a user who types the path into
// its name field and presses its button; again on every tick while the dialog stays open (the
// dialog fills its lists from a thread of its own and may take the first answer as a folder).
void answerFileDialog(const QString &title, const QString &path)
{
    auto *poll = new QTimer(qApp); // freed with the application if never stopped
    poll->setInterval(10);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, title, path, answered] {
        auto *dialog =
            topLevel<QFileDialog>([&title](QFileDialog *d) { return d->windowTitle() == title; });
        if (!dialog) {
            if (*answered) {
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        *answered = true;
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            name->setText(path);
        }
        static_cast<QDialog *>(dialog)->accept(); // as the dialog's own button does
    });
    poll->start();
}

QAction *toolAction(QWidget *window, const QString &text)
{
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void wholeSessionWritesNothing();

private:
    // One search through the dialog: the base, the fields, "Поиск".
    void search(TForm1 &form, bool persons, bool enterprises,
                const std::vector<std::pair<QString, QString>> &fields);
    // A preview of the page in front: saved, loaded back and exported into `out`, then closed.
    void preview(TForm1 &form, const QString &out, const QString &name);

    // Sorts, searches, previews and About, in the running program; each step that did what the
    // user expects is noted in steps_.
    void session(TForm1 &form, const QString &out);

    QStringList steps_; // what the session did, in order
};

void TestSession::search(TForm1 &form, bool persons, bool enterprises,
                         const std::vector<std::pair<QString, QString>> &fields)
{
    QTimer::singleShot(0, &form, [persons, enterprises, fields] {
        TForm4 *dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<TForm4>()));
        findControl<QCheckBox>(*dialog, "CheckBox1")->setChecked(persons);
        findControl<QCheckBox>(*dialog, "CheckBox2")->setChecked(enterprises);
        for (const auto &[name, text] : fields) {
            dialog->findChild<QLineEdit *>(name)->setText(text);
        }
        findControl<QPushButton>(*dialog, "Button1")->click();
    });
    findControl<QAction>(form, "N3")->trigger();
}

void TestSession::preview(TForm1 &form, const QString &out, const QString &name)
{
    auto *poll = new QTimer(qApp); // freed with the application if never stopped
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, poll, [this, poll, out, name] {
        auto *window = topLevel<reports::PreviewWindow>(
            [](reports::PreviewWindow *w) { return w->printOffered(); });
        if (!window) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        const QString pages = QDir(out).filePath(name + QStringLiteral(".qrp"));
        answerFileDialog(QStringLiteral("Сохранить страницы"), pages);
        toolAction(window, QStringLiteral("Сохранить"))->trigger();
        if (QFileInfo(pages).size() > 0) {
            steps_.append(QStringLiteral("saved ") + name);
        }
        answerFileDialog(QStringLiteral("Открыть страницы"), pages);
        toolAction(window, QStringLiteral("Открыть"))->trigger();
        if (window->fromFile()) {
            steps_.append(QStringLiteral("loaded ") + name);
        }
        answerFileDialog(QStringLiteral("Экспорт в PDF"), QDir(out).filePath(name));
        toolAction(window, QStringLiteral("Экспорт в PDF"))->trigger();
        if (QFileInfo(QDir(out).filePath(name + QStringLiteral(".pdf"))).size() > 0) {
            steps_.append(QStringLiteral("exported ") + name);
        }
        window->nextPage();
        window->setZoom(reports::PreviewWindow::Zoom::WholePage);
        QTest::keyClick(window, Qt::Key_Escape);
    });
    poll->start();
    findControl<QToolButton>(form, "ToolButton11")->click(); // returns when the preview has closed
}

void TestSession::session(TForm1 &form, const QString &out)
{
    for (QAction *sort : {findControl<QAction>(form, "N17"), findControl<QAction>(form, "N18"),
                          findControl<QAction>(form, "N19"), findControl<QAction>(form, "N20"),
                          findControl<QAction>(form, "N11"), findControl<QAction>(form, "N21"),
                          findControl<QAction>(form, "N22"), findControl<QAction>(form, "N23")}) {
        sort->trigger();
    }
    findControl<QAction>(form, "N17")->trigger();
    findControl<QAction>(form, "N11")->trigger();
    const QString phone =
        findControl<directory::Query>(form, "Query1")->fieldText(QStringLiteral("NTLF"));
    const QString surname =
        findControl<directory::Query>(form, "Query1")->fieldText(QStringLiteral("FAM"));
    const QString street =
        findControl<directory::Query>(form, "Query1")->fieldText(QStringLiteral("NAME"));
    QString firmPhone; // the first given one: a department may have no telephone
    for (const QString &number : column(findControl<directory::Query>(form, "Query2"), "NTLF")) {
        if (firmPhone.isEmpty()) {
            firmPhone = number;
        }
    }

    search(form, true, false, {{"Edit9", phone}, {"Edit2", surname}});
    const QStringList one = column(findControl<directory::Query>(form, "Query1"), "NTLF");
    if (!one.isEmpty() && one.count(phone) == one.size()) {
        steps_.append(QStringLiteral("mode 1"));
    }
    search(form, false, true, {{"Edit1", firmPhone}});
    const QStringList two = column(findControl<directory::Query>(form, "Query2"), "NTLF");
    if (!two.isEmpty() && two.count(firmPhone) == two.size()) {
        steps_.append(QStringLiteral("mode 2"));
    }
    search(form, true, true, {{"Edit9", QString()}, {"Edit5", street.toLower()}});
    const QStringList three = column(findControl<directory::Query>(form, "Query1"), "NAME");
    if (!three.isEmpty() && three.count(street) == three.size()) {
        steps_.append(QStringLiteral("mode 3"));
    }

    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(0);
    preview(form, out, QStringLiteral("private"));
    findControl<uikit::PageControl>(form, "PageControl1")->setCurrentIndex(1);
    preview(form, out, QStringLiteral("enterprises"));
    findControl<QAction>(form, "N6")->trigger();
}

void TestSession::wholeSessionWritesNothing()
{
    QTemporaryDir made;
    QString town = qEnvironmentVariable("HOSTILE_TOWN");
    if (town.isEmpty()) {
        QVERIFY(made.isValid());
        town = made.path();
        fixtures::writeTown(town, storedTown());
    }
    QTemporaryDir out; // the chosen folder for saved pages, outside the working directory
    QVERIFY(out.isValid());
    QVERIFY(!QDir(out.path()).absolutePath().startsWith(QDir(town).absolutePath()));
    const auto before = snapshot(town);
    QVERIFY(before.count(QStringLiteral("Data/Lico.dbf")));
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(town));

    // The session starts once the main window shows; it ends with the exit command whatever
    // happened, and a watchdog ends a run that hangs.
    QTimer start, watchdog;
    start.setInterval(10);
    connect(&start, &QTimer::timeout, this, [this, &start, &out] {
        TForm1 *form = topLevel<TForm1>();
        if (!form) {
            return;
        }
        start.stop();
        session(*form, out.path());
        findControl<QAction>(*form, "N12")->trigger();
    });
    start.start();
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    watchdog.start(60000);
    QCOMPARE(shell::run(*qApp), 0);
    QDir::setCurrent(home);

    const QStringList expected{"mode 1",
                               "mode 2",
                               "mode 3",
                               "saved private",
                               "loaded private",
                               "exported private",
                               "saved enterprises",
                               "loaded enterprises",
                               "exported enterprises"};
    QVERIFY2(steps_ == expected, qPrintable(steps_.join(QStringLiteral(", "))));
    const auto after = snapshot(town);
    for (const auto &[path, state] : after) {
        QVERIFY2(before.count(path), qPrintable(QStringLiteral("new: ") + path));
        QVERIFY2(before.at(path) == state, qPrintable(QStringLiteral("changed: ") + path));
    }
    QCOMPARE(after.size(), before.size());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files),
             (QStringList{"enterprises.pdf", "enterprises.qrp", "private.pdf", "private.qrp"}));
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"

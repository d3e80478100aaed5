// The targets besides the page store: the PDF export (the path proposed, a folder that is not
// there, a cancel, the PDF's title, creator and pages) and printing without a printer.
#include "report_tests.h"

#include "reports/pdfexport.h"
#include "reports/previewwindow.h"
#include "reports/printing.h"
#include "reports/quickrep.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace reports;
using namespace reporttests;

namespace {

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

class TestReportsTargets : public QObject, protected TownFolder {
    Q_OBJECT

private slots:
    void pdfExport(); // before any other test exports a PDF
    void printWithoutPrinter();
};

void TestReportsTargets::printWithoutPrinter()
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

void TestReportsTargets::pdfExport()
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
            const PageResult cancelled =
                writePdf(window->store(), good, [](int, int) { return false; });
            QVERIFY(!cancelled);
            QCOMPARE(cancelled.error().kind(), PageErrorKind::Cancelled);
            QVERIFY(cancelled.error().message().isEmpty());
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

QTEST_MAIN(TestReportsTargets)
#include "tst_targets.moc"

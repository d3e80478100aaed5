// The run over a view: the empty and the closed view, a column the view lacks, both cancel
// kinds, the running guard, a target that fails on a page, and a sort while a run walks the
// view.
#include "report_tests.h"

#include "reports/bandlayout.h"
#include "reports/quickrep.h"
#include "reports/recording.h"
#include "reports/run.h"

#include <QDate>
#include <QLocale>
#include <QTest>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

using namespace reports;
using namespace reporttests;

class TestReportsRun : public QObject, protected TownFolder {
    Q_OBJECT

private slots:
    void emptyAndClosedView_data();
    void emptyAndClosedView();
    void missingColumn();
    void cancel_data();
    void cancel();
    void runningGuard();
    void targetErrorEndsTheJob();
    void sortWhileRunning();
};

void TestReportsRun::emptyAndClosedView_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("empty") << false;
    QTest::newRow("closed") << true;
}

void TestReportsRun::emptyAndClosedView()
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

void TestReportsRun::missingColumn()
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

void TestReportsRun::cancel_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("lastCall");
    QTest::newRow("stop") << static_cast<int>(CancelKind::Stop) << QStringLiteral("job");
    QTest::newRow("abort") << static_cast<int>(CancelKind::Abort) << QStringLiteral("drop");
}

void TestReportsRun::cancel()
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

void TestReportsRun::runningGuard()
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

void TestReportsRun::targetErrorEndsTheJob()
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

void TestReportsRun::sortWhileRunning()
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

QTEST_MAIN(TestReportsRun)
#include "tst_run.moc"

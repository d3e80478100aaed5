// The two report templates over small towns written by the test: the rows each page holds in
// portrait and landscape, where the first and last rows of a page lie, the title on the first
// page only, the page-level text on every page, and the calls the target receives.
#include "report_tests.h"

#include "reports/model.h"
#include "reports/recording.h"
#include "reports/run.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <algorithm>

using namespace reports;
using namespace reporttests;

class TestReportsModel : public QObject, protected TownFolder {
    Q_OBJECT

private slots:
    void pagination_data();
    void pagination();
};

void TestReportsModel::pagination_data()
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

void TestReportsModel::pagination()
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

QTEST_MAIN(TestReportsModel)
#include "tst_model.moc"

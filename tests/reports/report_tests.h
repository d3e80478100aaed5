// What the report tests share: the small towns they write, a folder of their own with a
// database and the two views over it, the detail rows and texts of a recorded page, the wait for
// a preview's pages, and the check that a save, a load or an export is done.
#pragma once

#include "fixtures.h"

#include "directory/query.h"
#include "directory/views.h"
#include "engine/engine.h"
#include "reports/pageerror.h"
#include "reports/pagestore.h"
#include "reports/previewwindow.h"
#include "reports/recording.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace reporttests {

// A town of `persons` private rows (phones 20000 + i, surnames in reverse order of the phones)
// and `enterprises` enterprise rows.
inline fixtures::Town townOf(int persons, int enterprises)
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
inline int detailRows(const std::vector<reports::RecordingTarget::Record> &page)
{
    return static_cast<int>(std::count_if(page.begin(), page.end(), [](const auto &r) {
        return r.item.style == reports::StyleNumbers::detailFill;
    }));
}

inline const reports::RecordingTarget::Record *
find(const std::vector<reports::RecordingTarget::Record> &page, const QString &text)
{
    for (const auto &r : page) {
        if (r.text == text) {
            return &r;
        }
    }
    return nullptr;
}

// Runs fn from the event loop once the window's run has built every page and returned.
template <typename Fn> void whenBuilt(reports::PreviewWindow *window, Fn fn)
{
    QObject::connect(&window->store(), &reports::PageStore::finishedChanged, window,
                     [window, fn] { QTimer::singleShot(0, window, fn); });
}

// The message of a save, a load or an export that failed; empty when it is done.
inline QString messageOf(const reports::PageResult &result)
{
    return result ? QString() : result.error().message();
}

// A test's own folder, the working directory once a town is written, with a database over it
// and the private-persons and enterprises views. No printer is found while it lives, whatever
// the machine has: the client library asks a server that is not there (the CUPS test prints
// through a server of its own).
class TownFolder {
protected:
    TownFolder()
    {
        qputenv("CUPS_SERVER", dir_.filePath(QStringLiteral("no-cups.sock")).toLocal8Bit());
    }

    // Writes a town of townOf() in the folder, in place of whatever is there, and opens both
    // views over it.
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

    QTemporaryDir dir_;
    engine::Database database_{dir_.path().toStdString()};
    directory::Query private_{database_}, enterprises_{database_};
};

} // namespace reporttests

// Fails the test function with the error's message unless the save, load or export is done.
#define VERIFY_DONE(result)                                                                        \
    do {                                                                                           \
        const reports::PageResult done_ = (result);                                                \
        QVERIFY2(done_, qPrintable(reporttests::messageOf(done_)));                                \
    } while (false)

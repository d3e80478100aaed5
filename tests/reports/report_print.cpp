// report-print: writes a town of a given size into a folder and prints one of the two reports
// on the default printer, as the main window's print command does, for the CUPS printing test.
// Usage: report-print DIR private|enterprises ROWS COPIES [FROM TO]   (a page range, 1-based)
// With REPORT_PRINT_CANCEL set, the cancel button of the progress window is pressed as soon as
// the run first lets messages through. REPORT_PRINT_FIRST_PHONE gives the first telephone
// number (the rows count up from it; 20000 for private persons and 30000 for enterprises when
// unset), REPORT_PRINT_STREET the name of the one street ("Ленина" when unset). With
// REPORT_PRINT_FROM_PREVIEW set, the report is printed from its preview window's print button
// (exit 3 when the window does not offer it).
// Exits 0 after the job has gone to the printer, 2 when nothing was printed.
#include "fixtures.h"

#include "directory/query.h"
#include "directory/views.h"
#include "reports/Unit5.h"
#include "reports/Unit6.h"
#include "reports/pagestore.h"
#include "reports/previewwindow.h"
#include "reports/progresswindow.h"
#include "reports/quickrep.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <filesystem>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && args.size() != 7) {
        std::fputs("usage: report-print DIR private|enterprises ROWS COPIES [FROM TO]\n", stderr);
        return 1;
    }
    const bool enterprises = args[2] == QStringLiteral("enterprises");
    const int rows = args[3].toInt();
    const qint64 firstPhone = qEnvironmentVariableIsSet("REPORT_PRINT_FIRST_PHONE")
                                  ? qEnvironmentVariable("REPORT_PRINT_FIRST_PHONE").toLongLong()
                                  : 0;
    const QString street = qEnvironmentVariableIsSet("REPORT_PRINT_STREET")
                               ? qEnvironmentVariable("REPORT_PRINT_STREET")
                               : QStringLiteral("Ленина");
    fixtures::Town town;
    town.localities = {{1, QStringLiteral("Луговое")}};
    town.streets = {{1, 1, street}};
    for (int i = 0; i < rows; ++i) {
        town.persons.push_back({i + 1, QStringLiteral("Иванов%1").arg(i), QStringLiteral("Иван"),
                                QStringLiteral("Петрович"), 1, 1, QString::number(i + 1),
                                QString::number(i % 50)});
        town.phones.push_back({i + 1, QString::number(firstPhone ? firstPhone + i : 20000 + i)});
        town.enterprises.push_back(
            {1000 + i, QStringLiteral("Хлебозавод %1").arg(i), 1, 1, QString::number(i + 1)});
        town.departments.push_back({1000 + i,
                                    QString::number(firstPhone ? firstPhone + i : 30000 + i),
                                    QStringLiteral("Бухгалтерия %1").arg(i)});
    }
    fixtures::writeTown(args[1], town);
    QDir::setCurrent(args[1]);

    engine::Database database(std::filesystem::current_path());
    directory::Query query(database);
    if (enterprises) {
        query.setLines(directory::kEnterpriseInitialLines);
    } else {
        query.setLines(directory::kPrivateInitialLines);
    }
    query.open();
    reports::TForm5 form5(&query);
    reports::TForm6 form6(&query);
    reports::QuickRep *report = enterprises ? form6.QuickRep1 : form5.QuickRep1;
    report->printSettings().copies = args[4].toInt();
    if (args.size() == 7) {
        report->printSettings().fromPage = args[5].toInt();
        report->printSettings().toPage = args[6].toInt();
    }
    bool printed = false;
    const bool cancel = qEnvironmentVariableIsSet("REPORT_PRINT_CANCEL");
    QObject::connect(report, &reports::QuickRep::printStarted, [&](QWidget *progress) {
        printed = true;
        if (cancel) {
            auto *window = static_cast<reports::ProgressWindow *>(progress);
            QTimer::singleShot(0, window->cancelButton(), &QPushButton::click);
        }
    });
    if (qEnvironmentVariableIsSet("REPORT_PRINT_FROM_PREVIEW")) {
        // As the user does: the preview, and once its pages are built its print button, which
        // is offered now that a printer is installed; then the window is closed.
        bool offered = false;
        QObject::connect(report, &reports::QuickRep::previewOpened, [&](reports::PreviewWindow *w) {
            QObject::connect(&w->store(), &reports::PageStore::finishedChanged, w, [&, w] {
                QTimer::singleShot(0, w, [&, w] {
                    for (QAction *a : w->findChildren<QAction *>()) {
                        if (a->text() == QStringLiteral("Печать") && a->isEnabled() &&
                            a->toolTip() == QStringLiteral("Печать (Ctrl+P)")) {
                            offered = true;
                            a->trigger();
                        }
                    }
                    w->close();
                });
            });
        });
        report->Preview();
        if (!offered) {
            std::fputs("report-print: the preview does not offer print\n", stderr);
            return 3;
        }
    } else {
        report->Print();
    }
    if (!printed) {
        std::fputs("report-print: nothing printed (no printer?)\n", stderr);
        return 2;
    }
    return 0;
}

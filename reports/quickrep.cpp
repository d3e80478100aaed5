// QuickRep: the running guard, Preview and Print.
#include "reports/quickrep.h"

#include "reports/progresswindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QPrinter>
#include <QScreen>

namespace reports {

QuickRep::QuickRep(const Template &report, directory::Query *view, QObject *parent)
    : QObject(parent), report_(report), view_(view)
{
}

std::optional<RunEnd> QuickRep::run(Target &target, RunControl &control)
{
    if (running_) {
        return std::nullopt;
    }
    running_ = true;
    struct Idle {
        bool &flag;
        ~Idle() { flag = false; }
    } idle{running_};
    return runReport(report_, view_, target, control);
}

PreviewReport QuickRep::forPreview()
{
    return {report_.reportTitle, settings_, [this] { Print(); }};
}

PreviewWindow *QuickRep::lastPreview() const
{
    return lastPreview_.data();
}

void QuickRep::Preview()
{
    if (running_) {
        return;
    }
    QPointer<PreviewWindow> window = new PreviewWindow(forPreview());
    lastPreview_ = window;
    QEventLoop loop;
    bool closed = false;
    connect(window, &PreviewWindow::closed, &loop, [&] {
        closed = true;
        loop.quit();
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    // The whole screen as the normal geometry too, for window systems without a manager that
    // would maximise the window.
    if (const QScreen *screen = window->screen()) {
        window->setGeometry(screen->availableGeometry());
    }
    window->showMaximized();
    // The keys of the window work at once, also where no window manager hands it the focus.
    window->raise();
    window->activateWindow();
    emit previewOpened(window);

    RunControl control;
    window->attachRun(&control);
    try {
        run(window->store(), control);
    } catch (...) {
        // The window stays with the pages built so far and looks after itself from now on.
        if (window) {
            window->attachRun(nullptr);
            window->setAttribute(Qt::WA_DeleteOnClose);
            if (closed) {
                window->deleteLater();
            }
        }
        throw;
    }
    if (window) {
        window->attachRun(nullptr);
    }
    if (window && !closed && !QCoreApplication::closingDown()) {
        loop.exec();
    }
    delete window.data();
}

void QuickRep::Print()
{
    if (running_ || !printerInstalled()) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    settings_.applyTo(printer);
    PrinterTarget target(printer, settings_);
    ProgressWindow progress(report_.reportTitle);
    RunControl control;
    control.progress = [&progress](int percent) { progress.setPercent(percent); };
    connect(&progress, &ProgressWindow::cancelled, &progress,
            [&control] { control.request(CancelKind::Stop); });
    progress.showCentred();
    emit printStarted(&progress);
    run(target, control);
}

} // namespace reports

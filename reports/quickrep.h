// QuickRep: one printable report over a directory view, with its two operations for the main
// window: Preview (a preview window, returns when it closes) and Print (straight to the printer
// with a progress window). It holds the report's template, its print settings until the program
// ends, and the guard that refuses a second run while one is going on.
#pragma once

#include "reports/model.h"
#include "reports/previewwindow.h"
#include "reports/printing.h"
#include "reports/run.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace directory {
class Query;
}

namespace reports {

class QuickRep : public QObject {
    Q_OBJECT
public:
    // report: the template (lives as long as the program); view: the query walked.
    QuickRep(const Template &report, directory::Query *view, QObject *parent = nullptr);

    // Opens a new preview window and runs the report into it; returns when the window closes
    // (or the application ends), keeping the application's messages flowing. Does nothing
    // while the report is running. An error of the run leaves at once; the window then stays.
    void Preview();
    // Runs the report onto the printer of its print settings with a progress window. Does
    // nothing while the report is running or when no printer is installed.
    void Print();

    // Runs the report into a target under the running guard; nullopt when it is running.
    std::optional<RunEnd> run(Target &target, RunControl &control);
    bool running() const { return running_; }

    const Template &reportTemplate() const { return report_; }
    directory::Query *view() const { return view_; }
    PrintSettings &printSettings() { return settings_; }
    // What a preview window of this report is handed: the title, the print settings and Print.
    PreviewReport forPreview();

    // The preview window most recently opened by Preview() while it is open (for tests).
    PreviewWindow *lastPreview() const;

signals:
    // A preview window has been opened and its run is about to start (for tests and drivers).
    void previewOpened(reports::PreviewWindow *window);
    // The progress window of a Print has been shown.
    void printStarted(QWidget *progressWindow);

private:
    const Template &report_;
    directory::Query *view_;
    PrintSettings settings_;
    bool running_ = false;
    QPointer<PreviewWindow> lastPreview_;
};

} // namespace reports

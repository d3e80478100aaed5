// The preview window of a report: its own page store filled by the report's run, one page at a
// time at one of three zooms, paging, "page N of M", the run's progress, printer setup and print
// once every page is built (when a printer is installed), saving the pages to a file and loading
// such a file back, export to PDF; every command also on its key. Closing it while its run is
// building aborts that run.
#pragma once

#include "reports/pagestore.h"
#include "reports/pageview.h"
#include "reports/run.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QKeySequence;
class QLabel;
class QProgressBar;
class QScrollArea;
class QToolBar;

namespace reports {

struct PrintSettings;

// What a preview window is given of the report it shows: its title, the print settings it
// edits and prints pages with (they outlive the window), and the action that prints the report
// anew, which the print command runs for pages the report built.
struct PreviewReport {
    QString title;
    PrintSettings &settings;
    std::function<void()> print;
};

class PreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Zoom { WholePage, TrueSize, PageWidth };

    explicit PreviewWindow(PreviewReport report);
    ~PreviewWindow() override;

    PageStore &store() { return *store_; }
    // The run that builds this window's pages (nullptr when none is going on): closing the
    // window aborts it; its progress shows in the window.
    void attachRun(RunControl *control);

    int currentPage() const { return page_; } // 0-based; -1 before the first page is built
    void goToPage(int page);
    void firstPage() { goToPage(0); }
    void priorPage() { goToPage(page_ - 1); }
    void nextPage() { goToPage(page_ + 1); }
    void lastPage() { goToPage(store_->pageCount() - 1); }
    Zoom zoom() const { return zoom_; }
    void setZoom(Zoom zoom);
    // To the zoom of the next larger (smaller) scale of the three; stays at the largest
    // (smallest).
    void zoomIn();
    void zoomOut();
    QString pageText() const;
    bool fromFile() const { return fromFile_; }
    bool printOffered() const;

    // Saves the pages; an error message box on failure.
    bool savePages(const QString &path);
    // Loads pages from a file; on failure an error message box, and the pages stay.
    bool loadPages(const QString &path);
    // Writes the pages as a PDF file, one PDF page for each, titled with the report title and
    // made by the program; a progress window with a cancel button shows when it takes long, an
    // error message box with the system's reason on failure. The file's folder is proposed to
    // every later export while the program runs. False on failure or cancel.
    bool exportPdf(const QString &path);
    // The path the export dialog proposes: the folder of the last export (at first the user's
    // documents folder) and the report title as the file name.
    QString proposedPdfPath() const;

    void printerSetup();
    void printPages();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override; // Esc closes the window
    void resizeEvent(QResizeEvent *event) override;

private:
    // The steps of building the window: the scroll area with the page, the toolbar's groups of
    // buttons left to right (each command also on its key), the status bar.
    void setUpPageArea();
    // A button with its key, which its tool tip names.
    QAction *addButton(QToolBar &bar, const QString &text, const QString &tip,
                       const QKeySequence &key, void (PreviewWindow::*handler)());
    void addPagingButtons(QToolBar &bar);
    void addZoomButtons(QToolBar &bar);
    void addPrintButtons(QToolBar &bar);
    void addFileButtons(QToolBar &bar);
    void addCloseButton(QToolBar &bar);
    void setUpStatusBar();

    void pageAdded(int index);
    void finished();
    // Whether a printer is installed, and the tool tips of print and printer setup that say so.
    void askForPrinter();
    void updateState();
    double dpiFor(Zoom zoom) const;
    void refresh();
    // Whether a save, a load or an export is done; a message box with the error unless it was
    // cancelled.
    bool done(const PageResult &result);
    void saveClick();
    void loadClick();
    void exportClick();

    PreviewReport report_;
    PageStore *store_;
    RunControl *run_ = nullptr;
    int page_ = -1;
    Zoom zoom_ = Zoom::PageWidth;
    bool fromFile_ = false;
    bool printer_ = false; // a printer is installed (asked when the window opens and is built)
    QScrollArea *scroll_;
    PageView *view_;
    QLabel *pageLabel_;
    QProgressBar *progress_;
    QAction *first_, *prior_, *next_, *last_, *whole_, *trueSize_, *width_, *zoomIn_, *zoomOut_,
        *setup_, *print_, *save_, *load_, *pdf_, *close_;
};

} // namespace reports

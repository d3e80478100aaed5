// The preview window.
#include "reports/previewwindow.h"

#include "reports/layout.h"
#include "reports/pageprogress.h"
#include "reports/pageview.h"
#include "reports/pdfexport.h"
#include "reports/printing.h"
#include "ui/centre.h"
#include "ui/guard.h"
#include "ui/title.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <optional>

namespace reports {

namespace {

// The folder of the last PDF export while the program runs, shared by every preview window; at
// first the user's documents folder, or the home folder when there is none.
QString &lastPdfFolder()
{
    // The initialiser runs once, on the first call. Later calls return the same string, which
    // exportPdf() overwrites through the reference.
    static QString folder = [] {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
    }();
    return folder;
}

} // namespace

// store_ reads report_ and view_ refers to *store_, so they must be initialised in that order; the
// order of the member declarations in the class decides it, not this list.
PreviewWindow::PreviewWindow(PreviewReport report)
    : report_(std::move(report)), store_(new PageStore(logicalDpiY(), report_.settings.paperWidth(),
                                                       report_.settings.paperLength(), this)),
      scroll_(new QScrollArea(this)), view_(new PageView(*store_)), pageLabel_(new QLabel(this)),
      progress_(new QProgressBar(this))
{
    setWindowTitle(report_.title);
    setUpPageArea();
    QToolBar *bar = addToolBar(QStringLiteral("Просмотр"));
    bar->setMovable(false);
    addPagingButtons(*bar);
    bar->addSeparator();
    addZoomButtons(*bar);
    bar->addSeparator();
    addPrintButtons(*bar);
    bar->addSeparator();
    addFileButtons(*bar);
    bar->addSeparator();
    addCloseButton(*bar);
    setUpStatusBar();

    // Connected before any job can reach the store, so the first page is not missed.
    QObject::connect(store_, &PageStore::pageAdded, this, &PreviewWindow::pageAdded);
    QObject::connect(store_, &PageStore::finishedChanged, this, &PreviewWindow::finished);
    // Its normal size, which it takes back from maximised, fits the screen and is centred.
    resize(uikit::fittingSize(*this, QSize(900, 700)));
    uikit::keepCentred(*this);
    // Comes after the buttons are made, since it writes their tips, and before updateState(),
    // which reads the printer_ it sets.
    askForPrinter();
    updateState();
}

void PreviewWindow::setUpPageArea()
{
    // The scroll area takes ownership of view_, which was made without a parent. It does not
    // stretch the widget, so the size set by PageView::showPage() decides when scroll bars appear.
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    setCentralWidget(scroll_);
}

// Makes a button whose tip names its key: the tip "Печать" with Ctrl+P reads "Печать (Ctrl+P)". An
// empty key leaves the tip as it is and sets no shortcut.
QAction *PreviewWindow::addButton(QToolBar &bar, const QString &text, const QString &tip,
                                  const QKeySequence &key, void (PreviewWindow::*handler)())
{
    QAction *a = bar.addAction(text);
    a->setToolTip(key.isEmpty()
                      ? tip
                      : QStringLiteral("%1 (%2)").arg(tip, key.toString(QKeySequence::NativeText)));
    a->setShortcut(key);
    uikit::connect(a, &QAction::triggered, this, handler);
    return a;
}

void PreviewWindow::addPagingButtons(QToolBar &bar)
{
    first_ = addButton(bar, QStringLiteral("Первая"), QStringLiteral("Первая страница"),
                       QKeySequence(Qt::Key_Home), &PreviewWindow::firstPage);
    prior_ = addButton(bar, QStringLiteral("Предыдущая"), QStringLiteral("Предыдущая страница"),
                       QKeySequence(Qt::Key_PageUp), &PreviewWindow::priorPage);
    next_ = addButton(bar, QStringLiteral("Следующая"), QStringLiteral("Следующая страница"),
                      QKeySequence(Qt::Key_PageDown), &PreviewWindow::nextPage);
    last_ = addButton(bar, QStringLiteral("Последняя"), QStringLiteral("Последняя страница"),
                      QKeySequence(Qt::Key_End), &PreviewWindow::lastPage);
}

void PreviewWindow::addZoomButtons(QToolBar &bar)
{
    const QString zoomKeys = QStringLiteral(" (крупнее Ctrl++, мельче Ctrl+-)");
    whole_ = bar.addAction(QStringLiteral("Вся страница"));
    whole_->setToolTip(QStringLiteral("Страница целиком") + zoomKeys);
    trueSize_ = bar.addAction(QStringLiteral("100 %"));
    trueSize_->setToolTip(QStringLiteral("Истинный размер") + zoomKeys);
    width_ = bar.addAction(QStringLiteral("По ширине"));
    width_->setToolTip(QStringLiteral("По ширине окна") + zoomKeys);
    // The three are checkable but form no action group; updateState() sets all their checks from
    // zoom_. A click on the button already checked unchecks it, and the updateState() call in
    // setZoom() checks it again.
    for (auto [a, z] : {std::pair{whole_, Zoom::WholePage}, std::pair{trueSize_, Zoom::TrueSize},
                        std::pair{width_, Zoom::PageWidth}}) {
        a->setCheckable(true);
        const Zoom chosen = z;
        // setZoom() takes an argument, so it does not fit the handler type of addButton().
        QObject::connect(a, &QAction::triggered, this,
                         [this, chosen] { uikit::guarded([&] { setZoom(chosen); }); });
    }
    // Zooming by key has no button of its own: the window holds the two actions.
    zoomIn_ = new QAction(QStringLiteral("Крупнее"), this);
    // On many keyboards plus is Shift with the equals key; the second shortcut lets Ctrl with that
    // key zoom in without Shift.
    zoomIn_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOut_ = new QAction(QStringLiteral("Мельче"), this);
    zoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    // Having the window as parent is not enough: a shortcut works only once its action has been
    // added to a widget.
    addAction(zoomIn_);
    addAction(zoomOut_);
    uikit::connect(zoomIn_, &QAction::triggered, this, &PreviewWindow::zoomIn);
    uikit::connect(zoomOut_, &QAction::triggered, this, &PreviewWindow::zoomOut);
}

void PreviewWindow::addPrintButtons(QToolBar &bar)
{
    setup_ =
        addButton(bar, QStringLiteral("Настройка принтера"), QStringLiteral("Настройка принтера"),
                  QKeySequence(), &PreviewWindow::printerSetup);
    print_ = addButton(bar, QStringLiteral("Печать"), QStringLiteral("Печать"),
                       QKeySequence(Qt::CTRL | Qt::Key_P), &PreviewWindow::printPages);
}

void PreviewWindow::addFileButtons(QToolBar &bar)
{
    save_ = addButton(bar, QStringLiteral("Сохранить"), QStringLiteral("Сохранить страницы в файл"),
                      QKeySequence(Qt::CTRL | Qt::Key_S), &PreviewWindow::saveClick);
    load_ = addButton(bar, QStringLiteral("Открыть"), QStringLiteral("Открыть страницы из файла"),
                      QKeySequence(Qt::CTRL | Qt::Key_O), &PreviewWindow::loadClick);
    pdf_ = addButton(bar, QStringLiteral("Экспорт в PDF"),
                     QStringLiteral("Сохранить страницы в файл PDF"), QKeySequence(),
                     &PreviewWindow::exportClick);
}

void PreviewWindow::addCloseButton(QToolBar &bar)
{
    close_ = bar.addAction(QStringLiteral("Закрыть"));
    close_->setShortcut(QKeySequence(Qt::Key_Escape));
    close_->setToolTip(QStringLiteral("Закрыть окно (Esc)"));
    QObject::connect(close_, &QAction::triggered, this, &QWidget::close);
}

void PreviewWindow::setUpStatusBar()
{
    // The run reports its progress in percent.
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(240);
    statusBar()->addWidget(pageLabel_);
    statusBar()->addPermanentWidget(progress_);
}

// The window does not own run_, yet uses it here and in closeEvent(). A control that goes away
// before the window must first be detached with attachRun(nullptr).
PreviewWindow::~PreviewWindow()
{
    if (run_) {
        run_->request(CancelKind::Abort);
    }
}

// Takes the control of the run that fills the store, or null once it is over. The store may finish
// while the run is still attached; the updateState() call below then enables the print and file
// buttons when null comes in.
void PreviewWindow::attachRun(RunControl *control)
{
    run_ = control;
    if (run_) {
        run_->progress = [this](int percent) { progress_->setValue(percent); };
    }
    updateState();
}

void PreviewWindow::pageAdded(int index)
{
    // The first page is shown as soon as it is ready, while the others are still being built.
    // Later pages change only the page count and the buttons.
    if (index == 0) {
        page_ = 0;
        refresh();
    }
    updateState();
}

// Also reached when the job is dropped, since the store emits the same signal for both.
void PreviewWindow::finished()
{
    // A printer installed while the pages were built is offered now.
    askForPrinter();
    updateState();
}

void PreviewWindow::askForPrinter()
{
    // The answer is remembered for updateState(), so both callers call that afterwards.
    printer_ = printerInstalled();
    if (printer_) {
        setup_->setToolTip(QStringLiteral("Настройка принтера"));
        print_->setToolTip(QStringLiteral("Печать (%1)")
                               .arg(print_->shortcut().toString(QKeySequence::NativeText)));
    } else {
        setup_->setToolTip(QStringLiteral("Настройка принтера недоступна: принтер не установлен"));
        print_->setToolTip(QStringLiteral("Печать недоступна: принтер не установлен"));
    }
}

void PreviewWindow::goToPage(int page)
{
    // With no pages the upper bound below would be -1, under the lower bound 0, which std::clamp
    // does not allow.
    if (store_->pageCount() == 0) {
        return;
    }
    // Of 5 pages, a request for page 9 gives 4 and one for -1 gives 0, so callers may step past
    // either end.
    page_ = std::clamp(page, 0, store_->pageCount() - 1);
    refresh();
    scroll_->verticalScrollBar()->setValue(0);
    updateState();
}

void PreviewWindow::setZoom(Zoom zoom)
{
    zoom_ = zoom;
    refresh();
    updateState();
}

// Steps to the next larger of the three zooms. Their order depends on the window and the paper, so
// it is found by comparing resolutions each time. With the whole page at 60 dpi, true size at 96
// and page width at 130, the steps are 60, 96, 130; in a narrow window where the width gives 80,
// they are 60, 80, 96.
void PreviewWindow::zoomIn()
{
    const double now = dpiFor(zoom_);
    std::optional<Zoom> best;
    for (Zoom z : {Zoom::WholePage, Zoom::TrueSize, Zoom::PageWidth}) {
        // The strict comparison skips the current zoom and any other of the same resolution. At
        // the largest one best stays empty and nothing changes.
        if (dpiFor(z) > now && (!best || dpiFor(z) < dpiFor(*best))) {
            best = z;
        }
    }
    if (best) {
        setZoom(*best);
    }
}

// The mirror of zoomIn(): it takes the largest resolution below the present one. From 130 with 60
// and 96 to choose from, 60 is taken first and then replaced by 96.
void PreviewWindow::zoomOut()
{
    const double now = dpiFor(zoom_);
    std::optional<Zoom> best;
    for (Zoom z : {Zoom::WholePage, Zoom::TrueSize, Zoom::PageWidth}) {
        if (dpiFor(z) < now && (!best || dpiFor(z) > dpiFor(*best))) {
            best = z;
        }
    }
    if (best) {
        setZoom(*best);
    }
}

double PreviewWindow::dpiFor(Zoom zoom) const
{
    // Room for the page with the vertical scroll bar counted in, so that fitting the width
    // never makes a horizontal one appear.
    const int bar = scroll_->verticalScrollBar()->isVisible()
                        ? 0
                        : scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A visible bar has already narrowed the viewport, so it is not subtracted twice. With a
    // hidden bar of 16 pixels, a viewport 900 wide leaves 900 - 24 - 16 = 860 for the paper.
    const QSize room =
        scroll_->viewport()->size() - QSize(2 * PageView::kGap + bar, 2 * PageView::kGap);
    const double width = store_->paperWidth(), length = store_->paperLength();
    switch (zoom) {
    case Zoom::PageWidth:
        return dpiSpanning(room.width(), width);
    case Zoom::WholePage:
        // The smaller resolution lets both sides fit: if the width allows 100 dpi and the height
        // 70, the page is shown at 70.
        return std::min(dpiSpanning(room.width(), width), dpiSpanning(room.height(), length));
    case Zoom::TrueSize:
        break;
    }
    return logicalDpiY();
}

void PreviewWindow::refresh()
{
    // The cast drops the fraction, so 103.9 becomes 103 and a fitted page does not outgrow its
    // room. A page_ of -1 is allowed and shows only the grey.
    view_->showPage(page_, static_cast<int>(dpiFor(zoom_)));
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // True size does not depend on the window, so only the two fitted zooms are worked out again.
    if (zoom_ != Zoom::TrueSize) {
        refresh();
    }
}

QString PreviewWindow::pageText() const
{
    // page_ counts from 0 and is shown from 1; a page_ of -1 with an empty store reads "Страница 0
    // из 0".
    return QStringLiteral("Страница %1 из %2").arg(page_ + 1).arg(store_->pageCount());
}

// Whether the pages may be printed, saved or exported: the job has ended, no run is attached and
// there is at least one page. The handlers for printing ask it again, besides the state of the
// buttons.
bool PreviewWindow::printOffered() const
{
    return store_->finished() && run_ == nullptr && store_->pageCount() > 0;
}

void PreviewWindow::updateState()
{
    const int count = store_->pageCount();
    pageLabel_->setText(pageText());
    first_->setEnabled(page_ > 0);
    prior_->setEnabled(page_ > 0);
    // While pages are being built, count is the number so far, so one can page through those
    // already there. With page_ at -1 and no pages, 0 < 0 keeps both buttons off.
    next_->setEnabled(page_ + 1 < count);
    last_->setEnabled(page_ + 1 < count);
    whole_->setChecked(zoom_ == Zoom::WholePage);
    trueSize_->setChecked(zoom_ == Zoom::TrueSize);
    width_->setChecked(zoom_ == Zoom::PageWidth);
    const bool built = printOffered();
    setup_->setEnabled(built && printer_);
    print_->setEnabled(built && printer_);
    save_->setEnabled(built);
    // Unlike saving, loading needs no pages: a file can be opened over an empty preview.
    load_->setEnabled(store_->finished() && run_ == nullptr);
    pdf_->setEnabled(built);
    progress_->setVisible(!store_->finished());
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier is left to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    // The abort is requested before closed() is emitted, so whoever receives the signal finds it
    // already made.
    if (run_) {
        run_->request(CancelKind::Abort);
    }
    event->accept();
    emit closed();
}

void PreviewWindow::printerSetup()
{
    // printer_ holds the answer of the last askForPrinter(); the system is asked again in case the
    // printer has been removed since.
    if (!printOffered() || !printer_ || !printerInstalled()) {
        return;
    }
    // A reference, so an accepted dialog changes the report's own settings, which printPages()
    // later hands on for stored pages. Nothing is printed here: the QPrinter only carries the
    // settings into the dialog and back.
    PrintSettings &settings = report_.settings;
    QPrinter printer(QPrinter::HighResolution);
    settings.applyTo(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, store_->pageCount());
    if (settings.fromPage > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        // The stored range may end past the pages there are: 2 to 10 in a preview of 6 pages is
        // offered as 2 to 6.
        printer.setFromTo(settings.fromPage, std::min(settings.toPage, store_->pageCount()));
    }
    if (dialog.exec() == QDialog::Accepted) {
        settings.takeFrom(printer);
    }
}

void PreviewWindow::printPages()
{
    if (!printOffered() || !printer_) {
        return;
    }
    // Pages loaded from a file are not those of the report this window was opened with, so they
    // are printed from the store; otherwise the report prints itself.
    if (fromFile_) {
        if (printerInstalled()) {
            printStoredPages(*store_, report_.settings);
        }
    } else {
        report_.print();
    }
}

// Shows the error of a save, load or export, and returns whether it succeeded. A cancel shows
// nothing but still counts as not done.
bool PreviewWindow::done(const PageResult &result)
{
    if (!result && result.error().kind() != PageErrorKind::Cancelled) {
        QMessageBox::warning(this, windowTitle(), result.error().message());
    }
    return result.has_value();
}

bool PreviewWindow::savePages(const QString &path)
{
    PageProgress progress(this, QStringLiteral("Сохранение страниц…"), store_->pageCount());
    // The receiver points to progress, so progress must outlive the call.
    const PageResult saved = store_->save(path, progress.receiver());
    progress.finish();
    return done(saved);
}

bool PreviewWindow::loadPages(const QString &path)
{
    PageProgress progress(this, QStringLiteral("Загрузка страниц…"), store_->pageCount());
    const PageResult loaded = store_->load(path, progress.receiver());
    progress.finish();
    // A failed or cancelled load leaves the store's pages as they were, so page_ and the view
    // still fit them.
    if (!done(loaded)) {
        return false;
    }
    // From now on printPages() prints the stored pages.
    fromFile_ = true;
    // A file without pages gives -1, for which the view paints only the grey.
    page_ = store_->pageCount() > 0 ? 0 : -1;
    // The file brings its own paper size, so the resolution is worked out anew as well.
    refresh();
    updateState();
    return true;
}

bool PreviewWindow::exportPdf(const QString &path)
{
    // Remembered before the export starts, so the next proposal uses this folder even after a
    // failure or a cancel.
    lastPdfFolder() = QFileInfo(path).absolutePath();
    // A long list takes minutes: Qt writes some 170 PDF pages a second.
    PageProgress progress(this, QStringLiteral("Экспорт в PDF…"), store_->pageCount());
    const PageResult written = writePdf(*store_, path, progress.receiver());
    progress.finish();
    return done(written);
}

QString PreviewWindow::proposedPdfPath() const
{
    // A report titled "Список" is proposed as "Список.pdf" in the folder of the last export.
    return QDir(lastPdfFolder()).filePath(store_->title() + QStringLiteral(".pdf"));
}

void PreviewWindow::saveClick()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить страницы"), QString(),
                                     QStringLiteral("Страницы отчёта (*.qrp)"));
    // The path is empty when the user cancels the dialog.
    if (!path.isEmpty()) {
        savePages(path);
    }
    // The keys go on working here once the dialogs have gone, also where no window manager
    // hands the focus back.
    activateWindow();
}

void PreviewWindow::loadClick()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Открыть страницы"), QString(),
                                     QStringLiteral("Страницы отчёта (*.qrp);;Все файлы (*)"));
    if (!path.isEmpty()) {
        loadPages(path);
    }
    // The keys go on working here once the dialogs have gone, also where no window manager
    // hands the focus back.
    activateWindow();
}

void PreviewWindow::exportClick()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в PDF"),
                                                proposedPdfPath(), QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty()) {
        // "list" becomes "list.pdf" and "list.v2" becomes "list.v2.pdf", while "list.PDF" stays as
        // typed.
        if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
            path += QStringLiteral(".pdf");
        }
        exportPdf(path);
    }
    // The keys go on working here once the dialogs have gone, also where no window manager
    // hands the focus back.
    activateWindow();
}

} // namespace reports

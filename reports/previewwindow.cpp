// The preview window.
#include "reports/previewwindow.h"

#include "reports/layout.h"
#include "reports/paint.h"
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
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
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

constexpr int kPageGap = 12; // pixels of grey around the page

// The folder of the last PDF export while the program runs, shared by every preview window; at
// first the user's documents folder, or the home folder when there is none.
QString &lastPdfFolder()
{
    static QString folder = [] {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
    }();
    return folder;
}

// A progress window for a long task over the pages (export, save, load): it shows only when
// the task takes more than two seconds, and then blocks every other window, so that nothing
// closes or changes the pages meanwhile; its cancel button stops the task. The messages are let
// through only once it shows.
class PageProgress {
public:
    PageProgress(QWidget *parent, const QString &label, int pages)
        : dialog_(label, QStringLiteral("Отмена"), 0, std::max(pages, 1), parent)
    {
        dialog_.setWindowTitle(parent->windowTitle());
        dialog_.setWindowModality(Qt::ApplicationModal);
        dialog_.setMinimumDuration(2000);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
    }
    // The receiver for the task: told the pages done and the pages in all, false once
    // cancelled.
    std::function<bool(int, int)> receiver()
    {
        return [this](int done, int pages) {
            if (pages != dialog_.maximum()) {
                dialog_.setMaximum(std::max(pages, 1));
            }
            dialog_.setValue(std::min(done, dialog_.maximum()));
            return !dialog_.wasCanceled();
        };
    }
    bool cancelled() const { return cancelled_; }
    // Closes the window before a message about the task's end. Hiding it is not enough: until
    // it has shown, its timer would show it two seconds after the start, above the message.
    void finish()
    {
        cancelled_ = dialog_.wasCanceled();
        dialog_.reset(); // stops the timer
        dialog_.hide();
    }

private:
    QProgressDialog dialog_;
    bool cancelled_ = false;
};

} // namespace

PageView::PageView(const PageStore &store, QWidget *parent) : QWidget(parent), store_(store) {}

void PageView::showPage(int page, int dpi)
{
    page_ = page;
    dpi_ = std::max(dpi, 8);
    resize(paperSize(store_.deviceAt(dpi_)) + QSize(2 * kPageGap, 2 * kPageGap));
    update();
}

void PageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    if (page_ < 0 || page_ >= store_.pageCount()) {
        return;
    }
    const QRect paper(QPoint(kPageGap, kPageGap), paperSize(store_.deviceAt(dpi_)));
    painter.fillRect(paper.translated(3, 3), Qt::black);
    painter.fillRect(paper, Qt::white);
    painter.translate(kPageGap, kPageGap);
    painter.setClipRect(QRect(QPoint(0, 0), paper.size()));
    paintPage(painter, store_.page(page_), store_.styles(), store_.deviceAt(dpi_));
}

PreviewWindow::PreviewWindow(PreviewReport report)
    : report_(std::move(report)), store_(new PageStore(logicalDpiY(), report_.settings.paperWidth(),
                                                       report_.settings.paperLength(), this)),
      scroll_(new QScrollArea(this)), view_(new PageView(*store_)), pageLabel_(new QLabel(this)),
      progress_(new QProgressBar(this))
{
    setWindowTitle(report_.title);
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    setCentralWidget(scroll_);

    QToolBar *bar = addToolBar(QStringLiteral("Просмотр"));
    bar->setMovable(false);
    // A button with its key, which its tool tip names.
    auto action = [this, bar](const QString &text, const QString &tip, const QKeySequence &key,
                              void (PreviewWindow::*handler)()) {
        QAction *a = bar->addAction(text);
        a->setToolTip(key.isEmpty() ? tip
                                    : QStringLiteral("%1 (%2)").arg(
                                          tip, key.toString(QKeySequence::NativeText)));
        a->setShortcut(key);
        uikit::connect(a, &QAction::triggered, this, handler);
        return a;
    };
    first_ = action(QStringLiteral("Первая"), QStringLiteral("Первая страница"),
                    QKeySequence(Qt::Key_Home), &PreviewWindow::firstPage);
    prior_ = action(QStringLiteral("Предыдущая"), QStringLiteral("Предыдущая страница"),
                    QKeySequence(Qt::Key_PageUp), &PreviewWindow::priorPage);
    next_ = action(QStringLiteral("Следующая"), QStringLiteral("Следующая страница"),
                   QKeySequence(Qt::Key_PageDown), &PreviewWindow::nextPage);
    last_ = action(QStringLiteral("Последняя"), QStringLiteral("Последняя страница"),
                   QKeySequence(Qt::Key_End), &PreviewWindow::lastPage);
    bar->addSeparator();
    const QString zoomKeys = QStringLiteral(" (крупнее Ctrl++, мельче Ctrl+-)");
    whole_ = bar->addAction(QStringLiteral("Вся страница"));
    whole_->setToolTip(QStringLiteral("Страница целиком") + zoomKeys);
    trueSize_ = bar->addAction(QStringLiteral("100 %"));
    trueSize_->setToolTip(QStringLiteral("Истинный размер") + zoomKeys);
    width_ = bar->addAction(QStringLiteral("По ширине"));
    width_->setToolTip(QStringLiteral("По ширине окна") + zoomKeys);
    for (auto [a, z] : {std::pair{whole_, Zoom::WholePage}, std::pair{trueSize_, Zoom::TrueSize},
                        std::pair{width_, Zoom::PageWidth}}) {
        a->setCheckable(true);
        const Zoom chosen = z;
        QObject::connect(a, &QAction::triggered, this,
                         [this, chosen] { uikit::guarded([&] { setZoom(chosen); }); });
    }
    // Zooming by key has no button of its own: the window holds the two actions.
    zoomIn_ = new QAction(QStringLiteral("Крупнее"), this);
    zoomIn_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOut_ = new QAction(QStringLiteral("Мельче"), this);
    zoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    addAction(zoomIn_);
    addAction(zoomOut_);
    uikit::connect(zoomIn_, &QAction::triggered, this, &PreviewWindow::zoomIn);
    uikit::connect(zoomOut_, &QAction::triggered, this, &PreviewWindow::zoomOut);
    bar->addSeparator();
    setup_ = action(QStringLiteral("Настройка принтера"), QStringLiteral("Настройка принтера"),
                    QKeySequence(), &PreviewWindow::printerSetup);
    print_ = action(QStringLiteral("Печать"), QStringLiteral("Печать"),
                    QKeySequence(Qt::CTRL | Qt::Key_P), &PreviewWindow::printPages);
    bar->addSeparator();
    save_ = action(QStringLiteral("Сохранить"), QStringLiteral("Сохранить страницы в файл"),
                   QKeySequence(Qt::CTRL | Qt::Key_S), &PreviewWindow::saveClick);
    load_ = action(QStringLiteral("Открыть"), QStringLiteral("Открыть страницы из файла"),
                   QKeySequence(Qt::CTRL | Qt::Key_O), &PreviewWindow::loadClick);
    pdf_ = action(QStringLiteral("Экспорт в PDF"), QStringLiteral("Сохранить страницы в файл PDF"),
                  QKeySequence(), &PreviewWindow::exportClick);
    bar->addSeparator();
    close_ = bar->addAction(QStringLiteral("Закрыть"));
    close_->setShortcut(QKeySequence(Qt::Key_Escape));
    close_->setToolTip(QStringLiteral("Закрыть окно (Esc)"));
    QObject::connect(close_, &QAction::triggered, this, &QWidget::close);

    progress_->setRange(0, 100);
    progress_->setMaximumWidth(240);
    statusBar()->addWidget(pageLabel_);
    statusBar()->addPermanentWidget(progress_);

    QObject::connect(store_, &PageStore::pageAdded, this, &PreviewWindow::pageAdded);
    QObject::connect(store_, &PageStore::finishedChanged, this, &PreviewWindow::finished);
    // Its normal size, which it takes back from maximised, fits the screen and is centred.
    resize(uikit::fittingSize(*this, QSize(900, 700)));
    uikit::keepCentred(*this);
    askForPrinter();
    updateState();
}

PreviewWindow::~PreviewWindow()
{
    if (run_) {
        run_->request(CancelKind::Abort);
    }
}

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
    if (index == 0) {
        page_ = 0;
        refresh();
    }
    updateState();
}

void PreviewWindow::finished()
{
    // A printer installed while the pages were built is offered now.
    askForPrinter();
    updateState();
}

void PreviewWindow::askForPrinter()
{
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
    if (store_->pageCount() == 0) {
        return;
    }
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

void PreviewWindow::zoomIn()
{
    const double now = dpiFor(zoom_);
    std::optional<Zoom> best;
    for (Zoom z : {Zoom::WholePage, Zoom::TrueSize, Zoom::PageWidth}) {
        if (dpiFor(z) > now && (!best || dpiFor(z) < dpiFor(*best))) {
            best = z;
        }
    }
    if (best) {
        setZoom(*best);
    }
}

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
    const QSize room = scroll_->viewport()->size() - QSize(2 * kPageGap + bar, 2 * kPageGap);
    const double width = store_->paperWidth(), length = store_->paperLength();
    switch (zoom) {
    case Zoom::PageWidth:
        return dpiSpanning(room.width(), width);
    case Zoom::WholePage:
        return std::min(dpiSpanning(room.width(), width), dpiSpanning(room.height(), length));
    case Zoom::TrueSize:
        break;
    }
    return logicalDpiY();
}

void PreviewWindow::refresh()
{
    view_->showPage(page_, static_cast<int>(dpiFor(zoom_)));
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (zoom_ != Zoom::TrueSize) {
        refresh();
    }
}

QString PreviewWindow::pageText() const
{
    return QStringLiteral("Страница %1 из %2").arg(page_ + 1).arg(store_->pageCount());
}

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
    next_->setEnabled(page_ + 1 < count);
    last_->setEnabled(page_ + 1 < count);
    whole_->setChecked(zoom_ == Zoom::WholePage);
    trueSize_->setChecked(zoom_ == Zoom::TrueSize);
    width_->setChecked(zoom_ == Zoom::PageWidth);
    const bool built = printOffered();
    setup_->setEnabled(built && printer_);
    print_->setEnabled(built && printer_);
    save_->setEnabled(built);
    load_->setEnabled(store_->finished() && run_ == nullptr);
    pdf_->setEnabled(built);
    progress_->setVisible(!store_->finished());
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    if (run_) {
        run_->request(CancelKind::Abort);
    }
    event->accept();
    emit closed();
}

void PreviewWindow::printerSetup()
{
    if (!printOffered() || !printer_ || !printerInstalled()) {
        return;
    }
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
    if (fromFile_) {
        if (printerInstalled()) {
            printStoredPages(*store_, report_.settings);
        }
    } else {
        report_.print();
    }
}

bool PreviewWindow::savePages(const QString &path)
{
    QString error;
    PageProgress progress(this, QStringLiteral("Сохранение страниц…"), store_->pageCount());
    const bool saved = store_->save(path, &error, progress.receiver());
    progress.finish();
    if (!saved && !progress.cancelled()) {
        QMessageBox::warning(this, windowTitle(), error);
    }
    return saved;
}

bool PreviewWindow::loadPages(const QString &path)
{
    QString error;
    PageProgress progress(this, QStringLiteral("Загрузка страниц…"), store_->pageCount());
    const bool loaded = store_->load(path, &error, progress.receiver());
    progress.finish();
    if (!loaded) {
        if (!progress.cancelled()) {
            QMessageBox::warning(this, windowTitle(), error);
        }
        return false;
    }
    fromFile_ = true;
    page_ = store_->pageCount() > 0 ? 0 : -1;
    refresh();
    updateState();
    return true;
}

bool PreviewWindow::exportPdf(const QString &path)
{
    lastPdfFolder() = QFileInfo(path).absolutePath();
    // A long list takes minutes: Qt writes some 170 PDF pages a second.
    PageProgress progress(this, QStringLiteral("Экспорт в PDF…"), store_->pageCount());
    QString error;
    const bool written = writePdf(*store_, path, &error, progress.receiver());
    progress.finish();
    if (written || progress.cancelled()) {
        return written;
    }
    QMessageBox::warning(this, windowTitle(), cannotWriteMessage(path, error));
    return false;
}

QString PreviewWindow::proposedPdfPath() const
{
    return QDir(lastPdfFolder()).filePath(store_->title() + QStringLiteral(".pdf"));
}

void PreviewWindow::saveClick()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить страницы"), QString(),
                                     QStringLiteral("Страницы отчёта (*.qrp)"));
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

// The preview window.
#include "reports/previewwindow.h"

#include "reports/layout.h"
#include "reports/paint.h"
#include "reports/printing.h"
#include "reports/quickrep.h"
#include "ui/guard.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

namespace reports {

namespace {

constexpr int kPageGap = 12; // pixels of grey around the page

int pixels(double tenths, int dpi)
{
    return deviceCoordinate(tenths, 0, dpi);
}

} // namespace

void paintStoredPage(QPainter &painter, const PageStore &store, int page, int dpi)
{
    const StoredPage &p = store.page(page);
    Device device;
    device.dpiX = device.dpiY = dpi;
    device.paperWidth = store.paperWidth();
    device.paperLength = store.paperLength();
    std::size_t offset = 0;
    for (const Item &item : p.items) {
        paintItem(painter, store.styles().at(item.style), item,
                  std::string_view(p.text).substr(offset, item.length), device);
        offset += item.length;
    }
}

PageView::PageView(const PageStore &store, QWidget *parent) : QWidget(parent), store_(store) {}

void PageView::showPage(int page, int dpi)
{
    page_ = page;
    dpi_ = std::max(dpi, 8);
    resize(pixels(store_.paperWidth(), dpi_) + 2 * kPageGap,
           pixels(store_.paperLength(), dpi_) + 2 * kPageGap);
    update();
}

void PageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    if (page_ < 0 || page_ >= store_.pageCount()) {
        return;
    }
    const QRect paper(kPageGap, kPageGap, pixels(store_.paperWidth(), dpi_),
                      pixels(store_.paperLength(), dpi_));
    painter.fillRect(paper.translated(3, 3), Qt::black);
    painter.fillRect(paper, Qt::white);
    painter.translate(kPageGap, kPageGap);
    painter.setClipRect(QRect(QPoint(0, 0), paper.size()));
    paintStoredPage(painter, store_, page_, dpi_);
}

PreviewWindow::PreviewWindow(QuickRep *report)
    : report_(report), store_(new PageStore(logicalDpiY(), report->printSettings().paperWidth(),
                                            report->printSettings().paperLength(), this)),
      scroll_(new QScrollArea(this)), view_(new PageView(*store_)), pageLabel_(new QLabel(this)),
      progress_(new QProgressBar(this))
{
    setWindowTitle(report->reportTemplate().reportTitle);
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    setCentralWidget(scroll_);

    QToolBar *bar = addToolBar(QStringLiteral("Просмотр"));
    bar->setMovable(false);
    auto action = [this, bar](const QString &text, void (PreviewWindow::*handler)()) {
        QAction *a = bar->addAction(text);
        uikit::connect(a, &QAction::triggered, this, handler);
        return a;
    };
    first_ = action(QStringLiteral("Первая"), &PreviewWindow::firstPage);
    prior_ = action(QStringLiteral("Предыдущая"), &PreviewWindow::priorPage);
    next_ = action(QStringLiteral("Следующая"), &PreviewWindow::nextPage);
    last_ = action(QStringLiteral("Последняя"), &PreviewWindow::lastPage);
    bar->addSeparator();
    whole_ = bar->addAction(QStringLiteral("Вся страница"));
    trueSize_ = bar->addAction(QStringLiteral("100 %"));
    width_ = bar->addAction(QStringLiteral("По ширине"));
    for (auto [a, z] : {std::pair{whole_, Zoom::WholePage}, std::pair{trueSize_, Zoom::TrueSize},
                        std::pair{width_, Zoom::PageWidth}}) {
        a->setCheckable(true);
        const Zoom chosen = z;
        QObject::connect(a, &QAction::triggered, this,
                         [this, chosen] { uikit::guarded([&] { setZoom(chosen); }); });
    }
    bar->addSeparator();
    setup_ = action(QStringLiteral("Настройка принтера"), &PreviewWindow::printerSetup);
    print_ = action(QStringLiteral("Печать"), &PreviewWindow::printPages);
    bar->addSeparator();
    save_ = action(QStringLiteral("Сохранить"), &PreviewWindow::saveClick);
    load_ = action(QStringLiteral("Открыть"), &PreviewWindow::loadClick);
    pdf_ = action(QStringLiteral("Экспорт в PDF"), &PreviewWindow::exportClick);
    bar->addSeparator();
    close_ = bar->addAction(QStringLiteral("Закрыть"));
    QObject::connect(close_, &QAction::triggered, this, &QWidget::close);

    progress_->setRange(0, 100);
    progress_->setMaximumWidth(240);
    statusBar()->addWidget(pageLabel_);
    statusBar()->addPermanentWidget(progress_);

    QObject::connect(store_, &PageStore::pageAdded, this, &PreviewWindow::pageAdded);
    QObject::connect(store_, &PageStore::finishedChanged, this, &PreviewWindow::updateState);
    resize(900, 700);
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

void PreviewWindow::refresh()
{
    // Room for the page with the vertical scroll bar counted in, so that fitting the width
    // never makes a horizontal one appear.
    const int bar = scroll_->verticalScrollBar()->isVisible()
                        ? 0
                        : scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize room = scroll_->viewport()->size() - QSize(2 * kPageGap + bar, 2 * kPageGap);
    const double width = store_->paperWidth(), length = store_->paperLength();
    int dpi = logicalDpiY();
    if (zoom_ == Zoom::PageWidth) {
        dpi = static_cast<int>(room.width() * 254.0 / width);
    } else if (zoom_ == Zoom::WholePage) {
        dpi = static_cast<int>(
            std::min(room.width() * 254.0 / width, room.height() * 254.0 / length));
    }
    view_->showPage(page_, dpi);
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
    setup_->setEnabled(built);
    print_->setEnabled(built);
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
    if (!printOffered() || !printerInstalled()) {
        return;
    }
    PrintSettings &settings = report_->printSettings();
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
    if (!printOffered()) {
        return;
    }
    if (fromFile_) {
        if (printerInstalled()) {
            printStoredPages(*store_, report_->printSettings());
        }
    } else {
        report_->Print();
    }
}

bool PreviewWindow::savePages(const QString &path)
{
    QString error;
    if (!store_->save(path, &error)) {
        QMessageBox::warning(this, windowTitle(), error);
        return false;
    }
    return true;
}

bool PreviewWindow::loadPages(const QString &path)
{
    QString error;
    if (!store_->load(path, &error)) {
        QMessageBox::warning(this, windowTitle(), error);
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
    QPdfWriter writer(path);
    writer.setTitle(store_->title());
    writer.setCreator(windowTitle());
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(store_->paperLength() < store_->paperWidth() ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer)) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Не удаётся записать файл «%1»").arg(path));
        return false;
    }
    for (int n = 0; n < store_->pageCount(); ++n) {
        if (n > 0) {
            writer.newPage();
        }
        paintStoredPage(painter, *store_, n, writer.resolution());
    }
    painter.end();
    return true;
}

void PreviewWindow::saveClick()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить страницы"), QString(),
                                     QStringLiteral("Страницы отчёта (*.qrp)"));
    if (!path.isEmpty()) {
        savePages(path);
    }
}

void PreviewWindow::loadClick()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Открыть страницы"), QString(),
                                     QStringLiteral("Страницы отчёта (*.qrp);;Все файлы (*)"));
    if (!path.isEmpty()) {
        loadPages(path);
    }
}

void PreviewWindow::exportClick()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в PDF"), QString(),
                                                QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".pdf");
    }
    exportPdf(path);
}

} // namespace reports

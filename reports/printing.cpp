// Print settings, the printer target and printing of stored pages.
#include "reports/printing.h"

#include "reports/layout.h"
#include "reports/pagestore.h"
#include "reports/paint.h"
#include "ui/errorbox.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace reports {

// Moves print settings to and from a QPrinter and sends pages to it. PrinterTarget takes a job in
// order: beginJob(), then startPage(), drawing and endPage() for each page, and at last endJob(),
// or dropJob() to discard it. startPage() decides whether a page is in the chosen range, and the
// drawing calls do nothing for one that is not. printStoredPages() runs that sequence over a page
// store.
void PrintSettings::applyTo(QPrinter &printer) const
{
    if (!printerName.isEmpty()) {
        printer.setPrinterName(printerName);
    }
    printer.setCopyCount(copies);
    // Read after the name is set, so that the paper sizes are those of the chosen printer.
    const QPrinterInfo info(printer);
    const QList<QPageSize> sizes = info.supportedPageSizes();
    // An empty list tells nothing about the paper, so A4 is tried then as well.
    if (sizes.isEmpty() || sizes.contains(QPageSize(QPageSize::A4))) {
        printer.setPageSize(QPageSize(QPageSize::A4));
    }
    printer.setPageOrientation(orientation);
    // Keeps the painter's origin at the printable area, which the offsets in printerDevice() count
    // on.
    printer.setFullPage(false);
}

void PrintSettings::takeFrom(const QPrinter &printer)
{
    printerName = printer.printerName();
    copies = printer.copyCount();
    orientation = printer.pageLayout().orientation();
    if (printer.printRange() == QPrinter::PageRange) {
        fromPage = printer.fromPage();
        toPage = printer.toPage();
    } else {
        // Zeros stand for no range, which the preview's printer setup tests with fromPage > 0.
        fromPage = toPage = 0;
    }
}

bool printerInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

namespace {

// Reads the printer as it is now, so the settings must be applied before a PrinterTarget is built.
Device printerDevice(QPrinter &printer, double paperWidth, double paperLength)
{
    Device d;
    d.dpiX = d.dpiY = printer.resolution();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The painter's origin is the corner of the printable area: positions are measured from the
    // paper's edge minus these unprintable offsets.
    d.offsetLeft = tenthsFromDots(page.left() - paper.left(), d.dpiX);
    d.offsetTop = tenthsFromDots(page.top() - paper.top(), d.dpiY);
    d.paperWidth = paperWidth;
    d.paperLength = paperLength;
    return d;
}

} // namespace

PrinterTarget::PrinterTarget(QPrinter &printer, const PrintSettings &settings)
    : printer_(printer), settings_(settings),
      device_(printerDevice(printer, settings.paperWidth(), settings.paperLength()))
{
}

PrinterTarget::~PrinterTarget()
{
    // Ends a job left open, for instance when startPage() throws midway.
    if (painter_.isActive()) {
        painter_.end();
    }
}

void PrinterTarget::beginJob(const QString &title, const std::vector<Style> &styles)
{
    printer_.setDocName(title);
    styles_ = styles;
}

void PrinterTarget::startPage()
{
    // Skipped pages are counted too, so startPage() must be called for each page. With the range 3
    // to 5, page 3 opens the painter and pages 4 and 5 call newPage().
    ++page_;
    printing_ = settings_.inRange(page_);
    if (!printing_) {
        return;
    }
    // begin() already provides the first sheet; newPage() there would put out a blank one.
    if (!painter_.isActive()) {
        if (!painter_.begin(&printer_)) {
            throw uikit::Error(QStringLiteral("Не удаётся начать печать на принтере «%1»")
                                   .arg(printer_.printerName()));
        }
    } else if (!printer_.newPage()) {
        throw uikit::Error(QStringLiteral("Не удаётся начать новую страницу печати"));
    }
    ++printed_;
}

void PrinterTarget::draw(const Item &item, std::string_view text)
{
    if (printing_) {
        paintItem(painter_, styles_.at(item.style), item, text, device_);
    }
}

void PrinterTarget::drawPage(const StoredPage &page)
{
    if (printing_) {
        paintPage(painter_, page, styles_, device_);
    }
}

void PrinterTarget::endJob()
{
    if (painter_.isActive()) {
        painter_.end();
    }
}

void PrinterTarget::dropJob()
{
    if (painter_.isActive()) {
        // Aborted before end(), which would otherwise complete the job.
        printer_.abort();
        painter_.end();
    }
}

void printStoredPages(const PageStore &pages, const PrintSettings &settings)
{
    QPrinter printer(QPrinter::HighResolution);
    // A copy, so the caller's orientation stays unchanged.
    PrintSettings own = settings;
    // The pages keep the paper they were built for.
    own.orientation =
        pages.paperLength() < pages.paperWidth() ? QPageLayout::Landscape : QPageLayout::Portrait;
    own.applyTo(printer);
    PrinterTarget target(printer, own);
    target.beginJob(pages.title(), pages.styles());
    for (int n = 0; n < pages.pageCount(); ++n) {
        target.startPage();
        target.drawPage(pages.page(n));
        target.endPage();
    }
    target.endJob();
}

} // namespace reports

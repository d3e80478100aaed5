// Printing on Qt PrintSupport: the print settings a report holds until the program ends, and the
// printer target, which paints each page of a run as it comes onto a QPrinter job.
#pragma once

#include "reports/page.h"

#include <QPageLayout>
#include <QPainter>
#include <QString>

class QPrinter;

namespace reports {

class PageStore;

// One set per report, from start-up to exit, stored nowhere.
struct PrintSettings {
    QString printerName; // empty: the system's default printer
    int copies = 1;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int fromPage = 0, toPage = 0; // 1-based, inclusive; 0 and 0: all pages

    // Paper length and width in tenths of a millimetre for the orientation (A4).
    double paperLength() const { return orientation == QPageLayout::Portrait ? 2970 : 2100; }
    double paperWidth() const { return orientation == QPageLayout::Portrait ? 2100 : 2970; }
    bool inRange(int page) const { return fromPage == 0 || (page >= fromPage && page <= toPage); }
    // Printer, copies, orientation and A4 paper (when the printer offers it) onto the printer.
    void applyTo(QPrinter &printer) const;
    // Reads what the print dialog chose back from the printer.
    void takeFrom(const QPrinter &printer);
};

// True when the system has at least one printer.
bool printerInstalled();

// Pages a run onto a printer job: the job is begun with the first page inside the page range;
// pages outside the range are built but not printed.
class PrinterTarget : public Target {
public:
    PrinterTarget(QPrinter &printer, const PrintSettings &settings);
    ~PrinterTarget() override;

    Device device() const override { return device_; }
    void beginJob(const QString &title, const std::vector<Style> &styles) override;
    void startPage() override;
    void draw(const Item &item, std::string_view text) override;
    void endPage() override {}
    // Paints a whole stored page onto the page begun last, as draw() would item by item.
    void drawPage(const StoredPage &page);
    void endJob() override;
    void dropJob() override;

    int printedPages() const { return printed_; }

private:
    QPrinter &printer_;
    PrintSettings settings_;
    Device device_;
    std::vector<Style> styles_;
    QPainter painter_;
    int page_ = 0;    // 1-based number of the page being built
    int printed_ = 0; // pages sent to the job
    bool printing_ = false;
};

// Prints pages as they are (loaded from a file), one printed page each, with the settings.
void printStoredPages(const PageStore &pages, const PrintSettings &settings);

} // namespace reports

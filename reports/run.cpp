// The run: title band once, detail band per row, pagination, page-level elements per page,
// progress and letting messages through.
#include "reports/run.h"

#include "directory/query.h"
#include "reports/layout.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLocale>

#include <memory>

namespace reports {

namespace {

class Runner {
public:
    Runner(const Template &report, directory::Query *view, Target &target, RunControl &control)
        : report_(report), view_(view), target_(target), control_(control),
          device_(target.device()), pages_(report.page, device_.paperLength),
          result_(view ? view->result() : nullptr), styles_(styleNumbers(report)),
          title_(report.title.elements, styles_.titleElements, result_.get()),
          detail_(report.detail.elements, styles_.detailElements, result_.get()),
          page_(report.pageElements, styles_.pageElements, result_.get())
    {
    }

    RunEnd run()
    {
        try {
            return walk();
        } catch (...) {
            try {
                if (pages_.started()) {
                    endPage();
                }
                target_.endJob();
            } catch (...) {
                // The first error is the one the caller hears of.
            }
            throw;
        }
    }

private:
    RunEnd walk()
    {
        letMessagesThrough();
        target_.beginJob(report_.reportTitle, templateStyles(report_));
        printBand(report_.title, title_, StyleNumbers::titleFill, -1);
        const std::size_t rows = result_ ? result_->rowCount() : 0;
        if (rows == 0) {
            printBand(report_.detail, detail_, StyleNumbers::detailFill, -1);
            progress(100);
        } else {
            // The grid follows the walk while the view still shows the walked result; after a
            // sort or search the view shows other rows and is left where the user put it. It
            // is moved when the windows get their messages, which is as often as anyone can
            // see it move, and to the last row walked at the end: moving it for every row cost
            // a selection change and a scroll per row.
            auto follow = [this](std::size_t row) {
                if (view_ && view_->result() == result_ && row <= INT32_MAX) {
                    view_->setCurrentRow(static_cast<int>(row));
                }
            };
            std::size_t walked = 0;
            bool shown = true;
            for (std::size_t row = 0; row < rows; ++row) {
                const bool passed = letMessagesThrough();
                if (control_.cancel != CancelKind::None) {
                    break;
                }
                if (passed) {
                    follow(row);
                }
                shown = passed;
                walked = row;
                if (row + 8 < rows) {
                    result_->prefetch(row + 8);
                }
                printBand(report_.detail, detail_, StyleNumbers::detailFill,
                          static_cast<std::ptrdiff_t>(row));
                progress(static_cast<int>((row + 1) * 100 / rows));
            }
            if (!shown) {
                follow(walked);
            }
        }
        if (control_.cancel == CancelKind::Abort) {
            target_.dropJob();
            return RunEnd::Aborted;
        }
        if (pages_.started()) {
            endPage();
        }
        target_.endJob();
        return control_.cancel == CancelKind::Stop ? RunEnd::Stopped : RunEnd::Done;
    }

    // Whether the waiting messages were let through just now.
    bool letMessagesThrough()
    {
        if (control_.letMessagesThrough) {
            control_.letMessagesThrough();
            return true;
        }
        // One pass over the waiting messages costs a repaint of the grid that follows the walk
        // and of the preview; made before every row it slows a run to some hundreds of rows a
        // second. Passes at most every 15 ms keep the windows as responsive to the user and let
        // a run go at the engine's speed.
        if (!sinceMessages_.isValid() || sinceMessages_.hasExpired(kMessagesEveryMs)) {
            QCoreApplication::processEvents();
            sinceMessages_.start();
            return true;
        }
        return false;
    }

    static constexpr qint64 kMessagesEveryMs = 15;
    QElapsedTimer sinceMessages_;

    void progress(int percent)
    {
        if (control_.progress) {
            control_.progress(percent);
        }
    }

    void printBand(const Band &band, BandLayout &layout, std::uint16_t fillStyle,
                   std::ptrdiff_t row)
    {
        if (pages_.needsPage(band.heightTenths)) {
            if (pages_.started()) {
                endPage();
            }
            target_.startPage();
            pages_.startPage();
        }
        const double left = report_.page.leftMarginTenths;
        const double y = pages_.y();
        const Item fill{hundredthsFromTenths(left),
                        hundredthsFromTenths(y),
                        hundredthsFromTenths(band.widthTenths),
                        hundredthsFromTenths(band.heightTenths),
                        fillStyle,
                        0};
        target_.draw(fill, {});
        drawLayout(layout, left, y, band.widthTenths, row);
        pages_.advance(band.heightTenths);
    }

    void endPage()
    {
        drawLayout(page_, 0, 0, report_.page.widthTenths, -1);
        target_.endPage();
    }

    void drawLayout(BandLayout &layout, double originX, double originY, double bandWidth,
                    std::ptrdiff_t row)
    {
        layout.layout(originX, originY, bandWidth, row, items_, texts_);
        std::size_t offset = 0;
        for (const Item &item : items_) {
            target_.draw(item, std::string_view(texts_).substr(offset, item.length));
            offset += item.length;
        }
    }

    const Template &report_;
    directory::Query *view_;
    Target &target_;
    RunControl &control_;
    Device device_;
    Paginator pages_;
    std::shared_ptr<const engine::Result> result_;
    StyleNumbers styles_;
    BandLayout title_, detail_, page_;
    // The items of the band being drawn and their texts; they keep their room from band to band.
    std::vector<Item> items_;
    std::string texts_;
};

} // namespace

QString reportDate(const QDate &date)
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    }
    return locale.toString(date, QLocale::ShortFormat);
}

RunEnd runReport(const Template &report, directory::Query *view, Target &target,
                 RunControl &control)
{
    Runner runner(report, view, target, control);
    return runner.run();
}

} // namespace reports

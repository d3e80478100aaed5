// The run: title band once, detail band per row, pagination, page-level elements per page,
// progress and letting messages through.
#include "reports/run.h"

#include "directory/query.h"
#include "engine/engine.h"
#include "reports/layout.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>

#include <algorithm>

#include <memory>
#include <utility>

namespace reports {

std::size_t ReportLayout::rowCount() const
{
    return result_ ? result_->rowCount() : 0;
}

ReportLayout::ReportLayout(const Template &report, std::shared_ptr<const engine::Result> rows,
                           double paperLength, const QDate &date)
    : report_(std::make_shared<const Template>(report)), result_(std::move(rows)),
      paperLength_(paperLength), date_(date), pages_(report_->page, paperLength_),
      styles_(styleNumbers(*report_)),
      title_(report_->title.elements, styles_.titleElements, result_.get(), date_),
      detail_(report_->detail.elements, styles_.detailElements, result_.get(), date_),
      page_(report_->pageElements, styles_.pageElements, result_.get(), date_)
{
}

void ReportLayout::print(std::size_t band, Target &target)
{
    const Band &b = band == 0 ? report_->title : report_->detail;
    if (pages_.needsPage(b.heightTenths)) {
        if (pages_.started()) {
            endPage(target);
        }
        startPage(band, target);
    }
    place(band, target);
}

void ReportLayout::startPage(std::size_t band, Target &target)
{
    target.startPage();
    pages_.startPage();
    pageFirst_ = pageEnd_ = band;
}

void ReportLayout::place(std::size_t band, Target &target)
{
    const bool title = band == 0;
    const Band &b = title ? report_->title : report_->detail;
    const std::ptrdiff_t row =
        title || rowCount() == 0 ? -1 : static_cast<std::ptrdiff_t>(band - 1);
    const double left = report_->page.leftMarginTenths;
    const double y = pages_.y();
    const Item fill{hundredthsFromTenths(left),
                    hundredthsFromTenths(y),
                    hundredthsFromTenths(b.widthTenths),
                    hundredthsFromTenths(b.heightTenths),
                    title ? StyleNumbers::titleFill : StyleNumbers::detailFill,
                    0};
    target.draw(fill, {});
    const bool inBlock = row >= 0 && static_cast<std::size_t>(row) >= rows_.begin &&
                         static_cast<std::size_t>(row) < rows_.end;
    drawLayout(title ? title_ : detail_, left, y, b.widthTenths, row, inBlock ? &rows_ : nullptr,
               target);
    pages_.advance(b.heightTenths);
    pageEnd_ = band + 1;
}

void ReportLayout::endPage(Target &target)
{
    drawLayout(page_, 0, 0, report_->page.widthTenths, -1, nullptr, target);
    target.pageBands(pageFirst_, pageEnd_);
    target.endPage();
}

void ReportLayout::layPage(std::size_t first, std::size_t end, Target &target)
{
    // The page as the walk made it: its bands from the top of a fresh page, one after another.
    // They fitted then, so they fit now; no band is moved to a page of its own here.
    pages_ = Paginator(report_->page, paperLength_);
    startPage(first, target);
    for (std::size_t band = first; band < end; ++band) {
        place(band, target);
    }
    endPage(target);
}

void ReportLayout::readAhead(std::size_t printing, std::size_t row)
{
    const std::size_t rows = rowCount();
    if (row >= rows) {
        return;
    }
    if (printing < rows_.begin || row >= rows_.end) {
        constexpr std::size_t kBlockRows = 1024;
        result_->readRows(printing, std::min(rows, printing + kBlockRows), rows_);
    }
    result_->prefetchIn(rows_, row);
}

void ReportLayout::drawLayout(BandLayout &layout, double originX, double originY, double bandWidth,
                              std::ptrdiff_t row, const engine::Result::Rows *rows, Target &target)
{
    layout.layout(originX, originY, bandWidth, row, rows, items_, texts_);
    std::size_t offset = 0;
    for (const Item &item : items_) {
        target.draw(item, std::string_view(texts_).substr(offset, item.length));
        offset += item.length;
    }
}

namespace {

class Runner {
public:
    Runner(const Template &report, directory::Query *view, Target &target, RunControl &control)
        : view_(view), target_(target), control_(control),
          layout_(report, view ? view->result() : nullptr, target.device().paperLength,
                  QDate::currentDate())
    {
    }

    RunEnd run()
    {
        try {
            return walk();
        } catch (...) {
            try {
                if (layout_.pageOpen()) {
                    layout_.endPage(target_);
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
        const Template &report = layout_.report();
        const std::shared_ptr<const engine::Result> &result = layout_.result();
        letMessagesThrough();
        target_.beginJob(report.reportTitle, templateStyles(report));
        target_.keepLayout(layout_);
        layout_.print(0, target_);
        const std::size_t rows = layout_.rowCount();
        if (rows == 0) {
            layout_.print(1, target_);
            progress(100);
        } else {
            // The grid follows the walk while the view still shows the walked result; after a
            // sort or search the view shows other rows and is left where the user put it. It
            // is moved when the windows get their messages, which is as often as anyone can
            // see it move, and to the last row walked at the end: moving it for every row cost
            // a selection change and a scroll per row.
            auto follow = [this, &result](std::size_t row) {
                if (view_ && view_->result() == result && row <= INT32_MAX) {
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
                // A sorted snapshot visits its tables' records in random order: asking some
                // rows ahead hides most of the memory latency.
                constexpr std::size_t kAhead = 16;
                if (row == 0) {
                    for (std::size_t r = 0; r < kAhead; ++r) {
                        layout_.readAhead(0, r);
                    }
                }
                layout_.readAhead(row, row + kAhead);
                layout_.print(row + 1, target_);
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
        if (layout_.pageOpen()) {
            layout_.endPage(target_);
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
        // The clock is read every few rows only: a row takes a microsecond or less, and reading
        // the clock for each cost some 3 % of a run.
        if (sinceMessages_.isValid() && ++rowsUnclocked_ < kRowsPerClock) {
            return false;
        }
        rowsUnclocked_ = 0;
        if (!sinceMessages_.isValid() || sinceMessages_.hasExpired(kMessagesEveryMs)) {
            QCoreApplication::processEvents();
            sinceMessages_.start();
            return true;
        }
        return false;
    }

    static constexpr qint64 kMessagesEveryMs = 15;
    static constexpr int kRowsPerClock = 16;
    QElapsedTimer sinceMessages_;
    int rowsUnclocked_ = 0; // rows since the clock was last read

    void progress(int percent)
    {
        if (control_.progress) {
            control_.progress(percent);
        }
    }

    directory::Query *view_;
    Target &target_;
    RunControl &control_;
    ReportLayout layout_;
};

} // namespace

RunEnd runReport(const Template &report, directory::Query *view, Target &target,
                 RunControl &control)
{
    Runner runner(report, view, target, control);
    return runner.run();
}

} // namespace reports

// The run: turns a template and its view into pages on a target; it walks the rows, paginates
// and reports progress, and leaves the items of each band to BandLayout. It walks a snapshot of the
// view's result taken at its start, so a sort or search made while it lets messages through
// never changes what it prints; the view's current row follows the walk as long as the view
// still shows that same result.
#pragma once

#include <QDate>
#include <QString>

#include "reports/bandlayout.h"
#include "reports/layout.h"
#include "reports/model.h"
#include "reports/page.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace directory {
class Query;
}

namespace engine {
class Result;
}

namespace reports {

enum class CancelKind {
    None,
    Stop,  // the run ends after the current row, the job ends normally
    Abort, // the run ends after the current row, the job is dropped
};

enum class RunEnd { Done, Stopped, Aborted };

// What the caller gives a run besides template, view and target. `cancel` may be raised while
// the run goes on (from a handler that runs while the run lets messages through).
struct RunControl {
    // Told the percentage after every row: row number times 100 divided by the row count.
    std::function<void(int percent)> progress;
    // Lets the application handle its waiting messages; called before the title band and
    // before every row. Empty: processEvents of the application.
    std::function<void()> letMessagesThrough;
    CancelKind cancel = CancelKind::None;

    // An abort overrides a stop; a stop never weakens an abort.
    void request(CancelKind kind)
    {
        if (kind == CancelKind::Abort || cancel == CancelKind::None) {
            cancel = kind;
        }
    }
};

// The layout of one run's pages: the template, the snapshot of the view's rows the run walks,
// the day it began and its paper length. The run lays its pages out through it, and a target
// that keeps no pages keeps a copy of it to lay any of them out again, the same item for item:
// the snapshot never changes (it holds its tables, whatever later happens to the view, the
// table cache or the files), and nothing else goes into a page.
//
// The walk is a sequence of bands: the title band is band 0, the detail band of row r is band
// r + 1 (band 1 shows no row when there are none). A page holds a run of consecutive bands and
// nothing else carries from one page to the next, so a page is known by its first band and the
// band after its last.
class ReportLayout {
public:
    ReportLayout(const Template &report, std::shared_ptr<const engine::Result> rows,
                 double paperLength, const QDate &date);

    const Template &report() const { return *report_; }
    // The rows of the snapshot (0 for no view or a closed one).
    std::size_t rowCount() const;
    const std::shared_ptr<const engine::Result> &result() const { return result_; }

    // Lays out band `band` of the walk onto the target, ending the page before it and starting
    // a new one when the band does not fit.
    void print(std::size_t band, Target &target);
    bool pageOpen() const { return pages_.started(); }
    // Draws the page-level elements of the open page, tells the target its bands and ends it.
    void endPage(Target &target);
    // Lays out again the page that holds bands [first, end): startPage, its items, pageBands
    // and endPage on the target.
    void layPage(std::size_t first, std::size_t end, Target &target);
    // A hint from a walk that prints the rows in order: row `row` is printed soon. Reads the
    // rows from the one being printed on a block at a time (a sorted snapshot looks them up
    // through its order once a block, not once a cell) and asks for that row's records.
    void readAhead(std::size_t printing, std::size_t row);

private:
    void startPage(std::size_t band, Target &target);
    void place(std::size_t band, Target &target);
    void drawLayout(BandLayout &layout, double originX, double originY, double bandWidth,
                    std::ptrdiff_t row, const engine::Result::Rows *rows, Target &target);

    // The template is copied once per run and shared by the copies, so the elements the band
    // layouts point to live as long as any of them.
    std::shared_ptr<const Template> report_;
    std::shared_ptr<const engine::Result> result_;
    double paperLength_;
    QDate date_;
    Paginator pages_;
    StyleNumbers styles_;
    BandLayout title_, detail_, page_;
    std::size_t pageFirst_ = 0, pageEnd_ = 0; // the bands of the open page
    // The block of rows the walk reads ahead (see readAhead); empty until the walk asks. A layout
    // laid out again later reads a page's rows one by one.
    engine::Result::Rows rows_;
    // The items of the band being drawn and their texts; they keep their room from band to band.
    std::vector<Item> items_;
    std::string texts_;
};

// Runs the template over the view (which may be closed, or nullptr) into the target. Returns
// how the walk ended. An error of the engine or the target ends the job with the pages built so
// far and goes on to the caller. The running guard is the caller's (QuickRep).
RunEnd runReport(const Template &report, directory::Query *view, Target &target,
                 RunControl &control);

} // namespace reports

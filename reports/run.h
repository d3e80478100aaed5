// The run: turns a template and its view into pages on a target; it walks the rows, paginates
// and reports progress, and leaves the items of each band to BandLayout. It walks a snapshot of the
// view's result taken at its start, so a sort or search made while it lets messages through
// never changes what it prints; the view's current row follows the walk as long as the view
// still shows that same result.
#pragma once

#include <QDate>
#include <QString>

#include "reports/bandlayout.h"
#include "reports/model.h"
#include "reports/page.h"

#include <functional>

namespace directory {
class Query;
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

// Runs the template over the view (which may be closed, or nullptr) into the target. Returns
// how the walk ended. An error of the engine or the target ends the job with the pages built so
// far and goes on to the caller. The running guard is the caller's (QuickRep).
RunEnd runReport(const Template &report, directory::Query *view, Target &target,
                 RunControl &control);

// The date as the date element prints it: the system's short date format, or the Russian one
// when the system names no language (the plain "C" locale), since every text of the program is
// Russian.
QString reportDate(const QDate &date);

} // namespace reports

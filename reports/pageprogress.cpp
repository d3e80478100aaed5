// PageProgress: a progress dialog that waits two seconds before it shows.
#include "reports/pageprogress.h"

#include <algorithm>

namespace reports {

// The parent must not be null, since its title is read. A count of 0 becomes 1, because a range of
// 0 to 0 would show a busy bar.
PageProgress::PageProgress(QWidget *parent, const QString &label, int pages)
    : dialog_(label, QStringLiteral("Отмена"), 0, std::max(pages, 1), parent)
{
    dialog_.setWindowTitle(parent->windowTitle());
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.setMinimumDuration(2000);
    dialog_.setAutoReset(false);
    dialog_.setValue(0);
}

std::function<bool(int, int)> PageProgress::receiver()
{
    return [this](int done, int pages) {
        // A load starts with the count of the old pages; the file's own count arrives here.
        if (pages != dialog_.maximum()) {
            dialog_.setMaximum(std::max(pages, 1));
        }
        dialog_.setValue(std::min(done, dialog_.maximum()));
        return !dialog_.wasCanceled();
    };
}

void PageProgress::finish()
{
    dialog_.reset(); // stops the timer
    dialog_.hide();
}

} // namespace reports

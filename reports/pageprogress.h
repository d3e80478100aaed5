// PageProgress: the progress window of a long task over a preview's pages (export, save,
// load). It shows only when the task takes more than two seconds, and then blocks every other
// window, so that nothing closes or changes the pages meanwhile; its cancel button stops the
// task. The messages are let through only once it shows.
#pragma once

#include <QProgressDialog>

#include <functional>

namespace reports {

class PageProgress {
public:
    PageProgress(QWidget *parent, const QString &label, int pages);
    // The receiver for the task: told the pages done and the pages in all, false once
    // cancelled.
    std::function<bool(int, int)> receiver();
    // Closes the window before a message about the task's end. Hiding it is not enough: until
    // it has shown, its timer would show it two seconds after the start, above the message.
    void finish();

private:
    QProgressDialog dialog_;
};

} // namespace reports

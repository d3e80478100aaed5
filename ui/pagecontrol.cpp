// PageControl: page changes by the user reported apart from those of the program.
//
// The program's changes are the ones that are marked; the user's are everything else. Marking
// the user's instead (input events around the tab bar) misses the changes that arrive without an
// input event: a screen reader's press action on a tab calls the tab bar directly.
#include "ui/pagecontrol.h"

namespace uikit {

namespace {

class Scope {
public:
    explicit Scope(int &depth) : depth_(depth) { ++depth_; }
    ~Scope() { --depth_; }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    int &depth_;
};

} // namespace

PageControl::PageControl(QWidget *parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        // A page that comes to the front because the first tab was added is no one's choice.
        if (programChange_ == 0 && index >= 0 && count() > 1) {
            emit userChanged(index);
        }
    });
}

void PageControl::setCurrentIndex(int index)
{
    Scope scope(programChange_);
    QTabWidget::setCurrentIndex(index);
}

void PageControl::stepByUser(int step)
{
    const int pages = count();
    if (pages < 2) {
        return;
    }
    QTabWidget::setCurrentIndex(((currentIndex() + step) % pages + pages) % pages);
}

} // namespace uikit

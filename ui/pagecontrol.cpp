// PageControl: page changes by the user reported apart from programmatic ones.
#include "ui/pagecontrol.h"

#include <QEvent>
#include <QTabBar>

namespace ui {

namespace {

bool isUserInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// Counts user input around its own event handling; the change it makes reaches the owner's
// currentChanged() while the count is up.
class InputScope {
public:
    explicit InputScope(int &depth) : depth_(depth) { ++depth_; }
    ~InputScope() { --depth_; }
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;

private:
    int &depth_;
};

} // namespace

class PageControl::TabBar : public QTabBar {
public:
    explicit TabBar(PageControl *owner) : QTabBar(owner), owner_(owner) {}

protected:
    bool event(QEvent *event) override
    {
        if (!isUserInput(event)) {
            return QTabBar::event(event);
        }
        InputScope scope(owner_->userInput_);
        return QTabBar::event(event);
    }

private:
    PageControl *owner_;
};

PageControl::PageControl(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new TabBar(this));
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (userInput_ > 0) {
            emit userChanged(index);
        }
    });
}

bool PageControl::event(QEvent *event)
{
    // Ctrl+Tab and Ctrl+PgUp/PgDn reach the tab widget itself.
    if (!isUserInput(event)) {
        return QTabWidget::event(event);
    }
    InputScope scope(userInput_);
    return QTabWidget::event(event);
}

} // namespace ui

// Anchors: client-size driven layout of anchored controls.
#include "ui/anchors.h"

#include <QEvent>
#include <QWidget>

namespace uikit {

// Moves or stretches each added widget by the difference between the client's present and design
// sizes. Every resize starts again from the stored geometry, so clamping never accumulates. As a
// child of the client, this object is destroyed with it.
Anchors::Anchors(QWidget *client, QSize designSize)
    : QObject(client), client_(client), designSize_(designSize)
{
    client_->installEventFilter(this);
}

void Anchors::add(QWidget *widget, Sides sides)
{
    items_.push_back({widget, widget->geometry(), sides});
}

void Anchors::apply()
{
    // For a client designed 800 wide and now 1000, dw is 200: a 300-wide control anchored left and
    // right becomes 500 wide.
    const int dw = client_->width() - designSize_.width();
    const int dh = client_->height() - designSize_.height();
    for (const Item &item : items_) {
        // The pointer becomes null when its widget is destroyed.
        if (!item.widget) {
            continue;
        }
        QRect r = item.design;
        if (item.sides & Right) {
            if (item.sides & Left) {
                r.setWidth(r.width() + dw);
            } else {
                r.moveLeft(r.left() + dw);
            }
        }
        if (item.sides & Bottom) {
            if (item.sides & Top) {
                r.setHeight(r.height() + dh);
            } else {
                r.moveTop(r.top() + dh);
            }
        }
        if (r.width() < 0) {
            r.setWidth(0);
        }
        if (r.height() < 0) {
            r.setHeight(0);
        }
        item.widget->setGeometry(r);
    }
}

bool Anchors::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == client_ && event->type() == QEvent::Resize) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace uikit

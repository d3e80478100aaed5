// ClickEdit: an edit field with a click signal.
#include "search/clickedit.h"

#include <QMouseEvent>

namespace search {

ClickEdit::ClickEdit(QWidget *parent) : QLineEdit(parent) {}

void ClickEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

} // namespace search

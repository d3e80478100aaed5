// Centring a top-level window on the primary screen.
#include "ui/centre.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace uikit {

void centreOnScreen(QWidget &window, QSize size)
{
    if (const QScreen *desktop = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(desktop->geometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace uikit

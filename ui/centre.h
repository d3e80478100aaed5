// Centring a top-level window on the screen, the one rule every centred window shares (main
// window, splash, search dialog, preview, help) for where it appears.
#pragma once

#include <QSize>

class QWidget;

namespace uikit {

// The client size, no larger than `size`, whose window (with the frame a window manager draws
// around it) fits in the available geometry of the screen the window appears on. The frame is
// the one last measured on a window of the program, or a generous guess before any was.
QSize fittingSize(const QWidget &window, QSize size);

// Keeps `window` centred whenever it is shown: the window as it is shown (the size it has then,
// and its frame once the window manager has drawn it) is placed at the centre of the available
// geometry of its screen, and inside it; a window larger than that area is made smaller as far
// as its minimum size allows. Changes of size or frame just after it shows (a dialog taking its
// final size, the frame being drawn) place it again. Maximised and full-screen windows are left
// to the window manager. Does nothing where there is no screen.
void keepCentred(QWidget &window);

// Places `window` once as keepCentred() does, with its present size.
void centreOnScreen(QWidget &window);

} // namespace uikit

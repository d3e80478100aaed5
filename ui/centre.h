// Centring a top-level window on the screen, the one rule the main window and the splash screen
// share for where they first appear.
#pragma once

#include <QSize>

class QWidget;

namespace uikit {

// Moves window so that a frame of size (its size when it is shown) stands in the middle of the
// primary screen. Does nothing where there is no screen.
void centreOnScreen(QWidget &window, QSize size);

} // namespace uikit

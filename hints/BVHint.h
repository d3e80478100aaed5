// BVHint: the balloon hint window TBVHint, in which every tool tip of the application shows. The
// window is a rounded rectangle, the body, joined to a triangular tail that rises from the body's
// top edge and leans left to a tip 10 pixels above the body, in line with its left edge. The
// outline is the window's mask (a real X11 window shape on xcb), so nothing outside body and
// tail belongs to the window.
#pragma once

#include "hintwindow.h"

#include <QRegion>

namespace hints {

class TBVHint : public THintWindow {
    Q_OBJECT

public:
    TBVHint();

    // Widens the rectangle to the text's one-line width + 16, moves its top up by 10, gives the
    // window the balloon outline and shows it there. rect is a copy: the caller's stays as it was.
    void ActivateHint(TRect rect, const QString &hint) override;

    // The outline set as the window's mask; empty when the window has none.
    QRegion FRegion;

protected:
    // No frame line: the client area is the whole window, and the region alone is its outline.
    void CreateParams(TCreateParams &params) override;
    // The hint text in the tooltip text colour, centred and wrapped in the body, "&" as itself.
    void Paint(QPainter &canvas) override;
};

// Makes TBVHint the application's hint window: hints off (the old window is freed), the class
// setting changed, hints on (the single window is made as a TBVHint). Runs once at start-up,
// before any window is created.
void InstallBVHint();

} // namespace hints

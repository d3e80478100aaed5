// BVHint: the balloon hint window.
#include "BVHint.h"

#include <QPainter>
#include <QPoint>

namespace hints {

// Shapes a hint window as a balloon and draws its text. ActivateHint sizes the window, drops the
// previous outline, builds and attaches the new one, and then hands over to the base class.
// FRegion records the attached handle between calls.
TBVHint::TBVHint() = default;

TBVHint::~TBVHint()
{
    FreeRegion();
}

void TBVHint::CreateParams(TCreateParams &params)
{
    THintWindow::CreateParams(params);
    params.Style &= ~WS_BORDER;
}

void TBVHint::FreeRegion()
{
    if (FRegion != 0) {
        gdi::SetWindowRgn(Handle(), 0, true);
        FRegion = 0;
    }
}

void TBVHint::ActivateHint(TRect rect, const QString &hint)
{
    const int textWidth = TextWidth(hint);
    rect.Right = rect.Left + textWidth + 16;
    rect.Top = rect.Top - 10;
    SetBoundsRect(rect);
    const int w = rect.width();
    const int h = rect.height();

    // Attaching would replace the old outline anyway, but with w or h at 10 or less no region is
    // made, and the old one would stay.
    FreeRegion();
    FRegion = gdi::CreateRoundRectRgn(10, 10, w, h, 8, 8);
    // For w = 120 and h = 30 the corners are (10, 0), (80, 15) and (40, 15), with the base inside
    // the body.
    const QPoint tail[3] = {QPoint(10, 0), QPoint((w * 2) / 3, h / 2), QPoint(w / 3, h / 2)};
    const gdi::HRGN tailRegion = gdi::CreatePolygonRgn(tail, 3, gdi::FillMode::Alternate);
    gdi::CombineRgn(FRegion, FRegion, tailRegion, gdi::RGN_OR);
    // CombineRgn copied the shape and no window owns this handle, so it is released here.
    gdi::DeleteObject(tailRegion);
    if (FRegion != 0) {
        gdi::SetWindowRgn(Handle(), FRegion, true);
    }

    THintWindow::ActivateHint(rect, hint);
}

void TBVHint::Paint(QPainter &canvas)
{
    TRect text = ClientRect();
    text.Left += 8;
    text.Top += 10;
    canvas.setBrush(Qt::NoBrush);
    canvas.setBackgroundMode(Qt::TransparentMode);
    canvas.setPen(clInfoText());
    gdi::DrawText(canvas, Caption(), static_cast<int>(Caption().size()), text,
                  gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_WORDBREAK | gdi::DT_NOPREFIX);
}

void InstallBVHint()
{
    HintLayer &application = HintLayer::instance();
    application.SetShowHint(false);
    HintWindowClass = [] { return std::make_unique<TBVHint>(); };
    application.SetShowHint(true);
}

} // namespace hints

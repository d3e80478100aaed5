// BVHint: the balloon hint window.
#include "BVHint.h"

#include <QPainter>
#include <QPoint>
#include <QPolygon>

#include <algorithm>

namespace hints {

namespace {

// The rectangle box with its corners rounded by an ellipse ellipseWidth x ellipseHeight (each at
// most the box's size): two crossing bands and an ellipse in each corner. Empty for an empty box.
QRegion roundRect(const QRect &box, int ellipseWidth, int ellipseHeight)
{
    if (box.isEmpty()) {
        return QRegion();
    }
    const int ew = std::clamp(ellipseWidth, 0, box.width());
    const int eh = std::clamp(ellipseHeight, 0, box.height());
    QRegion area(box.adjusted(ew / 2, 0, -(ew / 2), 0));
    area += QRegion(box.adjusted(0, eh / 2, 0, -(eh / 2)));
    if (ew > 0 && eh > 0) {
        const QSize corner(ew, eh);
        area += QRegion(QRect(box.topLeft(), corner), QRegion::Ellipse);
        area += QRegion(QRect(QPoint(box.right() - ew + 1, box.top()), corner), QRegion::Ellipse);
        area += QRegion(QRect(QPoint(box.left(), box.bottom() - eh + 1), corner), QRegion::Ellipse);
        area += QRegion(QRect(QPoint(box.right() - ew + 1, box.bottom() - eh + 1), corner),
                        QRegion::Ellipse);
    }
    return area;
}

} // namespace

// Shapes a hint window as a balloon and draws its text. ActivateHint sizes the window, drops the
// previous outline, builds and attaches the new one, and then hands over to the base class.
// FRegion records the attached handle between calls.
TBVHint::TBVHint() = default;

void TBVHint::CreateParams(TCreateParams &params)
{
    THintWindow::CreateParams(params);
    params.Style &= ~WS_BORDER;
}

void TBVHint::ActivateHint(TRect rect, const QString &hint)
{
    const int textWidth = TextWidth(hint);
    rect.Right = rect.Left + textWidth + 16;
    rect.Top = rect.Top - 10;
    SetBoundsRect(rect);
    const int w = rect.width();
    const int h = rect.height();

    // The body from (10, 10) to the window's right and bottom edges, and the tail; a window too
    // small for a body gets no outline at all.
    const QRegion body = roundRect(QRect(10, 10, w - 10, h - 10), 8, 8);
    const bool hadOutline = !FRegion.isEmpty();
    FRegion = QRegion();
    if (!body.isEmpty()) {
        const QPolygon tail({QPoint(10, 0), QPoint((w * 2) / 3, h / 2), QPoint(w / 3, h / 2)});
        FRegion = body | QRegion(tail, Qt::OddEvenFill);
        Handle()->setMask(FRegion);
        Handle()->update();
    } else if (hadOutline) {
        Handle()->clearMask();
        Handle()->update();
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

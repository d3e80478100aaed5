// The window system's text calls that the hint windows are written against, over Qt: a
// rectangle as the window system gives it, and DrawText, which lays out text in a rectangle by
// format flags.
#pragma once

#include <QRect>
#include <QString>

class QFont;
class QPainter;

namespace hints::gdi {

// A rectangle as the window system gives it: right and bottom lie just outside it.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int width() const { return Right - Left; }
    int height() const { return Bottom - Top; }
    QRect toQRect() const { return QRect(Left, Top, width(), height()); }
    friend bool operator==(const TRect &, const TRect &) = default;
};

// DrawText's format flags.
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_NOPREFIX = 0x800;

// Draws count characters of text (-1: all) into rect with the painter's font and pen, clipped to
// rect. Vertical centring and bottom alignment apply to single-line drawing only. Without
// DT_NOPREFIX an "&" underlines the next letter and "&&" shows one "&".
void DrawText(QPainter &canvas, const QString &text, int count, const TRect &rect, unsigned format);
// What DrawText with DT_CALCRECT does: sets rect's right and bottom to the extent that the text
// needs in font, wrapping at rect's width with DT_WORDBREAK. Nothing is drawn.
void CalcTextRect(const QFont &font, const QString &text, TRect &rect, unsigned format);

} // namespace hints::gdi

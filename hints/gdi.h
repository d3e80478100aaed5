// The window system's region and text calls that the balloon hint window is written against,
// over Qt: regions live behind integer handles, as the window system keeps them, and a region
// attached to a window becomes that window's shape (QWidget::setMask, a real X11 window shape
// on xcb). DrawText lays out text in a rectangle by format flags.
#pragma once

#include <QRegion>
#include <QString>

#include <cstddef>
#include <cstdint>

class QFont;
class QPainter;
class QPoint;
class QWidget;

namespace hints::gdi {

// A region handle; 0 stands for none.
using HRGN = std::uintptr_t;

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

enum class FillMode { Alternate, Winding };
enum CombineMode { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4 };
// CombineRgn's results.
constexpr int ERROR_REGION = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// A rectangle (left, top) to (right, bottom), right and bottom outside, with corners rounded by
// an ellipse ellipseWidth x ellipseHeight. Returns 0 for an empty rectangle.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight);
// The polygon through count points; Alternate fills by the even-odd rule. Returns 0 for fewer
// than three points.
HRGN CreatePolygonRgn(const QPoint *points, int count, FillMode mode);
// dest := src1 <mode> src2. Returns ERROR_REGION, and leaves dest alone, when a handle is not a
// live region.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
// Deletes a region that is not attached to a window. Returns false for 0, for a handle that is
// not live (deleted already) and for an attached region, which belongs to the window system.
bool DeleteObject(HRGN region);
// Makes region the shape of window (0: no shape), deleting the region attached before. From
// then on the region belongs to the window system, which deletes it when it is replaced or the
// window is destroyed. Returns 0 when region is neither 0 nor a live region.
int SetWindowRgn(QWidget *window, HRGN region, bool redraw);

// The region's area (empty for a handle that is not live), and the handle attached to a window.
QRegion regionData(HRGN region);
HRGN windowRegion(const QWidget *window);
// Regions that exist now, attached or not: a check that nothing leaks.
std::size_t liveRegions();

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

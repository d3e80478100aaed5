// The window system's region and text calls over Qt (see gdi.h).
#include "gdi.h"

#include <QFont>
#include <QFontMetrics>
#include <QObject>
#include <QPainter>
#include <QPolygon>
#include <QWidget>

#include <algorithm>
#include <map>

namespace hints::gdi {

namespace {

// Provides region handles and text drawing on top of QRegion, widget masks and QPainter. Handles
// are numbers that index one table: the create functions add entries, CombineRgn overwrites one in
// place, and DeleteObject removes one that no window holds. SetWindowRgn gives the region to the
// window, and from then on detach() removes it when it is replaced, cleared or its window is
// destroyed. The mask is a copy taken at that moment, so a shape has to be finished before it is
// attached.
struct Attachment {
    HRGN region = 0;
    QMetaObject::Connection destroyed;
};

// All live regions by handle, and the region attached to each window. GUI thread only. One
// table for the whole process, as the window system keeps one: a handle made for one window is
// valid for any other, and each entry leaves with its window (detach on destroyed).
struct Store {
    std::map<HRGN, QRegion> regions;
    std::map<const QWidget *, Attachment> attached;
    // Starts at 1 because 0 means "no region". It only counts up, so a stale handle is not found
    // instead of naming a newer region.
    HRGN next = 1;
};

Store &store()
{
    static Store instance;
    return instance;
}

HRGN add(const QRegion &area)
{
    Store &s = store();
    const HRGN handle = s.next++;
    s.regions.emplace(handle, area);
    return handle;
}

bool isAttached(HRGN region)
{
    const auto &attached = store().attached;
    return std::any_of(attached.begin(), attached.end(),
                       [region](const auto &entry) { return entry.second.region == region; });
}

// Forgets the window's attachment and deletes its region.
void detach(const QWidget *window)
{
    Store &s = store();
    // The pointer is only a lookup key here and is not dereferenced, since this also runs while
    // the window is being destroyed.
    const auto found = s.attached.find(window);
    if (found == s.attached.end()) {
        return;
    }
    // Without this, every new region on the same window would leave one more destroyed handler
    // behind.
    QObject::disconnect(found->second.destroyed);
    s.regions.erase(found->second.region);
    s.attached.erase(found);
}

} // namespace

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight)
{
    const QRect box(left, top, right - left, bottom - top);
    // Right and bottom are exclusive, so right <= left or bottom <= top gives no region and the
    // handle 0.
    if (box.isEmpty()) {
        return 0;
    }
    // An ellipse larger than the box shrinks to the box; a size of 0 leaves square corners.
    const int ew = std::clamp(ellipseWidth, 0, box.width());
    const int eh = std::clamp(ellipseHeight, 0, box.height());
    // Two crossing bands and an ellipse in each corner.
    QRegion area(box.adjusted(ew / 2, 0, -(ew / 2), 0));
    area += QRegion(box.adjusted(0, eh / 2, 0, -(eh / 2)));
    if (ew > 0 && eh > 0) {
        const QSize corner(ew, eh);
        area += QRegion(QRect(box.topLeft(), corner), QRegion::Ellipse);
        // QRect::right() is the last column inside the box, hence the + 1. A box from 10 to 120
        // has right() = 119, so an ellipse 8 wide starts at 112 and ends at 119.
        area += QRegion(QRect(QPoint(box.right() - ew + 1, box.top()), corner), QRegion::Ellipse);
        area += QRegion(QRect(QPoint(box.left(), box.bottom() - eh + 1), corner), QRegion::Ellipse);
        area += QRegion(QRect(QPoint(box.right() - ew + 1, box.bottom() - eh + 1), corner),
                        QRegion::Ellipse);
    }
    return add(area);
}

HRGN CreatePolygonRgn(const QPoint *points, int count, FillMode mode)
{
    if (points == nullptr || count < 3) {
        return 0;
    }
    const QPolygon polygon(QList<QPoint>(points, points + count));
    return add(QRegion(polygon, mode == FillMode::Alternate ? Qt::OddEvenFill : Qt::WindingFill));
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    auto &regions = store().regions;
    const auto d = regions.find(dest);
    const auto a = regions.find(src1);
    const auto b = regions.find(src2);
    // dest must already exist, as its entry receives the result. An unknown handle, 0 included,
    // leaves dest as it was.
    if (d == regions.end() || a == regions.end() || b == regions.end()) {
        return ERROR_REGION;
    }
    QRegion result;
    switch (mode) {
    case RGN_AND:
        result = a->second & b->second;
        break;
    case RGN_OR:
        result = a->second | b->second;
        break;
    case RGN_XOR:
        result = a->second ^ b->second;
        break;
    case RGN_DIFF:
        result = a->second - b->second;
        break;
    default:
        return ERROR_REGION;
    }
    // Assigned only after the result is complete, so dest may also be one of the sources, as in
    // TBVHint::ActivateHint.
    d->second = result;
    if (result.isEmpty()) {
        return NULLREGION;
    }
    return result.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool DeleteObject(HRGN region)
{
    // An attached region belongs to its window, and detach() will erase it. An unknown handle also
    // yields false.
    if (region == 0 || isAttached(region)) {
        return false;
    }
    return store().regions.erase(region) == 1;
}

int SetWindowRgn(QWidget *window, HRGN region, bool redraw)
{
    if (window == nullptr) {
        return 0;
    }
    Store &s = store();
    const auto found = s.regions.find(region);
    if (region != 0 && found == s.regions.end()) {
        return 0;
    }
    // This must come before detach(): attaching the same region again would otherwise erase the
    // entry that found points to, just before setMask reads it.
    if (region != 0 && windowRegion(window) == region) {
        return 1;
    }
    // Erases only the window's previous region, a different map entry, so found stays valid.
    detach(window);
    if (region == 0) {
        window->clearMask();
    } else {
        window->setMask(found->second);
        Attachment attachment;
        attachment.region = region;
        // The window system deletes the shape with its window.
        attachment.destroyed =
            QObject::connect(window, &QObject::destroyed, [window] { detach(window); });
        s.attached.emplace(window, attachment);
    }
    if (redraw) {
        window->update();
    }
    return 1;
}

QRegion regionData(HRGN region)
{
    const auto &regions = store().regions;
    const auto found = regions.find(region);
    return found == regions.end() ? QRegion() : found->second;
}

HRGN windowRegion(const QWidget *window)
{
    const auto &attached = store().attached;
    const auto found = attached.find(window);
    return found == attached.end() ? 0 : found->second.region;
}

std::size_t liveRegions()
{
    // Counts attached and unattached regions alike.
    return store().regions.size();
}

namespace {

int qtFlags(unsigned format)
{
    int flags = 0;
    if (format & DT_CENTER) {
        flags |= Qt::AlignHCenter;
    } else if (format & DT_RIGHT) {
        flags |= Qt::AlignRight;
    } else {
        flags |= Qt::AlignLeft;
    }
    // Vertical centring and bottom alignment apply only together with DT_SINGLELINE. The hint's
    // DT_CENTER, DT_VCENTER, DT_WORDBREAK and DT_NOPREFIX thus become AlignHCenter, AlignTop and
    // TextWordWrap.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) {
        flags |= Qt::AlignVCenter;
    } else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) {
        flags |= Qt::AlignBottom;
    } else {
        flags |= Qt::AlignTop;
    }
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        flags |= Qt::TextWordWrap;
    }
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
    }
    if (!(format & DT_NOPREFIX)) {
        flags |= Qt::TextShowMnemonic;
    }
    return flags;
}

QString leading(const QString &text, int count)
{
    // A negative count means the whole text, and a count beyond the end also yields all of it.
    return count < 0 ? text : text.left(count);
}

} // namespace

void DrawText(QPainter &canvas, const QString &text, int count, const TRect &rect, unsigned format)
{
    canvas.save();
    // Narrows the caller's clip instead of replacing it; save and restore keep the change from
    // outlasting this call.
    canvas.setClipRect(rect.toQRect(), Qt::IntersectClip);
    canvas.drawText(rect.toQRect(), qtFlags(format), leading(text, count));
    canvas.restore();
}

void CalcTextRect(const QFont &font, const QString &text, TRect &rect, unsigned format)
{
    const QFontMetrics metrics(font);
    // Wrapping uses the rectangle's present width, at least 1; otherwise the width is 1048576
    // pixels, wide enough not to limit ordinary text.
    const int wrapWidth = (format & DT_WORDBREAK) ? std::max(rect.width(), 1) : 1 << 20;
    const QRect needed = metrics.boundingRect(QRect(0, 0, wrapWidth, 0),
                                              qtFlags(format & ~(DT_CENTER | DT_RIGHT)), text);
    // Only the size of the measured box is used, which is why centring and right alignment were
    // masked out. Left and Top stay: Left = 5 and a needed width of 80 give Right = 85.
    rect.Right = rect.Left + needed.width();
    rect.Bottom = rect.Top + needed.height();
}

} // namespace hints::gdi

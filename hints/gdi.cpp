// The window system's text calls over Qt (see gdi.h).
#include "gdi.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace hints::gdi {

namespace {

// Turns DT_ format bits into Qt alignment and text flags, shared by drawing and measuring so that
// both wrap and treat "&" alike.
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
    // Without DT_SINGLELINE the text stays at the top: DT_CENTER | DT_VCENTER | DT_WORDBREAK gives
    // AlignHCenter | AlignTop | TextWordWrap.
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

// A count past the end yields the whole text.
QString leading(const QString &text, int count)
{
    return count < 0 ? text : text.left(count);
}

} // namespace

void DrawText(QPainter &canvas, const QString &text, int count, const TRect &rect, unsigned format)
{
    canvas.save();
    // Intersecting keeps a clip the caller has already set; restore() brings it back afterwards.
    canvas.setClipRect(rect.toQRect(), Qt::IntersectClip);
    canvas.drawText(rect.toQRect(), qtFlags(format), leading(text, count));
    canvas.restore();
}

void CalcTextRect(const QFont &font, const QString &text, TRect &rect, unsigned format)
{
    const QFontMetrics metrics(font);
    // At least 1, so an empty or inverted rect still gives a valid wrap width; otherwise 1048576
    // pixels, wide enough that the width plays no part.
    const int wrapWidth = (format & DT_WORDBREAK) ? std::max(rect.width(), 1) : 1 << 20;
    const QRect needed = metrics.boundingRect(QRect(0, 0, wrapWidth, 0),
                                              qtFlags(format & ~(DT_CENTER | DT_RIGHT)), text);
    // Right is exclusive: Left 10 and a needed width of 50 give 60.
    rect.Right = rect.Left + needed.width();
    rect.Bottom = rect.Top + needed.height();
}

} // namespace hints::gdi

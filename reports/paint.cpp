// Item drawing: fills, rectangles and text lines at mapped device positions.
#include "reports/paint.h"

#include "directory/textcodec.h"
#include "reports/layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace reports {

QRect deviceRect(const Item &item, const Device &device)
{
    const double left = tenthsFromHundredths(item.leftHundredths);
    const double top = tenthsFromHundredths(item.topHundredths);
    const double right = left + tenthsFromHundredths(item.widthHundredths);
    const double bottom = top + tenthsFromHundredths(item.heightHundredths);
    const int x0 = deviceCoordinate(left, device.offsetLeft, device.dpiX);
    const int y0 = deviceCoordinate(top, device.offsetTop, device.dpiY);
    const int x1 = deviceCoordinate(right, device.offsetLeft, device.dpiX);
    const int y1 = deviceCoordinate(bottom, device.offsetTop, device.dpiY);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QSize paperSize(const Device &device)
{
    return QSize(deviceCoordinate(device.paperWidth, 0, device.dpiX),
                 deviceCoordinate(device.paperLength, 0, device.dpiY));
}

namespace {

// A fitted text (see Item): one line, narrowed to the item's stretch and at its smaller size if
// it has one, on the baseline the style's font would have, so that it lines up with the other
// texts of its row. The run measured the line in design metrics; the device's own may differ a
// little (hinting), so the narrowing is taken on the device, never wider than the box.
void paintFitted(QPainter &painter, const Style &style, const Item &item, const QString &line,
                 const QRect &box, QFont font, const QFontMetricsF &full)
{
    const double baseline = box.top() + full.ascent();
    if (item.decipoints != 0) {
        font.setPointSizeF(font.pointSizeF() * item.decipoints / (style.font.pointSize * 10.0));
        painter.setFont(font);
    }
    const QFontMetricsF metrics(font, painter.device());
    const double natural = metrics.horizontalAdvance(line);
    double scale = item.stretch / 10000.0;
    if (natural > 0) {
        scale = std::min(scale, box.width() / natural);
    }
    painter.save();
    painter.translate(box.left(), baseline);
    painter.scale(scale, 1.0);
    painter.drawText(QPointF(0, 0), line);
    painter.restore();
}

} // namespace

void paintItem(QPainter &painter, const Style &style, const Item &item, std::string_view text,
               const Device &device)
{
    const QRect box = deviceRect(item, device);
    switch (style.kind) {
    case ItemKind::Fill:
        painter.fillRect(box, style.color);
        return;
    case ItemKind::Shape: {
        painter.save();
        QPen pen(Qt::black);
        pen.setWidth(0); // cosmetic: one device pixel
        painter.setPen(pen);
        painter.setBrush(style.color);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.restore();
        return;
    }
    case ItemKind::Text:
        break;
    }
    if (style.opaque) {
        painter.fillRect(box, style.color);
    }
    if (text.empty()) {
        return;
    }
    QFont font(style.font.family);
    // The painter's device may have another logical resolution than the one we draw for (a
    // zoomed preview): scale the point size so the font keeps its size on the paper.
    const int logicalDpi = painter.device() ? painter.device()->logicalDpiY() : device.dpiY;
    font.setPointSizeF(style.font.pointSize * static_cast<double>(device.dpiY) / logicalDpi);
    font.setBold(style.font.bold);
    font.setKerning(false);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font, painter.device());
    if (item.fitted()) {
        paintFitted(painter, style, item, directory::fromCp1251(text), box, font, metrics);
        return;
    }
    const double lineHeight = metrics.height();
    const int flags = Qt::TextSingleLine | Qt::AlignTop |
                      (style.alignment == Alignment::Center ? Qt::AlignHCenter : Qt::AlignLeft);
    double y = box.top();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const QRectF line(box.left(), y, box.width(), lineHeight);
        // A line never wider than its box is drawn unclipped: the box was measured for it.
        painter.drawText(line, flags | Qt::TextDontClip,
                         directory::fromCp1251(text.substr(pos, end - pos)));
        y += lineHeight;
        pos = end + 1;
    }
}

void paintPage(QPainter &painter, const StoredPage &page, const std::vector<Style> &styles,
               const Device &device)
{
    std::size_t offset = 0;
    for (const Item &item : page.items) {
        paintItem(painter, styles.at(item.style), item,
                  std::string_view(page.text).substr(offset, item.length), device);
        offset += item.length;
    }
}

} // namespace reports

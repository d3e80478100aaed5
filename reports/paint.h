// Drawing of page items on any QPainter through the device mapping: the printer target, the
// preview window (at any zoom) and the PDF export share this one path.
#pragma once

#include "reports/page.h"

#include <QRect>

#include <string_view>

class QPainter;

namespace reports {

// The device rectangle of an item: both edges mapped with deviceCoordinate().
QRect deviceRect(const Item &item, const Device &device);

// Draws one item. The painter's own coordinates must be device dots of `device` (dpi as given,
// origin at the device's offsets); fonts keep their point size at the device's resolution.
void paintItem(QPainter &painter, const Style &style, const Item &item, std::string_view text,
               const Device &device);

} // namespace reports

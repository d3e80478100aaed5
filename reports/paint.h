// Drawing of page items and whole stored pages on any QPainter through the device mapping: the
// printer target, the preview window (at any zoom), the PDF export and printing of stored pages
// share this one path.
#pragma once

#include "reports/page.h"

#include <QRect>

#include <string_view>
#include <vector>

class QPainter;

namespace reports {

// The device rectangle of an item: both edges mapped with deviceCoordinate().
QRect deviceRect(const Item &item, const Device &device);

// The paper of a device in its dots, from its corner (offsets left aside).
QSize paperSize(const Device &device);

// Draws one item. The painter's own coordinates must be device dots of `device` (dpi as given,
// origin at the device's offsets); fonts keep their point size at the device's resolution.
void paintItem(QPainter &painter, const Style &style, const Item &item, std::string_view text,
               const Device &device);

// Draws every item of a stored page in order, each with its style from `styles`, as paintItem().
void paintPage(QPainter &painter, const StoredPage &page, const std::vector<Style> &styles,
               const Device &device);

} // namespace reports

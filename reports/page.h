// What a run hands to its target: device-independent page items (geometry in hundredths of a
// millimetre from the paper's corner, text as Windows-1251 bytes), the styles they refer to,
// the device a target stands for, and the Target interface itself (printer, preview page store,
// recording target).
#pragma once

#include "reports/model.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

class ReportLayout;

enum class ItemKind : std::uint8_t {
    Fill,  // a band's rectangle filled with its colour
    Shape, // a rectangle: brush colour, black outline one device pixel wide
    Text,  // visible lines of a text, '\n' between lines, from the top of the box
};

// How an item is drawn; a run makes one style per band and element and refers to them by index.
struct Style {
    ItemKind kind = ItemKind::Text;
    QColor color = Qt::white; // fill (band, opaque text) or brush (shape)
    bool opaque = false;      // a text first fills its box with `color`
    Alignment alignment = Alignment::Left;
    ReportFont font;
    bool operator==(const Style &) const = default;
};

// One item of a page: the page store keeps thousands of them (12 bytes each, 4 more for a
// fitted text, see pagestore.cpp). Positions and sizes in hundredths of a millimetre (an A4
// page, 29700 of them long, fits a 16-bit number).
//
// A fitted text is a column text too long for its box: it is drawn on one line, its font
// narrowed horizontally to `stretch` ten-thousandths of its natural width and, when half width
// is not narrow enough, at the smaller size `decipoints` (tenths of a point). Any other text
// has stretch 0 and is drawn as its style says.
struct Item {
    std::int16_t leftHundredths = 0, topHundredths = 0, widthHundredths = 0, heightHundredths = 0;
    std::uint16_t style = 0;
    std::uint16_t length = 0;     // bytes of the item's text
    std::uint16_t stretch = 0;    // 0: not fitted; else 1 to 10000
    std::uint16_t decipoints = 0; // 0: the style's size
    bool fitted() const { return stretch != 0; }
};

// One page as a target received it: its items and their texts, one after another in item order.
struct StoredPage {
    std::vector<Item> items;
    std::string text;
};

// What a target stands for. Offsets and paper size in tenths of a millimetre; the paper length
// is top to bottom as the page is printed (2970 for A4 portrait, 2100 for landscape).
struct Device {
    int dpiX = 96, dpiY = 96;
    double offsetLeft = 0, offsetTop = 0;
    double paperWidth = 2100, paperLength = 2970;
};

// Receives the pages of one run, in this order: beginJob, keepLayout, then for every page
// startPage, draw..., pageBands, endPage; at the end endJob, or dropJob when the run was aborted
// (the last page is then not ended). May throw; the run then ends the job with the pages built so
// far.
class Target {
public:
    virtual ~Target() = default;
    virtual Device device() const = 0;
    virtual void beginJob(const QString &title, const std::vector<Style> &styles) = 0;
    virtual void startPage() = 0;
    virtual void draw(const Item &item, std::string_view text) = 0;
    virtual void endPage() = 0;
    virtual void endJob() = 0;
    virtual void dropJob() = 0;

    // For a target that keeps no pages but lays them out again when it needs them: offered
    // after beginJob, what lays out any page of this run again (the target copies it), and
    // told before each endPage which bands of the walk the page holds (see ReportLayout).
    virtual void keepLayout(const ReportLayout &layout) { (void)layout; }
    virtual void pageBands(std::size_t first, std::size_t end)
    {
        (void)first;
        (void)end;
    }
};

} // namespace reports

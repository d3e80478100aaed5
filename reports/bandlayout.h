// Layout of one band for one row, painting nothing: each element of the band, prepared once for
// a run (its font measure, its caption in Windows-1251, its column in the result, its style
// number), becomes the page item and the text a target draws.
#pragma once

#include "reports/layout.h"
#include "reports/model.h"
#include "reports/page.h"

#include "engine/engine.h"

#include <QDate>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reports {

// Where the items' styles lie in templateStyles(): the title band's fill, the detail band's
// fill, then the elements of the title band, of the detail band and of the page, each list in
// print order; an element's style is its list's first style plus its place in the list.
struct StyleNumbers {
    static constexpr std::uint16_t titleFill = 0;
    static constexpr std::uint16_t detailFill = 1;
    std::uint16_t titleElements = 2;
    std::uint16_t detailElements = 2;
    std::uint16_t pageElements = 2;
    std::size_t count = 2; // styles in all
};
StyleNumbers styleNumbers(const Template &report);

// The styles a run of this template hands to beginJob(), numbered as StyleNumbers says.
std::vector<Style> templateStyles(const Template &report);

// The date as the date element prints it: the system's short date format, or the Russian one
// when the system names no language (the plain "C" locale), since every text of the program is
// Russian.
QString reportDate(const QDate &date);

// A list of elements prepared for a run; `result` may be null (no view, or a closed one). A date
// element shows `date` (the day the run began, so that a page laid out again later shows what it
// showed the first time).
class BandLayout {
public:
    BandLayout(const std::vector<Element> &elements, std::uint16_t firstStyle,
               const engine::Result *result, const QDate &date);

    // Lays the elements out with their boxes at (originX + left, originY + top), `bandWidth`
    // for centring in the band, column texts from `row` of the result (-1: none, they are
    // empty). Replaces `items` and `texts` by the items in print order and their texts one after
    // another; both keep their room from call to call. `rows`, when not null, holds `row` (read
    // by readRows of the result) and the cells are read through it.
    void layout(double originX, double originY, double bandWidth, std::ptrdiff_t row,
                const engine::Result::Rows *rows, std::vector<Item> &items, std::string &texts);

private:
    struct Prepared {
        const Element *element;
        const TextMeasure *measure;
        std::string caption;               // a label's caption in Windows-1251
        std::optional<std::size_t> column; // a column text's column in the result
    };

    // The item of one element showing `text`, its visible lines appended to `texts`.
    Item layoutElement(const Prepared &p, std::uint16_t style, std::string_view text,
                       double originX, double originY, double bandWidth, std::string &texts);

    std::vector<Prepared> elements_;
    std::uint16_t firstStyle_;
    const engine::Result *result_;
    std::string date_;                // the run's date as a date element shows it, in Windows-1251
    engine::Result::Scratch scratch_; // a number cell's digits
    std::string line_;
};

} // namespace reports

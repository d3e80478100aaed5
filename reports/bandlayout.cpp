// Band layout: style numbers, element preparation and the items of one band for one row.
#include "reports/bandlayout.h"

#include "directory/textcodec.h"
#include "engine/engine.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace reports {

namespace {

// Labels, dates and column texts all become Text items; only a Shape keeps a kind of its own. A
// Shape is never opaque, whatever its transparent flag says.
Style elementStyle(const Element &e)
{
    Style s;
    s.kind = e.kind == ElementKind::Shape ? ItemKind::Shape : ItemKind::Text;
    s.color = e.color;
    s.opaque = e.kind != ElementKind::Shape && !e.transparent;
    s.alignment = e.alignment;
    s.font = e.font;
    return s;
}

// A measure depends on its font alone and every run of the program uses the same few fonts, so
// they are measured once for the whole program rather than for each run.
const TextMeasure &measureFor(const ReportFont &font)
{
    // The key is the three font fields that TextMeasure reads. Entries are never erased and each
    // measure sits behind its own pointer, so the address that a Prepared keeps stays good while
    // later fonts are added.
    static std::map<std::tuple<QString, int, bool>, std::unique_ptr<TextMeasure>> cache;
    auto &slot = cache[{font.family, font.pointSize, font.bold}];
    if (!slot) {
        slot = std::make_unique<TextMeasure>(font);
    }
    return *slot;
}

} // namespace

StyleNumbers styleNumbers(const Template &report)
{
    // With 3 title, 5 detail and 2 page elements the lists start at 2, 5 and 10, and count is 12.
    StyleNumbers n;
    n.titleElements = 2;
    n.detailElements = static_cast<std::uint16_t>(n.titleElements + report.title.elements.size());
    n.pageElements = static_cast<std::uint16_t>(n.detailElements + report.detail.elements.size());
    n.count = n.pageElements + report.pageElements.size();
    return n;
}

std::vector<Style> templateStyles(const Template &report)
{
    const StyleNumbers n = styleNumbers(report);
    std::vector<Style> styles(n.count);
    styles[StyleNumbers::titleFill] = {
        ItemKind::Fill, report.title.color, true, Alignment::Left, {}};
    styles[StyleNumbers::detailFill] = {
        ItemKind::Fill, report.detail.color, true, Alignment::Left, {}};
    // Each list is paired with its first number from styleNumbers(), the same numbering by which
    // layout() adds an element's place to firstStyle_; a change of order has to be made in both.
    for (const auto &[list, first] : {std::pair{&report.title.elements, n.titleElements},
                                      std::pair{&report.detail.elements, n.detailElements},
                                      std::pair{&report.pageElements, n.pageElements}}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            styles[first + i] = elementStyle((*list)[i]);
        }
    }
    return styles;
}

QString reportDate(const QDate &date)
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    }
    return locale.toString(date, QLocale::ShortFormat);
}

// Only pointers to the elements and the result are kept, so both must outlive this object and the
// vector must not be resized meanwhile.
BandLayout::BandLayout(const std::vector<Element> &elements, std::uint16_t firstStyle,
                       const engine::Result *result, const QDate &date)
    : firstStyle_(firstStyle), result_(result), date_(directory::toCp1251(reportDate(date)))
{
    elements_.reserve(elements.size());
    for (const Element &e : elements) {
        std::optional<std::size_t> column;
        if (result_ && e.kind == ElementKind::DBText) {
            column = result_->findColumn(e.text.toStdString());
        }
        elements_.push_back({&e, &measureFor(e.font), directory::toCp1251(e.text), column});
    }
}

void BandLayout::layout(double originX, double originY, double bandWidth, std::ptrdiff_t row,
                        const engine::Result::Rows *rows, std::vector<Item> &items,
                        std::string &texts)
{
    items.clear();
    texts.clear();
    // Every element yields exactly one item, even with an empty text, so an item's place in
    // `items` is its element's place in the list.
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const Prepared &p = elements_[i];
        // Only a view: into the caption, date_ or the result's cell, which may lie in scratch_.
        // layoutElement() copies what it needs before the next cell is read.
        std::string_view text;
        switch (p.element->kind) {
        case ElementKind::Label:
            text = p.caption;
            break;
        case ElementKind::Date:
            text = date_;
            break;
        case ElementKind::DBText:
            // Tested before the cast below, which would turn -1 into a huge index.
            if (row >= 0 && p.column) {
                const auto r = static_cast<std::size_t>(row);
                text = rows ? result_->cellTextIn(*rows, r, *p.column, scratch_)
                            : result_->cellText(r, *p.column, scratch_);
            }
            break;
        case ElementKind::Shape:
            break;
        }
        items.push_back(layoutElement(p, static_cast<std::uint16_t>(firstStyle_ + i), text, originX,
                                      originY, bandWidth, texts));
    }
}

Item BandLayout::layoutElement(const Prepared &p, std::uint16_t style, std::string_view text,
                               double originX, double originY, double bandWidth, std::string &texts)
{
    const Element &e = *p.element;
    const TextMeasure &measure = *p.measure;
    double x = originX + e.leftTenths;
    double width = e.widthTenths;
    line_.clear();
    TextFit fit;
    bool fitted = false;
    if (e.kind != ElementKind::Shape) {
        if (e.autoSize) {
            // The box shrinks or grows to the text. In a band 1900 wide a text 300 wide starts at
            // 800 when aligned to the band; centred in its own box of 400 it moves right by 50.
            // Otherwise the left edge stays.
            width = measure.width(text);
            if (e.alignToBand) {
                x = originX + (bandWidth - width) / 2;
            } else if (e.alignment == Alignment::Center) {
                x += (e.widthTenths - width) / 2;
            }
            // A box lower than one line shows no text, though the item is still made; the small
            // addend absorbs rounding error.
            if (measure.lineHeight() <= e.heightTenths + 1e-9) {
                line_.assign(text.substr(0, text.find('\n')));
            }
        } else {
            if (e.alignToBand) {
                x = originX + (bandWidth - width) / 2;
            }
            bool whole = true;
            // wrapText() appends to line_, hence the clear above. Labels and dates keep just the
            // lines that fit.
            wrapText(text, width, e.heightTenths, measure, line_, &whole);
            if (!whole && e.kind == ElementKind::DBText) {
                // A column text is never shortened: what word wrap cannot show wholly goes on
                // one line, narrowed to its box (see fitOneLine()).
                line_.assign(text);
                // Done before measuring: control characters have zero width, so the words around a
                // break would run together and the blanks would go uncounted.
                if (line_.find_first_of("\r\n") != std::string::npos) {
                    std::replace(line_.begin(), line_.end(), '\n', ' ');
                    std::replace(line_.begin(), line_.end(), '\r', ' ');
                }
                // A text 1000 wide in a box of 750 gets stretch 7500. In a box of 250 at 10 points
                // it gets stretch 5000 and 50 decipoints, unless that is below the smallest size
                // allowed.
                fit = fitOneLine(line_, width, measure, e.font.pointSize, e.keepWhole);
                // Shorter than the line only when keepWhole is off and even the smallest size at
                // half width overflows the box.
                line_.resize(fit.length);
                fitted = true;
            }
        }
    }
    const Item item{hundredthsFromTenths(x),
                    hundredthsFromTenths(originY + e.topTenths),
                    hundredthsFromTenths(width),
                    hundredthsFromTenths(e.heightTenths),
                    style,
                    static_cast<std::uint16_t>(std::min<std::size_t>(line_.size(), 65535)),
                    fitted ? fit.stretch : std::uint16_t{0},
                    fitted ? fit.decipoints : std::uint16_t{0}};
    // Appends exactly item.length bytes, cut at 65535 like the field, so that the lengths added up
    // still give where each item's text begins.
    texts.append(line_, 0, item.length);
    return item;
}

} // namespace reports

// Layout helpers that paint nothing: rounding of band heights, the device mapping, text
// measurement and word wrap, and the pagination rule that decides where a band goes.
#pragma once

#include "reports/model.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace reports {

// To the nearest whole number, an exact half to the even neighbour (63.5 -> 64, 264.6 -> 265).
int roundHalfEven(double value);

// The device mapping, the one place where millimetres and device dots meet. Its one constant:
// tenths of a millimetre in an inch.
constexpr double kTenthsPerInch = 254.0;
// x tenths of a millimetre become (x - offset) * dpi / 254, taken to the nearest whole dot.
int deviceCoordinate(double tenths, double offsetTenths, int dpi);
// The other way: a distance of `dots` at `dpi`, in tenths of a millimetre.
double tenthsFromDots(double dots, int dpi);
// The resolution at which `tenths` of a millimetre span `dots` (a zoom that fits the paper).
double dpiSpanning(double dots, double tenths);
// Page items count hundredths of a millimetre (see Item): as tenths, and tenths as hundredths
// (rounded, kept to the 16 bits an item holds).
double tenthsFromHundredths(std::int16_t hundredths);
std::int16_t hundredthsFromTenths(double tenths);

// Width and height of text in a font, in tenths of a millimetre, from the font's advances of the
// 256 Windows-1251 characters (measured once, without kerning; painting switches kerning off as
// well, so what is measured is what is drawn). Needs a QGuiApplication.
class TextMeasure {
public:
    explicit TextMeasure(const ReportFont &font);
    double width(std::string_view cp1251) const;
    double charWidth(unsigned char c) const { return advance_[c]; }
    double lineHeight() const { return lineHeight_; }

private:
    std::array<double, 256> advance_{};
    double lineHeight_ = 0;
};

// Word wrap of a text into a box `boxWidth` wide and `boxHeight` high: a line breaks after a
// blank, a hyphen or a line end; a single word wider than the box is cut to what fits. Only the
// lines that fit wholly in the height are kept; they are appended to `out` with '\n' between
// them. Returns the number of lines kept; `whole`, when given, tells whether they hold all of
// the text.
int wrapText(std::string_view text, double boxWidth, double boxHeight, const TextMeasure &measure,
             std::string &out, bool *whole = nullptr);

// The smallest size a fitted text is drawn at, in tenths of a point.
constexpr int kMinFitDecipoints = 60;

// How a column text that word wrap cannot show wholly in its box is drawn instead: on one line,
// its font narrowed horizontally as much as it needs to fill the box width and no more; when
// half width is not narrow enough, at half width and smaller, down to kMinFitDecipoints; a text
// that does not fit even then is cut at a character boundary, except a number (`keepWhole`),
// which is narrowed further instead. `measure` is the font at `pointSize`; widths at other sizes
// are taken in proportion.
struct TextFit {
    std::uint16_t stretch = 10000; // ten-thousandths of the natural width, 1 to 10000
    std::uint16_t decipoints = 0;  // 0: the font keeps its size
    std::size_t length = 0;        // bytes of the line that are drawn
};
TextFit fitOneLine(std::string_view line, double boxWidth, const TextMeasure &measure,
                   int pointSize, bool keepWhole);

// The vertical position on the page and the pagination rule, in whole tenths of a millimetre.
class Paginator {
public:
    Paginator(const PageSettings &page, double paperLength)
        : topMargin_(roundHalfEven(page.topMarginTenths)),
          bottom_(roundHalfEven(paperLength) - roundHalfEven(page.bottomMarginTenths))
    {
    }
    // True when a band of this height must go on a new page: no page has started yet, or its
    // rounded height is more than the space left.
    bool needsPage(double bandHeight) const
    {
        return !started_ || roundHalfEven(bandHeight) > bottom_ - y_;
    }
    void startPage()
    {
        started_ = true;
        y_ = topMargin_;
    }
    bool started() const { return started_; }
    int y() const { return y_; }
    void advance(double bandHeight) { y_ += roundHalfEven(bandHeight); }

private:
    int topMargin_, bottom_;
    int y_ = 0;
    bool started_ = false;
};

} // namespace reports

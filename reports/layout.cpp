// Rounding, device mapping, text measurement and word wrap.
#include "reports/layout.h"

#include "engine/text/cp1251.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

namespace reports {

int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value)); // the default rounding mode: half to even
}

int deviceCoordinate(double tenths, double offsetTenths, int dpi)
{
    return static_cast<int>(std::lround((tenths - offsetTenths) * dpi / kTenthsPerInch));
}

double tenthsFromDots(double dots, int dpi)
{
    return dots * kTenthsPerInch / dpi;
}

double dpiSpanning(double dots, double tenths)
{
    return dots * kTenthsPerInch / tenths;
}

double tenthsFromHundredths(std::int16_t hundredths)
{
    return hundredths / 10.0;
}

std::int16_t hundredthsFromTenths(double tenths)
{
    // Rounded half away from zero, as std::lround, without its call: a report lays out some
    // ten of these an item, and the call was a tenth of a run's time. Outside the 16 bits
    // (and NaN) it keeps to the nearer end.
    const double x = tenths * 10.0;
    if (!(x > -32768.5)) {
        return std::numeric_limits<std::int16_t>::min();
    }
    if (x >= 32767.5) {
        return std::numeric_limits<std::int16_t>::max();
    }
    auto whole = static_cast<long>(x);                  // towards zero
    const double rest = x - static_cast<double>(whole); // exact: both lie within one unit
    whole += static_cast<long>(rest >= 0.5) - static_cast<long>(rest <= -0.5);
    return static_cast<std::int16_t>(whole);
}

namespace {

// Text is measured at 2540 dots per inch, one dot a hundredth of a millimetre, so that hinting
// and whole-pixel advances do not distort the widths.
constexpr int kMeasureDpi = 2540;

} // namespace

TextMeasure::TextMeasure(const ReportFont &font)
{
    QImage device(1, 1, QImage::Format_ARGB32);
    const int dotsPerMetre = static_cast<int>(std::lround(kMeasureDpi / 0.0254));
    device.setDotsPerMeterX(dotsPerMetre);
    device.setDotsPerMeterY(dotsPerMetre);
    QFont qfont(font.family);
    qfont.setPointSize(font.pointSize);
    qfont.setBold(font.bold);
    qfont.setKerning(false);
    qfont.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(qfont, &device);
    const double toTenths = tenthsFromDots(1.0, kMeasureDpi);
    for (int c = 0; c < 256; ++c) {
        const char32_t code = engine::text::toUnicode(static_cast<unsigned char>(c));
        advance_[static_cast<std::size_t>(c)] =
            c < 0x20 ? 0.0
                     : metrics.horizontalAdvance(QChar(static_cast<char16_t>(code))) * toTenths;
    }
    lineHeight_ = metrics.height() * toTenths;
}

double TextMeasure::width(std::string_view text) const
{
    double sum = 0;
    for (const char c : text) {
        sum += advance_[static_cast<unsigned char>(c)];
    }
    return sum;
}

int wrapText(std::string_view text, double boxWidth, double boxHeight, const TextMeasure &measure,
             std::string &out, bool *whole)
{
    const double lineHeight = measure.lineHeight();
    const int maxLines = lineHeight > 0 ? static_cast<int>(boxHeight / lineHeight + 1e-9) : 0;
    int lines = 0;
    std::size_t pos = 0;
    while (lines < maxLines && pos < text.size()) {
        // One line: whole words while they fit; a break may follow a blank or a hyphen.
        std::size_t end = pos;       // end of the text taken so far
        std::size_t lastBreak = pos; // end of the last whole word that fits
        double width = 0;
        bool forced = false;
        while (end < text.size()) {
            const char c = text[end];
            if (c == '\n') {
                forced = true;
                break;
            }
            if (c == '\r') {
                ++end;
                continue;
            }
            const double w = measure.charWidth(static_cast<unsigned char>(c));
            // Blanks at the end of a line may hang past the box.
            if (width + w > boxWidth + 1e-9 && c != ' ') {
                break;
            }
            width += w;
            ++end;
            if (c == ' ' || c == '-') {
                lastBreak = end;
            }
        }
        std::size_t lineEnd;
        std::size_t next;
        if (forced || end == text.size()) {
            lineEnd = end;
            next = forced ? end + 1 : end;
        } else if (lastBreak > pos) {
            lineEnd = lastBreak;
            next = lastBreak;
        } else {
            lineEnd = end; // one word wider than the box: cut to what fits
            next = end;
            if (end == pos) {
                break; // not even one character fits
            }
        }
        std::size_t trimmed = lineEnd;
        while (trimmed > pos && (text[trimmed - 1] == ' ' || text[trimmed - 1] == '\r')) {
            --trimmed;
        }
        if (lines > 0) {
            out += '\n';
        }
        out.append(text.substr(pos, trimmed - pos));
        ++lines;
        pos = next;
        while (pos < text.size() && text[pos] == ' ' && !forced) {
            ++pos; // blanks at a soft break start no line of their own
        }
    }
    if (whole) {
        *whole = pos >= text.size();
    }
    return lines;
}

TextFit fitOneLine(std::string_view line, double boxWidth, const TextMeasure &measure,
                   int pointSize, bool keepWhole)
{
    TextFit fit;
    fit.length = line.size();
    const double natural = measure.width(line);
    if (boxWidth <= 0 || natural <= 0) {
        return fit;
    }
    // Rounded down, so that the narrowed line is never wider than the box.
    auto tenThousandths = [](double ratio) {
        return static_cast<std::uint16_t>(std::clamp(std::floor(ratio * 10000.0), 1.0, 10000.0));
    };
    const double ratio = boxWidth / natural;
    if (ratio >= 0.5) {
        fit.stretch = tenThousandths(ratio);
        return fit;
    }
    // At half width the size that fills the box; the line height shrinks with it.
    const int own = pointSize * 10;
    const int smallest = std::min(kMinFitDecipoints, own);
    const int decipoints = static_cast<int>(std::floor(own * 2.0 * ratio));
    fit.stretch = 5000;
    if (decipoints >= smallest) {
        fit.decipoints = static_cast<std::uint16_t>(decipoints);
        return fit;
    }
    fit.decipoints = static_cast<std::uint16_t>(smallest);
    const double scale = static_cast<double>(smallest) / own; // natural widths at the smallest size
    if (keepWhole) {
        fit.stretch = tenThousandths(boxWidth / (natural * scale));
        return fit;
    }
    double width = 0;
    std::size_t n = 0;
    while (n < line.size()) {
        width += measure.charWidth(static_cast<unsigned char>(line[n])) * scale * 0.5;
        if (width > boxWidth + 1e-9) {
            break;
        }
        ++n;
    }
    fit.length = n;
    return fit;
}

} // namespace reports

// The run: title band once, detail band per row, pagination, page-level elements per page.
#include "reports/run.h"

#include "directory/query.h"
#include "directory/textcodec.h"
#include "reports/layout.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace reports {

namespace {

// Styles in this order: title band fill, detail band fill, then the title band's elements, the
// detail band's elements and the page-level elements, each in print order.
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

std::int16_t hundredths(double tenths)
{
    const long v = std::lround(tenths * 10.0);
    return static_cast<std::int16_t>(std::clamp<long>(v, std::numeric_limits<std::int16_t>::min(),
                                                      std::numeric_limits<std::int16_t>::max()));
}

// Font measurements are made once per font for the whole program.
const TextMeasure &measureFor(const ReportFont &font)
{
    static std::map<std::tuple<QString, int, bool>, std::unique_ptr<TextMeasure>> cache;
    auto &slot = cache[{font.family, font.pointSize, font.bold}];
    if (!slot) {
        slot = std::make_unique<TextMeasure>(font);
    }
    return *slot;
}

class Runner {
public:
    Runner(const Template &report, directory::Query *view, Target &target, RunControl &control)
        : report_(report), view_(view), target_(target), control_(control),
          device_(target.device()), pages_(report.page, device_.paperLength)
    {
        if (view_) {
            result_ = view_->result();
        }
        for (const Element &e : report_.detail.elements) {
            std::optional<std::size_t> column;
            if (result_ && e.kind == ElementKind::DBText) {
                column = result_->findColumn(e.text.toStdString());
            }
            columns_.push_back(column);
        }
        auto prepare = [](const std::vector<Element> &elements, std::vector<Prepared> &out) {
            for (const Element &e : elements) {
                out.push_back({&measureFor(e.font), directory::toCp1251(e.text)});
            }
        };
        prepare(report_.title.elements, titlePrepared_);
        prepare(report_.detail.elements, detailPrepared_);
        prepare(report_.pageElements, pagePrepared_);
    }

    RunEnd run()
    {
        try {
            return walk();
        } catch (...) {
            try {
                if (pages_.started()) {
                    endPage();
                }
                target_.endJob();
            } catch (...) {
                // The first error is the one the caller hears of.
            }
            throw;
        }
    }

private:
    struct Prepared {
        const TextMeasure *measure;
        std::string cp1251; // caption of a label
    };

    RunEnd walk()
    {
        letMessagesThrough();
        target_.beginJob(report_.reportTitle, templateStyles(report_));
        printBand(report_.title, titlePrepared_, 0, -1);
        const std::size_t rows = result_ ? result_->rowCount() : 0;
        if (rows == 0) {
            printBand(report_.detail, detailPrepared_, 1, -1);
            progress(100);
        } else {
            // The grid follows the walk while the view still shows the walked result; after a
            // sort or search the view shows other rows and is left where the user put it. It
            // is moved when the windows get their messages, which is as often as anyone can
            // see it move, and to the last row walked at the end: moving it for every row cost
            // a selection change and a scroll per row.
            auto follow = [this](std::size_t row) {
                if (view_ && view_->result() == result_ && row <= INT32_MAX) {
                    view_->setCurrentRow(static_cast<int>(row));
                }
            };
            std::size_t walked = 0;
            bool shown = true;
            for (std::size_t row = 0; row < rows; ++row) {
                const bool passed = letMessagesThrough();
                if (control_.cancel != CancelKind::None) {
                    break;
                }
                if (passed) {
                    follow(row);
                }
                shown = passed;
                walked = row;
                if (row + 8 < rows) {
                    result_->prefetch(row + 8);
                }
                printBand(report_.detail, detailPrepared_, 1, static_cast<std::ptrdiff_t>(row));
                progress(static_cast<int>((row + 1) * 100 / rows));
            }
            if (!shown) {
                follow(walked);
            }
        }
        if (control_.cancel == CancelKind::Abort) {
            target_.dropJob();
            return RunEnd::Aborted;
        }
        if (pages_.started()) {
            endPage();
        }
        target_.endJob();
        return control_.cancel == CancelKind::Stop ? RunEnd::Stopped : RunEnd::Done;
    }

    // Whether the waiting messages were let through just now.
    bool letMessagesThrough()
    {
        if (control_.letMessagesThrough) {
            control_.letMessagesThrough();
            return true;
        }
        // One pass over the waiting messages costs a repaint of the grid that follows the walk
        // and of the preview; made before every row it slows a run to some hundreds of rows a
        // second. Passes at most every 15 ms keep the windows as responsive to the user and let
        // a run go at the engine's speed.
        if (!sinceMessages_.isValid() || sinceMessages_.hasExpired(kMessagesEveryMs)) {
            QCoreApplication::processEvents();
            sinceMessages_.start();
            return true;
        }
        return false;
    }

    static constexpr qint64 kMessagesEveryMs = 15;
    QElapsedTimer sinceMessages_;

    void progress(int percent)
    {
        if (control_.progress) {
            control_.progress(percent);
        }
    }

    // Style index of the first element of each element list (see templateStyles()).
    std::uint16_t firstStyle(const std::vector<Element> &elements) const
    {
        if (&elements == &report_.title.elements) {
            return 2;
        }
        if (&elements == &report_.detail.elements) {
            return static_cast<std::uint16_t>(2 + report_.title.elements.size());
        }
        return static_cast<std::uint16_t>(2 + report_.title.elements.size() +
                                          report_.detail.elements.size());
    }

    void printBand(const Band &band, const std::vector<Prepared> &prepared, std::uint16_t fillStyle,
                   std::ptrdiff_t row)
    {
        if (pages_.needsPage(band.height)) {
            if (pages_.started()) {
                endPage();
            }
            target_.startPage();
            pages_.startPage();
        }
        const double left = report_.page.leftMargin;
        const double y = pages_.y();
        Item fill{hundredths(left),        hundredths(y), hundredths(band.width),
                  hundredths(band.height), fillStyle,     0};
        target_.draw(fill, {});
        printElements(band.elements, prepared, left, y, band.width, row);
        pages_.advance(band.height);
    }

    void endPage()
    {
        printElements(report_.pageElements, pagePrepared_, 0, 0, report_.page.width, -1);
        target_.endPage();
    }

    // Elements placed at (originX + left, originY + top); bandWidth for centring in the band.
    void printElements(const std::vector<Element> &elements, const std::vector<Prepared> &prepared,
                       double originX, double originY, double bandWidth, std::ptrdiff_t row)
    {
        const std::uint16_t first = firstStyle(elements);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element &e = elements[i];
            const TextMeasure &measure = *prepared[i].measure;
            std::string_view text;
            switch (e.kind) {
            case ElementKind::Label:
                text = prepared[i].cp1251;
                break;
            case ElementKind::Date:
                date_ = directory::toCp1251(reportDate(QDate::currentDate()));
                text = date_;
                break;
            case ElementKind::DBText:
                cell_.clear();
                if (row >= 0 && columns_[i]) {
                    result_->appendText(static_cast<std::size_t>(row), *columns_[i], cell_);
                }
                text = cell_;
                break;
            case ElementKind::Shape:
                break;
            }
            double x = originX + e.left;
            double width = e.width;
            lines_.clear();
            TextFit fit;
            bool fitted = false;
            if (e.kind != ElementKind::Shape) {
                if (e.autoSize) {
                    width = measure.width(text);
                    if (e.alignToBand) {
                        x = originX + (bandWidth - width) / 2;
                    } else if (e.alignment == Alignment::Center) {
                        x += (e.width - width) / 2;
                    }
                    if (measure.lineHeight() <= e.height + 1e-9) {
                        lines_.assign(text.substr(0, text.find('\n')));
                    }
                } else {
                    if (e.alignToBand) {
                        x = originX + (bandWidth - width) / 2;
                    }
                    bool whole = true;
                    wrapText(text, width, e.height, measure, lines_, &whole);
                    if (!whole && e.kind == ElementKind::DBText) {
                        // A column text is never shortened: what word wrap cannot show wholly
                        // goes on one line, narrowed to its box (see fitOneLine()).
                        lines_.assign(text);
                        if (lines_.find_first_of("\r\n") != std::string::npos) {
                            std::replace(lines_.begin(), lines_.end(), '\n', ' ');
                            std::replace(lines_.begin(), lines_.end(), '\r', ' ');
                        }
                        fit = fitOneLine(lines_, width, measure, e.font.pointSize, e.keepWhole);
                        lines_.resize(fit.length);
                        fitted = true;
                    }
                }
            }
            const Item item{hundredths(x),
                            hundredths(originY + e.top),
                            hundredths(width),
                            hundredths(e.height),
                            static_cast<std::uint16_t>(first + i),
                            static_cast<std::uint16_t>(std::min<std::size_t>(lines_.size(), 65535)),
                            fitted ? fit.stretch : std::uint16_t{0},
                            fitted ? fit.decipoints : std::uint16_t{0}};
            target_.draw(item, std::string_view(lines_).substr(0, item.length));
        }
    }

    const Template &report_;
    directory::Query *view_;
    Target &target_;
    RunControl &control_;
    Device device_;
    Paginator pages_;
    std::shared_ptr<const engine::Result> result_;
    std::vector<std::optional<std::size_t>> columns_;
    std::vector<Prepared> titlePrepared_, detailPrepared_, pagePrepared_;
    std::string cell_, lines_, date_;
};

} // namespace

QString reportDate(const QDate &date)
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    }
    return locale.toString(date, QLocale::ShortFormat);
}

std::vector<Style> templateStyles(const Template &report)
{
    std::vector<Style> styles;
    Style titleFill{ItemKind::Fill, report.title.color, true, Alignment::Left, {}};
    Style detailFill{ItemKind::Fill, report.detail.color, true, Alignment::Left, {}};
    styles.push_back(titleFill);
    styles.push_back(detailFill);
    for (const auto *list :
         {&report.title.elements, &report.detail.elements, &report.pageElements}) {
        for (const Element &e : *list) {
            styles.push_back(elementStyle(e));
        }
    }
    return styles;
}

RunEnd runReport(const Template &report, directory::Query *view, Target &target,
                 RunControl &control)
{
    Runner runner(report, view, target, control);
    return runner.run();
}

} // namespace reports

// The report model: a template as plain data. Bands, their elements and the page-level elements
// with their geometry in tenths of a millimetre, their fonts and settings; and the two templates
// of the directory, the private-persons list and the enterprises list. Nothing here lays out or
// paints; layout.h and run.h do that.
#pragma once

#include <QColor>
#include <QString>

#include <vector>

namespace reports {

// A font as the template names it; the point size holds on every device.
struct ReportFont {
    QString family = QStringLiteral("Arial");
    int pointSize = 10;
    bool bold = false;
    bool operator==(const ReportFont &) const = default;
};

enum class ElementKind {
    Label,  // fixed text: its caption
    DBText, // column text: the named column of the view's current row
    Date,   // the current date in the system's short date format
    Shape,  // rectangle filled with its brush colour, outlined black one device pixel wide
};

enum class Alignment { Left, Center };

struct Element {
    QString name; // QRLabel4, QRDBText1 ...
    ElementKind kind = ElementKind::Label;
    QString text; // caption of a label, column name (DataField) of a column text
    double leftTenths = 0, topTenths = 0, widthTenths = 0, heightTenths = 0;
    ReportFont font;
    Alignment alignment = Alignment::Left;
    bool alignToBand = false; // the box is centred horizontally in its band
    bool autoSize = false;    // the box takes the width of its text, which is not wrapped
    bool wordWrap = true;
    bool transparent = false; // an opaque element first fills its box with `color`
    // A column text that is a number (telephone, house, apartment): when it is too long for its
    // box it is narrowed as far as it takes and never cut (see fitOneLine()).
    bool keepWhole = false;
    QColor color = Qt::white; // fill of an opaque text, brush of a rectangle
};

enum class BandKind { Title, Detail };

struct Band {
    QString name;
    BandKind kind = BandKind::Detail;
    double heightTenths = 0, widthTenths = 0;
    QColor color = Qt::white;
    std::vector<Element> elements; // in print order: a later one lies over an earlier one
};

// Page settings in tenths of a millimetre (portrait A4).
struct PageSettings {
    double bottomMarginTenths = 100, lengthTenths = 2970, topMarginTenths = 100, widthTenths = 2100,
           leftMarginTenths = 100, rightMarginTenths = 100, columnSpaceTenths = 0;
};

struct Template {
    QString reportTitle;
    PageSettings page;
    bool printIfEmpty = true;
    ReportFont reportFont;
    Band title;                        // printed once, at the top of the first page
    Band detail;                       // printed once for every row
    std::vector<Element> pageElements; // placed from the paper's corner after each page's bands
};

// The private-persons report of Form5 ("Частные лица", over the private-persons view).
const Template &privatePersonsTemplate();
// The enterprises report of Form6 ("Предприятия", over the enterprises view).
const Template &enterprisesTemplate();

} // namespace reports

// The two directory templates. The tables give millimetres to two decimals; the template holds
// tenths, so every figure below is millimetres times ten.
#include "reports/model.h"

namespace reports {

namespace {

// Builds the private-persons and enterprises templates as constant data. The small helpers convert
// millimetres to tenths and fill in elements: label() sets the common fields, and the date, shape
// and column helpers start from it and change what differs. Each template gets a title band, a
// detail band and page elements, and is then handed out by reference through its accessor. List
// order matters, because it is the print order and also decides the style numbers.
double mm(double millimetres)
{
    return millimetres * 10.0;
}

// Filled by position in the tables below, so the order left, top, width, height must not change.
struct Box {
    double left, top, width, height; // millimetres
};

// Sets the fields that the element kinds share. Colour, alignment, band centring and keepWhole
// stay at the defaults of Element unless the caller changes them afterwards.
Element label(const char *name, const QString &text, Box box, ReportFont font, bool autoSize,
              bool transparent)
{
    Element e;
    e.name = QString::fromLatin1(name);
    e.kind = ElementKind::Label;
    e.text = text;
    e.leftTenths = mm(box.left);
    e.topTenths = mm(box.top);
    e.widthTenths = mm(box.width);
    e.heightTenths = mm(box.height);
    e.font = font;
    e.autoSize = autoSize;
    e.transparent = transparent;
    return e;
}

// The text stays empty because BandLayout supplies the date of the run. The element is auto-sized,
// so its box follows the width of that date rather than the width given here.
Element date(const char *name, Box box, ReportFont font)
{
    Element e = label(name, QString(), box, font, true, false);
    e.kind = ElementKind::Date;
    return e;
}

// A shape carries no text; its default font is still measured when BandLayout prepares it, but
// nothing is drawn with it.
Element shape(const char *name, Box box)
{
    Element e = label(name, QString(), box, ReportFont{}, false, false);
    e.kind = ElementKind::Shape;
    e.color = QColor(0xC0, 0xC0, 0xC0); // clSilver
    return e;
}

// A column text of a detail band: fixed size, left-aligned, opaque. The telephone, house and
// apartment numbers are never cut.
Element column(const char *name, const char *field, double left, double width, double top,
               double height, ReportFont font)
{
    // For a column the text is the field name that BandLayout looks up in the result, not
    // something to print.
    Element e =
        label(name, QString::fromLatin1(field), {left, top, width, height}, font, false, false);
    e.kind = ElementKind::DBText;
    const QString f = e.text;
    // These fields are narrowed further where others would be cut. In the 68.8 tenths wide KV box,
    // a 10 point text 300 tenths wide would need 4.5 points at half width, below the 6 point
    // minimum; it is drawn at 6 points with stretch 68.8 / (300 * 0.6), that is 3822
    // ten-thousandths.
    e.keepWhole =
        f == QLatin1String("NTLF") || f == QLatin1String("DOM") || f == QLatin1String("KV");
    return e;
}

Band band(const char *name, BandKind kind, double heightMm)
{
    Band b;
    b.name = QString::fromLatin1(name);
    b.kind = kind;
    b.heightTenths = mm(heightMm);
    b.widthTenths = mm(189.97);
    return b;
}

Template makePrivatePersons()
{
    const ReportFont regular{QStringLiteral("Arial"), 10, false};
    const ReportFont bold{QStringLiteral("Arial"), 10, true};
    const ReportFont big{QStringLiteral("Arial"), 20, true};
    Template t;
    t.reportTitle = QStringLiteral("Частные лица");
    t.reportFont = regular;

    t.title = band("QRBand1", BandKind::Title, 26.46);
    // The grey shape comes before the column captions because they are printed over it: it spans
    // 18.52 to 25.13 mm, and the transparent captions lie inside at 19.84 to 24.34 mm.
    t.title.elements = {
        label("QRLabel4", QStringLiteral("Частные лица"), {70.38, 3.44, 50.27, 8.73}, big, true,
              false),
        date("QRSysData1", {0.53, 0.26, 9.53, 4.50}, regular),
        shape("QRShape1", {0.53, 18.52, 188.91, 6.61}),
        label("QRLabel11", QStringLiteral("№ тел."), {0.79, 19.84, 10.32, 4.50}, bold, false, true),
        label("QRLabel12", QStringLiteral("Фамилия"), {19.05, 19.84, 16.40, 4.50}, bold, true,
              true),
        label("QRLabel13", QStringLiteral("Имя"), {50.80, 19.84, 7.14, 4.50}, bold, true, true),
        label("QRLabel14", QStringLiteral("Отчество"), {78.32, 19.84, 16.40, 4.50}, bold, true,
              true),
        label("QRLabel15", QStringLiteral("Улица"), {122.77, 19.84, 10.85, 4.50}, bold, true, true),
        label("QRLabel16", QStringLiteral("№ дом."), {141.82, 19.84, 12.70, 4.50}, bold, true,
              true),
        label("QRLabel17", QStringLiteral("кв."), {154.52, 19.84, 5.29, 4.50}, bold, true, true),
        label("QRLabel18", QStringLiteral("Нас. пункт"), {167.22, 19.84, 18.26, 4.50}, bold, true,
              true),
    };

    t.detail = band("QRBand2", BandKind::Detail, 6.35);
    const double top = 0.79, height = 4.76;
    // The boxes run from left to right without overlapping: the first ends at 10.84 mm and the
    // second starts at 11.38. Widening one means moving its neighbours, and the last must still
    // end within the 189.97 mm band, now at 189.45.
    t.detail.elements = {
        column("QRDBText1", "NTLF", 0.79, 10.05, top, height, regular),
        column("QRDBText2", "FAM", 11.38, 28.31, top, height, regular),
        column("QRDBText3", "IMIA", 40.22, 27.52, top, height, regular),
        column("QRDBText4", "OTCH", 68.26, 36.78, top, height, regular),
        column("QRDBText5", "NAME", 105.57, 37.84, top, height, regular),
        column("QRDBText6", "DOM", 143.93, 9.26, top, height, regular),
        column("QRDBText7", "KV", 153.72, 6.88, top, height, regular),
        column("QRDBText8", "NAME_1", 161.40, 28.05, top, height, regular),
    };

    // Page elements belong to neither band and take the style numbers after those of the detail
    // band.
    t.pageElements = {
        label("QRLabel10", QStringLiteral("JUX"), {192.35, 6.35, 7.41, 4.50}, regular, true, false),
    };
    return t;
}

Template makeEnterprises()
{
    // The element fonts of this template carry the Cyrillic character set; Qt chooses glyphs
    // per character, so the set needs no field of its own.
    const ReportFont regular{QStringLiteral("Arial"), 8, false};
    const ReportFont bold{QStringLiteral("Arial"), 8, true};
    const ReportFont big{QStringLiteral("Arial"), 20, true};
    Template t;
    t.reportTitle = QStringLiteral("Предприятия");
    // The report font is 10 point while the elements carry their own 8 and 20 point fonts, which
    // are the ones BandLayout measures.
    t.reportFont = ReportFont{QStringLiteral("Arial"), 10, false};

    t.title = band("QRBand1", BandKind::Title, 26.46);
    Element title = label("QRLabel1", QStringLiteral("Предприятия"), {71.17, 4.23, 47.62, 8.73},
                          big, true, false);
    title.alignment = Alignment::Center;
    // Band centring makes layoutElement() ignore the left position, and auto-sizing replaces the
    // width: in a 1899.7 wide band a 400 wide title starts at 749.85 tenths.
    title.alignToBand = true;
    t.title.elements = {
        title,
        date("QRSysData1", {0.00, 0.00, 8.20, 4.50}, regular),
        shape("QRShape2", {0.53, 18.52, 188.91, 6.61}),
        label("QRLabel4", QStringLiteral("Отдел"), {33.87, 19.84, 9.26, 4.50}, bold, true, true),
        label("QRLabel10", QStringLiteral("Предприятие"), {80.43, 19.84, 20.11, 4.50}, bold, true,
              true),
        label("QRLabel5", QStringLiteral("Улица"), {127.00, 19.84, 9.26, 4.50}, bold, true, true),
        label("QRLabel6", QStringLiteral("№ дома."), {150.28, 19.84, 12.70, 4.50}, bold, true,
              true),
        label("QRLabel7", QStringLiteral("Нас. пункт"), {167.22, 19.84, 15.08, 4.50}, bold, true,
              true),
        label("QRLabel8", QStringLiteral("№ тел."), {4.23, 19.84, 10.32, 4.50}, bold, true, true),
    };

    t.detail = band("QRBand2", BandKind::Detail, 8.47);
    const double top = 2.12, height = 4.50;
    // The list is not in left-to-right order: DOM, at 151.87 mm, comes after NAME_3, at 160.87.
    // Their boxes still do not overlap, since DOM ends at 160.07.
    t.detail.elements = {
        column("QRDBText1", "NTLF", 2.12, 10.85, top, height, regular),
        column("QRDBText2", "NAME", 14.82, 45.77, top, height, regular),
        column("QRDBText3", "NAME_1", 61.38, 53.18, top, height, regular),
        column("QRDBText4", "NAME_2", 116.42, 34.13, top, height, regular),
        column("QRDBText5", "NAME_3", 160.87, 28.05, top, height, regular),
        column("QRDBText6", "DOM", 151.87, 8.20, top, height, regular),
    };

    t.pageElements = {
        label("QRLabel2", QStringLiteral("JUX"), {192.35, 6.35, 6.35, 4.50}, regular, true, false),
    };
    return t;
}

} // namespace

// Each template is built on first use and kept to the end: it is constant data.
const Template &privatePersonsTemplate()
{
    // A local static is built once, even when first calls coincide, and the same object is
    // returned each time. BandLayout keeps pointers to its elements, so it must not become a
    // temporary or a copy.
    static const Template t = makePrivatePersons();
    return t;
}

const Template &enterprisesTemplate()
{
    static const Template t = makeEnterprises();
    return t;
}

} // namespace reports

// make-pictures: draws the pictures that the program carries and that are not written by hand.
// From the scalable icon telephone.svg it makes the 16-colour 32 x 32 icon telephone-32.png; it
// paints the splash picture, a mobile telephone on a dark background, 190 x 265, and stores it
// as a progressive JFIF JPEG (splash.jpg). With --sheet it also writes a contact sheet of all
// pictures at their real size and four times enlarged, for looking at them.
//
// Usage: make-pictures PICTURES_DIR [--sheet SHEET.png]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

constexpr QSize kSplashSize(190, 265);

// The 16 colours of the standard palette that a 16-colour icon is drawn in.
const QList<QRgb> kSixteenColours = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

QImage renderSvg(const QString &path, QSize size)
{
    QSvgRenderer svg(path);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

int distance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return dr * dr * 3 + dg * dg * 4 + db * db * 2;
}

// The colours of the standard palette that the telephone is drawn in: black outlines, yellow and
// olive for the body and its shade, white, silver and grey for the keypad. Matching only these
// keeps the anti-aliased edges from turning into red or green fringes.
const QList<int> kIconColours = {0, 3, 7, 8, 11, 15};

// Each pixel to the nearest of the icon's colours; pixels less than half covered become
// transparent (the icon's mask), which the 17th palette entry stands for.
QImage toSixteenColours(const QImage &source)
{
    QList<QRgb> palette = kSixteenColours;
    palette.append(qRgba(0, 0, 0, 0));
    QImage icon(source.size(), QImage::Format_Indexed8);
    icon.setColorTable(palette);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = source.pixel(x, y);
            if (qAlpha(pixel) < 128) {
                icon.setPixel(x, y, 16);
                continue;
            }
            // Un-premultiplied colour over white where the edge is partly covered.
            const QColor colour = QColor::fromRgba(pixel);
            int best = kIconColours.front();
            for (int i : kIconColours) {
                if (distance(colour.rgb(), kSixteenColours[i]) <
                    distance(colour.rgb(), kSixteenColours[best])) {
                    best = i;
                }
            }
            icon.setPixel(x, y, static_cast<uint>(best));
        }
    }
    return icon;
}

QPainterPath roundedRect(const QRectF &box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// A key of the keypad: a rounded cap, lit from the top left, with its label.
void paintKey(QPainter &p, const QRectF &box, const QString &label, QColor cap)
{
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0, cap.lighter(135));
    shade.setColorAt(0.5, cap);
    shade.setColorAt(1, cap.darker(160));
    p.setPen(QPen(QColor(20, 22, 26), 0.8));
    p.setBrush(shade);
    p.drawPath(roundedRect(box, box.height() / 2.4));
    p.setPen(QPen(QColor(255, 255, 255, 90), 0.8));
    p.drawLine(QPointF(box.left() + 4, box.top() + 1.5), QPointF(box.right() - 4, box.top() + 1.5));
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(235, 238, 242));
        p.drawText(box, Qt::AlignCenter, label);
    }
}

QImage paintSplash()
{
    QImage image(kSplashSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(kSplashSize));

    // Background: a dim blue room, lights out of focus behind the telephone.
    QLinearGradient room(all.topLeft(), all.bottomRight());
    room.setColorAt(0, QColor(34, 58, 96));
    room.setColorAt(0.55, QColor(16, 26, 52));
    room.setColorAt(1, QColor(6, 8, 20));
    p.fillRect(all, room);
    QRandomGenerator random(1998);
    for (int i = 0; i < 14; ++i) {
        const QPointF centre(random.bounded(190.0), random.bounded(265.0));
        const qreal radius = 8 + random.bounded(22.0);
        QRadialGradient glow(centre, radius);
        const QColor light = i % 3 == 0 ? QColor(255, 200, 120) : QColor(140, 180, 255);
        glow.setColorAt(0, QColor(light.red(), light.green(), light.blue(), 70));
        glow.setColorAt(0.7, QColor(light.red(), light.green(), light.blue(), 30));
        glow.setColorAt(1, QColor(light.red(), light.green(), light.blue(), 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, radius, radius);
    }

    // The telephone lies a little turned; its shadow falls to the lower right.
    p.translate(95, 134);
    p.rotate(-6);
    p.translate(-95, -134);
    const QRectF body(50, 14, 92, 238);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawPath(roundedRect(body.translated(7, 6), 20));

    // Antenna stub on the top right.
    QLinearGradient metal(QPointF(118, 0), QPointF(132, 0));
    metal.setColorAt(0, QColor(40, 42, 48));
    metal.setColorAt(0.4, QColor(120, 124, 132));
    metal.setColorAt(1, QColor(30, 32, 36));
    p.setBrush(metal);
    p.drawPath(roundedRect(QRectF(118, 2, 13, 24), 5));

    // Body: a silver shell with a dark front.
    QLinearGradient shell(body.topLeft(), body.topRight());
    shell.setColorAt(0, QColor(92, 98, 108));
    shell.setColorAt(0.18, QColor(206, 210, 216));
    shell.setColorAt(0.5, QColor(158, 164, 172));
    shell.setColorAt(0.85, QColor(98, 104, 114));
    shell.setColorAt(1, QColor(52, 56, 62));
    p.setPen(QPen(QColor(24, 26, 30), 1.2));
    p.setBrush(shell);
    p.drawPath(roundedRect(body, 20));
    const QRectF front = body.adjusted(7, 8, -7, -8);
    QLinearGradient dark(front.topLeft(), front.bottomLeft());
    dark.setColorAt(0, QColor(46, 50, 58));
    dark.setColorAt(1, QColor(20, 22, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawPath(roundedRect(front, 15));

    // Earpiece.
    p.setBrush(QColor(8, 8, 10));
    p.drawPath(roundedRect(QRectF(82, 28, 28, 5), 2.5));

    // Screen: a lit green display with signal, battery and the time.
    const QRectF screen(64, 42, 64, 54);
    p.setBrush(QColor(10, 12, 14));
    p.drawPath(roundedRect(screen.adjusted(-3, -3, 3, 3), 5));
    QLinearGradient lcd(screen.topLeft(), screen.bottomRight());
    lcd.setColorAt(0, QColor(190, 232, 150));
    lcd.setColorAt(1, QColor(110, 170, 90));
    p.setBrush(lcd);
    p.drawRect(screen);
    p.setBrush(QColor(30, 52, 24));
    for (int bar = 0; bar < 4; ++bar) {
        p.drawRect(QRectF(67 + bar * 3.5, 52 - bar * 2.5, 2.2, 2 + bar * 2.5));
    }
    p.drawRect(QRectF(114, 46, 10, 5));
    p.drawRect(QRectF(124, 47.5, 1.5, 2));
    QFont clock(QStringLiteral("DejaVu Sans Mono"));
    clock.setPixelSize(15);
    clock.setBold(true);
    p.setFont(clock);
    p.setPen(QColor(30, 52, 24));
    p.drawText(screen.adjusted(0, 12, 0, -12), Qt::AlignCenter, QStringLiteral("12:45"));
    p.setPen(Qt::NoPen);
    QLinearGradient gloss(screen.topLeft(), screen.bottomLeft());
    gloss.setColorAt(0, QColor(255, 255, 255, 90));
    gloss.setColorAt(0.45, QColor(255, 255, 255, 25));
    gloss.setColorAt(0.46, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawRect(screen);

    // Navigation: soft keys, the round selector, the green and the red key.
    paintKey(p, QRectF(62, 106, 22, 10), QString(), QColor(90, 96, 108));
    paintKey(p, QRectF(108, 106, 22, 10), QString(), QColor(90, 96, 108));
    QRadialGradient selector(QPointF(94, 118), 14, QPointF(90, 112));
    selector.setColorAt(0, QColor(220, 224, 230));
    selector.setColorAt(1, QColor(90, 96, 106));
    p.setPen(QPen(QColor(20, 22, 26), 1));
    p.setBrush(selector);
    p.drawEllipse(QPointF(96, 121), 14, 11);
    paintKey(p, QRectF(62, 124, 22, 11), QString(), QColor(40, 150, 60));
    paintKey(p, QRectF(108, 124, 22, 11), QString(), QColor(190, 40, 40));

    // Keypad: four rows of three.
    const QStringList labels = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                                QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")};
    for (int i = 0; i < 12; ++i) {
        const qreal x = 62 + (i % 3) * 23.5;
        const qreal y = 146 + (i / 3) * 21;
        paintKey(p, QRectF(x, y, 21, 15), labels[i], QColor(104, 110, 122));
    }

    // Microphone hole and a highlight along the left edge of the shell.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(8, 8, 10));
    p.drawEllipse(QPointF(96, 236), 2, 2);
    QLinearGradient edge(QPointF(52, 0), QPointF(60, 0));
    edge.setColorAt(0, QColor(255, 255, 255, 0));
    edge.setColorAt(0.5, QColor(255, 255, 255, 110));
    edge.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(edge);
    p.drawRect(QRectF(52, 34, 8, 196));
    p.resetTransform();

    // Vignette and a little grain, as a photograph has.
    QRadialGradient vignette(all.center(), 170);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 130));
    p.fillRect(all, vignette);
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = static_cast<int>(random.bounded(9)) - 4;
            line[x] = qRgb(std::clamp(qRed(line[x]) + grain, 0, 255),
                           std::clamp(qGreen(line[x]) + grain, 0, 255),
                           std::clamp(qBlue(line[x]) + grain, 0, 255));
        }
    }
    return image;
}

bool saveProgressiveJpeg(const QImage &image, const QString &path)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    writer.setOptimizedWrite(true);
    return writer.write(image);
}

// All pictures side by side at their real size on the button face colour, then four times
// enlarged, with the splash picture at the right.
QImage contactSheet(const QString &dir)
{
    const QStringList small = {"search", "new",  "printer", "preview", "exit",
                               "about",  "help", "smile",   "gear"};
    QImage sheet(640, 300, QImage::Format_RGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter p(&sheet);
    int x = 8;
    for (const QString &name : small) {
        const QImage picture = renderSvg(dir + "/" + name + ".svg", QSize(16, 16));
        p.drawImage(x, 8, picture);
        const int i = (x - 8) / 20;
        p.drawImage(QRect(8 + (i % 5) * 80, 32 + (i / 5) * 72, 64, 64), picture);
        x += 20;
    }
    const QImage icon(dir + "/telephone-32.png");
    p.drawImage(200, 8, icon);
    p.drawImage(QRect(8, 176, 112, 112), icon);
    p.drawImage(QRect(136, 176, 112, 112), renderSvg(dir + "/telephone.svg", QSize(112, 112)));
    p.drawImage(440, 20, QImage(dir + "/splash.jpg"));
    return sheet;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--sheet"))) {
        std::fputs("usage: make-pictures PICTURES_DIR [--sheet SHEET.png]\n", stderr);
        return 2;
    }
    const QString dir = args[1];
    const QImage icon = toSixteenColours(renderSvg(dir + "/telephone.svg", QSize(32, 32)));
    if (!icon.save(dir + "/telephone-32.png", "png")) {
        std::fputs("make-pictures: cannot write telephone-32.png\n", stderr);
        return 1;
    }
    if (!saveProgressiveJpeg(paintSplash(), dir + "/splash.jpg")) {
        std::fputs("make-pictures: cannot write splash.jpg\n", stderr);
        return 1;
    }
    if (args.size() == 4 && !contactSheet(dir).save(args[3], "png")) {
        std::fputs("make-pictures: cannot write the contact sheet\n", stderr);
        return 1;
    }
    return 0;
}

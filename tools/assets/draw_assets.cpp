// Draws the program's pictures: one per homing method (from the descriptions
// that tools/catalog/homing.py writes), the program icon, and the switch and lamp
// pictures of the commissioning and digital I/O screens.
//
//   draw_assets <source folder>
//
// Everything is drawn at twice its logical size so it stays crisp on high
// density screens, and saved as palette PNGs to keep the files small.

#include "program_icon.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Device pixels per logical pixel. The drawing functions below work in logical units, so a 320 x
// 180 homing picture becomes 640 x 360 pixels in the file.
constexpr qreal kScale = 2.0;

const QColor kInk(0x33, 0x3d, 0x47);
const QColor kGrid(0xdd, 0xe2, 0xe7);
const QColor kFast(0x00, 0x78, 0xd7);
const QColor kSlow(0xe0, 0x70, 0x00);
const QColor kHome(0x2e, 0x9e, 0x44);
const QColor kLimit(0xf4, 0xc7, 0xc3);
const QColor kLimitInk(0xb0, 0x3a, 0x2e);
const QColor kWall(0x6b, 0x72, 0x7a);

// Draws into an image of `width` x `height` logical pixels at twice the size
// and saves it. Opaque pictures go through a palette, which keeps their
// anti-aliased edges smooth enough and makes the files several times smaller
// (quality 0 is the strongest PNG compression);
// the small transparent ones keep full alpha.
bool render(const QString& path, int width, int height, const std::function<void(QPainter&)>& draw,
            bool opaque) {
    QImage image(QSize(width, height) * kScale, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is created: it makes the painter scale logical coordinates
    // up, so the callbacks need no scaling of their own.
    image.setDevicePixelRatio(kScale);
    image.fill(opaque ? Qt::white : Qt::transparent);
    {
        // The inner block ends the painter before the image is converted and saved; painting has
        // to be finished by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        draw(painter);
    }
    // Without dithering each pixel takes the nearest palette colour, so flat areas stay flat
    // instead of turning into dot patterns. The white ground set above means there is no
    // transparency to lose here.
    QImage saved = opaque ? image.convertToFormat(QImage::Format_Indexed8, Qt::AvoidDither) : image;
    // Changes only the ratio, not the pixels: a switch of 48 x 24 logical units is still written
    // as 96 x 48.
    saved.setDevicePixelRatio(1.0);
    if (!saved.save(path, "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Sizes the text in logical pixels rather than points, so it keeps its proportion to the drawing
// whatever the screen resolution. Fractions are rounded, since Qt takes whole pixel sizes.
QFont font(qreal pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(pixels));
    f.setBold(bold);
    return f;
}

// Fills a triangle whose point lies exactly on `tip`; `direction` is 1 for right and -1 for left.
// With the tip at (100, 50) and direction 1 the other corners are (93, 46) and (93, 54). The
// painter is left without a pen and with `colour` as brush, so callers set their own again before
// drawing on.
void arrowHead(QPainter& p, QPointF tip, qreal direction, const QColor& colour) {
    const qreal size = 5;
    QPolygonF head;
    head << tip << QPointF(tip.x() - direction * size * 1.4, tip.y() - size * 0.8)
         << QPointF(tip.x() - direction * size * 1.4, tip.y() + size * 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
}

void hatch(QPainter& p, const QRectF& area, const QColor& fill, const QColor& lines) {
    // The clip set here would also cut off whatever the caller draws next, such as the tag above a
    // zone, so the painter's state is restored at the end.
    p.save();
    p.setClipRect(area);
    p.fillRect(area, fill);
    p.setPen(QPen(lines, 1));
    // Each line climbs at 45 degrees and ends one area height further right. Starting that far
    // left of the area is what fills its upper left corner: with left 26 and height 150 the first
    // line starts at -124 and just reaches the corner at 26. The clip removes the rest.
    for (qreal x = area.left() - area.height(); x < area.right(); x += 6)
        p.drawLine(QPointF(x, area.bottom()), QPointF(x + area.height(), area.top()));
    p.restore();
}

// One homing method: switches and signals on top, the axis, then the legs of
// the drive's path, one row each, first leg at search speed (blue), the
// others at creep speed (orange), and home marked in green.
void drawHoming(QPainter& p, const QJsonObject& drawing) {
    const qreal left = 26, right = 306, width = right - left;
    // Maps a position on the axis, 0 to 1, to a horizontal coordinate: 0 gives 26, 0.5 gives 166
    // and 1 gives 306.
    auto X = [&](double at) { return left + at * width; };
    const QString switchKind = drawing.value(QStringLiteral("switch")).toString();
    const QString limits = drawing.value(QStringLiteral("limits")).toString();
    const bool index = drawing.value(QStringLiteral("index")).toBool();
    const QJsonArray path = drawing.value(QStringLiteral("path")).toArray();
    const int method = drawing.value(QStringLiteral("method")).toInt();

    // Vertical layout, from top to bottom. Legs lie at 114, 130, 146 and 162, so four fit above
    // `bottom`; a fifth would fall at 178, below it.
    const qreal switchY = 44, indexY = 74, axisY = 96, legsTop = 114, legStep = 16;
    const qreal bottom = 172;

    p.fillRect(QRectF(0, 0, 320, 180), Qt::white);
    p.setPen(QPen(kGrid, 1));
    // The half-pixel offset centres the one-unit frame line inside the outermost row and column,
    // so none of it is cut off by the picture's edge.
    p.drawRect(QRectF(0.5, 0.5, 319, 179));

    // Limit switch zones and hard stops cover the whole height of the axis.
    auto zone = [&](double from, double to, const QString& tag) {
        const QRectF area(X(from), 22, X(to) - X(from), bottom - 22);
        hatch(p, area, kLimit, QColor(0xe8, 0xa8, 0xa2));
        p.setPen(kLimitInk);
        p.setFont(font(9, true));
        // The text box is 10 wider than the zone on both sides to give the tag room. On the right
        // it ends at 316, still inside the picture.
        p.drawText(QRectF(area.left() - 10, 8, area.width() + 20, 12), Qt::AlignCenter, tag);
    };
    auto wall = [&](double from, double to) {
        const QRectF area(X(from), 22, X(to) - X(from), bottom - 22);
        hatch(p, area, QColor(0xc9, 0xcd, 0xd2), kWall);
        p.setPen(QPen(kWall, 2));
        // The solid line goes on the face the drive would run into: the right side of a wall at
        // the low end, the left side of one at the high end.
        const qreal edge = from < 0.5 ? area.right() : area.left();
        p.drawLine(QPointF(edge, 22), QPointF(edge, bottom));
    };
    // "both" matches this test and the next one, so it draws two zones. A missing or different
    // value matches none of the four tests and leaves the axis open.
    if (limits == QLatin1String("-") || limits == QLatin1String("both"))
        zone(0.0, 0.12, QStringLiteral("LS\u2212"));
    if (limits == QLatin1String("+") || limits == QLatin1String("both"))
        zone(0.88, 1.0, QStringLiteral("LS+"));
    if (limits == QLatin1String("stop-"))
        wall(0.0, 0.03);
    if (limits == QLatin1String("stop+"))
        wall(0.97, 1.0);

    // Method number badge.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    const QRectF badge(130, 5, 60, 15);
    p.drawRoundedRect(badge, 7, 7);
    p.setPen(Qt::white);
    p.setFont(font(10, true));
    p.drawText(badge, Qt::AlignCenter, QStringLiteral("#%1").arg(method));

    // Home switch as a level trace: high where the switch is on.
    if (!switchKind.isEmpty()) {
        // Span in which the switch is on, in axis positions. These defaults, on from the middle to
        // the high end, serve every kind other than "step-" and "cam".
        double on = 0.5, off = 1.0;
        if (switchKind == QLatin1String("step-")) {
            on = 0.0;
            off = 0.5;
        } else if (switchKind == QLatin1String("cam")) {
            on = 0.4;
            off = 0.6;
        }
        // Vertical coordinates grow downwards, so the high level has the smaller number: 34
        // against 48.
        const qreal high = switchY - 10, low = switchY + 4;
        QPainterPath trace;
        // A switch that is already on at the low end starts high, without a rising edge; one still
        // on at the high end gets no falling edge. For "cam" the trace runs low to 138, rises,
        // stays high to 194, falls and runs low to 306.
        trace.moveTo(X(0), on <= 0 ? high : low);
        if (on > 0) {
            trace.lineTo(X(on), low);
            trace.lineTo(X(on), high);
        }
        trace.lineTo(X(off), high);
        if (off < 1) {
            trace.lineTo(X(off), low);
            trace.lineTo(X(1), low);
        }
        // The fill needs a closed outline along the low level, but its closing sides are not
        // signal edges. It is therefore a copy, and only the open trace gets the ink line.
        QPainterPath filled = trace;
        filled.lineTo(X(1), low);
        filled.lineTo(X(0), low);
        filled.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd6, 0xea, 0xf8));
        p.drawPath(filled);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kInk, 1.6));
        p.drawPath(trace);
        p.setFont(font(8, true));
        p.drawText(QRectF(2, switchY - 12, 24, 12), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("HS"));
    }

    // Index pulses, one per motor revolution.
    if (index) {
        p.setPen(QPen(kInk, 1));
        p.drawLine(QPointF(X(0), indexY + 4), QPointF(X(1), indexY + 4));
        p.setPen(QPen(kInk, 1.8));
        for (int k = 0; k < 8; ++k) {
            // Eight pulses at 0.15 to 0.85, that is 68 to 264 in steps of 28, which keeps them
            // between the limit zones ending at 0.12 and starting at 0.88.
            const qreal x = X(0.15 + 0.1 * k);
            p.drawLine(QPointF(x, indexY + 4), QPointF(x, indexY - 8));
        }
        p.setFont(font(8, true));
        p.drawText(QRectF(2, indexY - 10, 24, 12), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Z"));
    }

    // Axis with its directions.
    p.setPen(QPen(kInk, 1.4));
    // The line runs 4 past each end of the axis, and the arrow heads, with tips 10 past it and 7
    // long, overlap it by 1, so no gap shows.
    p.drawLine(QPointF(X(0) - 4, axisY), QPointF(X(1) + 4, axisY));
    arrowHead(p, QPointF(X(1) + 10, axisY), 1, kInk);
    arrowHead(p, QPointF(X(0) - 10, axisY), -1, kInk);
    p.setPen(kInk);
    p.setFont(font(11, true));
    p.drawText(QRectF(X(1) - 8, axisY + 1, 22, 14), Qt::AlignCenter, QStringLiteral("+"));
    p.drawText(QRectF(X(0) - 14, axisY + 1, 22, 14), Qt::AlignCenter, QStringLiteral("\u2212"));

    // Path legs.
    const double home = path.last().toDouble();
    const qreal homeX = X(home);
    p.setPen(QPen(kHome, 1.4, Qt::DashLine));
    // Drawn before the legs, so that they cross over the dashed line.
    p.drawLine(QPointF(homeX, 24), QPointF(homeX, bottom));
    const qreal startY = legsTop - 6;
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // With legs the dot sits on the first row, where the first leg begins. A path of a single
    // position has no legs, and the dot marks a drive that stands at home already.
    p.drawEllipse(QPointF(X(path.first().toDouble()), path.size() > 1 ? legsTop : startY + 8), 3.5,
                  3.5);
    // Each pair of neighbouring positions makes one leg. For 0.3, 0.6, 0.5 the first runs from 110
    // to 194 at height 114; then a short vertical line at 194 leads down to 130, where the second
    // runs back to 166.
    for (qsizetype i = 1; i < path.size(); ++i) {
        const qreal from = X(path.at(i - 1).toDouble());
        const qreal to = X(path.at(i).toDouble());
        const qreal y = legsTop + (i - 1) * legStep;
        const QColor colour = i == 1 ? kFast : kSlow;
        const qreal direction = to > from ? 1 : -1;
        if (i > 1) {
            // The turn from the previous row.
            p.setPen(QPen(colour, 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(from, y - legStep), QPointF(from, y));
        }
        p.setPen(QPen(colour, i == 1 ? 2.6 : 2.0));
        // Stops 5 short of the target so the thick line does not show beside the arrow's point.
        // The head is 7 long and covers the end.
        p.drawLine(QPointF(from, y), QPointF(to - direction * 5, y));
        arrowHead(p, QPointF(to, y), direction, colour);
    }

    // Home marker: a small house under the home position.
    const qreal houseY = bottom - 2;
    QPolygonF house;
    // Roof peak first, then clockwise round eaves and walls. It is drawn last and outlined in
    // white to stand out from the hatching and legs beneath it.
    house << QPointF(homeX, houseY - 14) << QPointF(homeX + 7, houseY - 8)
          << QPointF(homeX + 5, houseY - 8) << QPointF(homeX + 5, houseY)
          << QPointF(homeX - 5, houseY) << QPointF(homeX - 5, houseY - 8)
          << QPointF(homeX - 7, houseY - 8);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(kHome);
    p.drawPolygon(house);
}

// A slide switch 48 x 24: knob right and coloured track when on.
void drawSwitch(QPainter& p, bool on, const QColor& track) {
    const QRectF body(1, 1, 46, 22);
    p.setPen(QPen(track.darker(130), 1));
    // The caller's colour is used in both positions; main draws a green switch that is on, and a
    // red and a grey one that are off.
    p.setBrush(track);
    p.drawRoundedRect(body, 11, 11);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    if (on) {
        // The mark goes on the side the knob leaves free: "I" at 14 while the knob is at 35, "O"
        // at 34 while it is at 13.
        p.drawLine(QPointF(14, 7), QPointF(14, 17)); // "I"
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(34, 12), 4.5, 4.5); // "O"
    }
    // The bright centre lies above the middle of the knob, which makes it look lit from above.
    QRadialGradient knob(QPointF(on ? 34 : 13, 9), 12);
    knob.setColorAt(0, Qt::white);
    knob.setColorAt(1, QColor(0xe4, 0xe7, 0xea));
    p.setPen(QPen(QColor(0x9a, 0xa1, 0xa8), 1));
    p.setBrush(knob);
    p.drawEllipse(QPointF(on ? 35 : 13, 12), 9, 9);
}

// A panel lamp 20 x 20.
void drawLamp(QPainter& p, bool on) {
    const QPointF centre(10, 10);
    if (on) {
        // The glow goes under the face, whose radius is 7, and fades out at radius 10. Its fade
        // starts at 5.5, hidden by the face, so only the weakening part shows as a halo.
        QRadialGradient glow(centre, 10);
        glow.setColorAt(0.55, QColor(0x4c, 0xd9, 0x64, 160));
        glow.setColorAt(1, QColor(0x4c, 0xd9, 0x64, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 10, 10);
    }
    QRadialGradient face(QPointF(8, 7), 8);
    face.setColorAt(0, on ? QColor(0xc8, 0xff, 0xc8) : QColor(0xe6, 0xe6, 0xe6));
    face.setColorAt(1, on ? QColor(0x1f, 0xa8, 0x3a) : QColor(0x9b, 0x9b, 0x9b));
    p.setPen(QPen(on ? QColor(0x14, 0x6b, 0x25) : QColor(0x5e, 0x5e, 0x5e), 1));
    p.setBrush(face);
    p.drawEllipse(centre, 7, 7);
}

// Gives an empty array when the file cannot be opened, is not valid JSON or holds something other
// than an array; main treats these cases alike.
QJsonArray readSpec(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

} // namespace

int main(int argc, char** argv) {
    // Fonts and text drawing need the application object, so it comes before any picture.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_assets <source folder>\n");
        return 2;
    }
    const QDir source(QString::fromLocal8Bit(argv[1]));
    const QJsonArray drawing =
        readSpec(source.filePath(QStringLiteral("tools/assets/homing_pictures.json")));
    if (drawing.isEmpty()) {
        std::fprintf(stderr, "no homing picture drawing; run tools/catalog/homing.py first\n");
        return 1;
    }
    // Saving an image does not create folders, so both are made first.
    source.mkpath(QStringLiteral("assets/images"));
    source.mkpath(QStringLiteral("assets/branding"));

    bool ok = true;
    for (const QJsonValue& entry : drawing) {
        const QJsonObject method = entry.toObject();
        // `&=` evaluates its right side even when `ok` is already false, so one picture that
        // cannot be written does not stop the others; it only turns the exit code into 1.
        ok &= render(
            source.filePath(method.value(QStringLiteral("file")).toString()), 320, 180,
            [&](QPainter& p) { drawHoming(p, method); }, true);
    }
    ok &= render(source.filePath(QStringLiteral("assets/branding/molvane_icon.png")), 64, 64,
                 drawProgramIcon, false);
    const QString images = QStringLiteral("assets/images/Properties.Resources_%1.png");
    ok &= render(
        source.filePath(images.arg(QStringLiteral("S_enable"))), 48, 24,
        [](QPainter& p) { drawSwitch(p, true, QColor(0x2e, 0xa0, 0x43)); }, false);
    ok &= render(
        source.filePath(images.arg(QStringLiteral("S_disable"))), 48, 24,
        [](QPainter& p) { drawSwitch(p, false, QColor(0xc9, 0x3c, 0x30)); }, false);
    ok &= render(
        source.filePath(images.arg(QStringLiteral("S_off"))), 48, 24,
        [](QPainter& p) { drawSwitch(p, false, QColor(0xa7, 0xae, 0xb5)); }, false);
    ok &= render(
        source.filePath(images.arg(QStringLiteral("led_on"))), 20, 20,
        [](QPainter& p) { drawLamp(p, true); }, false);
    ok &= render(
        source.filePath(images.arg(QStringLiteral("led_off"))), 20, 20,
        [](QPainter& p) { drawLamp(p, false); }, false);
    std::printf("%lld homing pictures, icon, switches and lamps written\n",
                static_cast<long long>(drawing.size()));
    return ok ? 0 : 1;
}

/*
 * Paints three pictures in code with QPainter: a fixed 500 by 331 sampler front, a turntable
 * close-up of any requested size, and a 128 by 100 icon on a transparent background. Two helpers,
 * used by the sampler and the icon, draw a shaded rounded pad and a round knob with a pointer
 * line. Each function makes its own image and painter, turns on antialiasing and returns the image
 * by value, and no state is kept between calls.
 */
#include "ui/decorpictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

void drawPad(QPainter& p, const QRectF& r, QColor face)
{
    // A vertical gradient from a lighter to a darker face gives each pad a lit top edge.
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, face.lighter(125));
    shade.setColorAt(1, face.darker(130));
    p.setPen(QPen(QColor(12, 12, 12), 2));
    p.setBrush(shade);
    p.drawRoundedRect(r, 5, 5);
}

void drawKnob(QPainter& p, QPointF centre, qreal radius, qreal angle)
{
    // The gradient's centre sits up and left by a third of the radius, putting the knob's
    // highlight at its top left.
    QRadialGradient cap(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    cap.setColorAt(0, QColor(110, 110, 112));
    cap.setColorAt(1, QColor(28, 28, 30));
    p.setPen(QPen(QColor(8, 8, 8), 1.5));
    p.setBrush(cap);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(220, 220, 220), 2));
    // The pointer reaches 80% of the radius along angle, in radians; with y pointing down, larger
    // angles turn clockwise.
    p.drawLine(centre, centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.8);
}

}  // namespace

QImage samplerPicture()
{
    // No alpha channel is needed, as the gradient fill below covers every pixel.
    QImage image(500, 331, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient body(0, 0, 0, 331);
    body.setColorAt(0, QColor(58, 58, 62));
    body.setColorAt(1, QColor(30, 30, 33));
    p.fillRect(image.rect(), body);

    // A faint brushed texture, so the stretched picture does not look flat.
    for (int y = 0; y < 331; y += 3) {
        // The alpha follows (y*7) % 11 + 4, so it stays between 4 and 14 in a fixed pattern: y = 0
        // gives 4, y = 3 gives 14, y = 6 gives 13.
        p.setPen(QColor(255, 255, 255, (y * 7) % 11 + 4));
        p.drawLine(0, y, 500, y);
    }

    // Display.
    p.setPen(QPen(QColor(15, 15, 15), 3));
    p.setBrush(QColor(52, 70, 48));
    p.drawRoundedRect(QRectF(24, 22, 196, 62), 4, 4);
    p.setPen(QColor(150, 190, 120, 120));
    for (int i = 0; i < 4; ++i)
        p.drawLine(36, 38 + i * 12, 120 + (i * 37) % 80, 38 + i * 12);

    // Knobs and small buttons beside the display.
    for (int i = 0; i < 3; ++i)
        drawKnob(p, QPointF(262 + i * 52, 52), 18, -2.2 + i * 1.1);
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(10, 10, 10), 1.5));
        // The third small button is red; the others are grey.
        p.setBrush(i == 2 ? QColor(150, 40, 30) : QColor(80, 80, 84));
        p.drawRoundedRect(QRectF(24 + i * 34, 100, 26, 12), 3, 3);
    }

    // Sixteen pads, four by four.
    const QRectF padArea(24, 128, 300, 186);
    const qreal gap = 10;
    // (300 - 3*10) / 4 gives pads 67.5 wide, and (186 - 30) / 4 gives pads 39 tall.
    const qreal padW = (padArea.width() - 3 * gap) / 4;
    const qreal padH = (padArea.height() - 3 * gap) / 4;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            const QRectF pad(padArea.left() + col * (padW + gap), padArea.top() + row * (padH + gap), padW, padH);
            // Only pads 3 and 10 of the 0 to 15 indices satisfy the test and get the lighter face.
            drawPad(p, pad, (row * 4 + col) % 7 == 3 ? QColor(96, 92, 88) : QColor(74, 74, 78));
        }
    }

    // A slider and a jog wheel at the right.
    p.setPen(QPen(QColor(10, 10, 10), 2));
    p.setBrush(QColor(20, 20, 22));
    p.drawRoundedRect(QRectF(352, 128, 14, 186), 6, 6);
    p.setBrush(QColor(150, 150, 154));
    // The slider cap is centred on the track at x = 359.
    p.drawRoundedRect(QRectF(344, 196, 30, 16), 3, 3);
    drawKnob(p, QPointF(436, 220), 44, -0.6);
    return image;
}

QImage turntablePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A diagonal gradient runs from the top-left corner to the bottom-right one.
    QLinearGradient plinth(0, 0, width, height);
    plinth.setColorAt(0, QColor(92, 50, 26));
    plinth.setColorAt(1, QColor(34, 16, 8));
    p.fillRect(image.rect(), plinth);

    // A red record seen close up: its centre off to the lower left.
    const QPointF centre(width * 0.1, height * 1.05);
    // The radius is 0.95 of the diagonal; at 400 by 300 the centre is (40, 315) and the radius
    // 475.
    const qreal radius = std::hypot(width, height) * 0.95;
    QRadialGradient vinyl(centre, radius);
    vinyl.setColorAt(0, QColor(220, 60, 40));
    vinyl.setColorAt(0.5, QColor(170, 28, 22));
    vinyl.setColorAt(1, QColor(90, 10, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(vinyl);
    p.drawEllipse(centre, radius, radius);
    // Grooves start at a quarter of the radius and are spaced radius/140 apart, but never closer
    // than 2 pixels; a radius of 475 gives about 3.4.
    for (qreal r = radius * 0.25; r < radius; r += std::max<qreal>(2.0, radius / 140)) {
        p.setPen(QPen(QColor(40, 0, 0, 60), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, r, r);
    }
    // A warm highlight across the grooves.
    QLinearGradient glow(0, height * 0.2, width, height * 0.6);
    glow.setColorAt(0, QColor(255, 190, 120, 0));
    glow.setColorAt(0.5, QColor(255, 190, 120, 70));
    glow.setColorAt(1, QColor(255, 190, 120, 0));
    p.fillRect(image.rect(), glow);

    // Tonearm, headshell and stylus coming in from the upper right.
    const qreal u = std::min(width, height) / 100.0;
    QPainterPath arm;
    // The arm starts past the right edge, so it enters from outside the picture.
    arm.moveTo(width * 1.02, height * 0.05);
    arm.lineTo(width * 0.62, height * 0.44);
    p.setPen(QPen(QColor(200, 196, 188), 5 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(arm);
    // save() and restore() confine the translate and rotate to the headshell; the stylus below is
    // drawn in image coordinates again.
    p.save();
    p.translate(width * 0.6, height * 0.47);
    p.rotate(-45);
    QLinearGradient metal(0, -7 * u, 0, 7 * u);
    metal.setColorAt(0, QColor(235, 230, 220));
    metal.setColorAt(1, QColor(120, 114, 106));
    p.setPen(QPen(QColor(40, 36, 32), 1 * u));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(-14 * u, -6 * u, 28 * u, 12 * u), 2 * u, 2 * u);
    p.setBrush(QColor(25, 25, 25));
    p.drawRect(QRectF(-8 * u, 4 * u, 14 * u, 5 * u));  // the cartridge under the headshell
    p.restore();
    p.setPen(QPen(QColor(230, 210, 160), 1 * u));
    p.drawLine(QPointF(width * 0.6, height * 0.52), QPointF(width * 0.598, height * 0.56));
    return image;
}

QImage samplerIcon()
{
    // Filled transparent, so the rounded corners of the body show what lies behind the icon.
    QImage image(128, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 4, 0, 96);
    body.setColorAt(0, QColor(120, 120, 126));
    body.setColorAt(1, QColor(52, 52, 58));
    p.setPen(QPen(QColor(16, 16, 16), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 4, 122, 92), 8, 8);
    p.setBrush(QColor(90, 130, 80));
    p.drawRect(QRectF(10, 10, 46, 18));
    for (int row = 0; row < 4; ++row) {
        // Pads 13 by 12 on a 16 by 15 pitch, beside the knobs at x = 98.
        for (int col = 0; col < 4; ++col)
            drawPad(p, QRectF(10 + col * 16, 34 + row * 15, 13, 12), QColor(170, 170, 174));
    }
    drawKnob(p, QPointF(98, 26), 11, -1.0);
    drawKnob(p, QPointF(98, 68), 18, 0.4);
    return image;
}

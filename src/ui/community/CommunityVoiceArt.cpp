/*
 * Draws the avatar, star and text chip of a community voice onto a painter that the caller owns.
 * paintAvatar() layers a picture or placeholder, a dark veil and one white mark, all chosen from
 * the AvatarLook it is given, so nothing is remembered between paints. Symbols go through
 * drawGlyph(), which centres them on a point.
 */
#include "ui/community/CommunityVoiceArt.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/Spinner.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace quenla::CommunityVoiceArt {

using QuenlaDesign::Foreground;

namespace {

void drawGlyph(QPainter &painter, const QString &symbol, const QColor &color, int size,
               const QPointF &centre)
{
    // The glyph is requested at the device's pixel ratio, so it stays sharp on dense screens while
    // size remains in logical units.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(QPointF(centre.x() - size / 2.0, centre.y() - size / 2.0),
                       QuenlaIcons::pixmap(symbol, color, size, ratio));
}

} // namespace

void paintAvatar(QPainter &painter, const QRectF &square, const AvatarLook &look,
                 const QPalette &palette, qreal spinnerAngle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(square);
    // The clip cuts the picture to the circle and holds for everything drawn up to restore().
    painter.setClipPath(circle);
    if (!look.picture.isNull()) {
        // Fills the square, keeping the picture's proportions.
        const QSizeF size = look.picture.deviceIndependentSize().scaled(
            square.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 picture in a 40 by 40 square is scaled to 80 by 40; centring it puts 20
        // outside the square on either side, where the clip removes it.
        const QRectF target(square.center().x() - size.width() / 2,
                            square.center().y() - size.height() / 2, size.width(), size.height());
        // The source rectangle is in the pixmap's own pixels, hence rect() here and not the
        // device-independent size used for the target.
        painter.drawPixmap(target, look.picture, QRectF(look.picture.rect()));
    } else {
        QLinearGradient fill(square.topLeft(), square.bottomRight());
        fill.setColorAt(0, QuenlaDesign::withOpacity(QuenlaDesign::Colors::voicePrimary(), 0.3));
        fill.setColorAt(1, QuenlaDesign::withOpacity(QuenlaDesign::Colors::voiceSecondary(), 0.3));
        painter.fillPath(circle, fill);
        drawGlyph(painter, QStringLiteral("person.fill"),
                  QuenlaDesign::foreground(Foreground::secondary, palette), look.placeholderGlyph,
                  square.center());
        if (look.pictureLoading) {
            const qreal width = square.width();
            // This is the centre of the band, not its left edge. For a width of 40 it runs from 10
            // before the circle at phase 0 to 10 past it at phase 1, and as the band reaches 10 to
            // either side, it is out of sight at both ends of the sweep.
            const qreal left = square.left() + look.shimmerPhase * width * 1.5 - width * 0.25;
            QLinearGradient band(QPointF(left - width * 0.25, 0), QPointF(left + width * 0.25, 0));
            band.setColorAt(0, QColor(255, 255, 255, 0));
            band.setColorAt(0.5, QColor(255, 255, 255, 90));
            band.setColorAt(1, QColor(255, 255, 255, 0));
            painter.fillPath(circle, band);
        }
    }
    // A missing sample decides first, then playing. The strongest veil, 0.5, becomes an alpha of
    // 128.
    const qreal dim = !look.hasSample ? 0.2 : look.playing ? 0.5 : 0.3;
    painter.fillPath(circle, QColor(0, 0, 0, int(std::round(255 * dim))));
    const QPointF centre = square.center();
    // The order is the priority: loading hides the stop mark, and playing hides the play mark, so
    // one mark is drawn.
    if (look.previewLoading) {
        const qreal s = look.indicatorGlyph;
        paintSpinnerSpokes(painter, QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s), Qt::white,
                           spinnerAngle);
    } else if (look.playing) {
        drawGlyph(painter, QStringLiteral("stop.fill"), Qt::white, look.indicatorGlyph, centre);
    } else if (look.hasSample) {
        // A play triangle has its mass on the left, so it is moved one unit right to look centred.
        drawGlyph(painter, QStringLiteral("play.fill"), Qt::white, look.indicatorGlyph,
                  centre + QPointF(1, 0));
    } else {
        drawGlyph(painter, QStringLiteral("speaker.slash.fill"), Qt::white, look.indicatorGlyph,
                  centre);
    }
    painter.restore();
}

void paintStar(QPainter &painter, const QRectF &frame, bool favorite, const QPalette &palette)
{
    const QColor color = favorite
                             ? amber()
                             : QuenlaDesign::withOpacity(
                                   QuenlaDesign::foreground(Foreground::secondary, palette), 0.55);
    drawGlyph(painter, favorite ? QStringLiteral("star.fill") : QStringLiteral("star"), color, 12,
              frame.center());
}

// paintChip() takes its box width from here, so a layout measured with the same font and
// horizontal padding matches what is painted.
qreal chipWidth(const QString &text, const QFont &font, qreal horizontal)
{
    return QFontMetricsF(font).horizontalAdvance(text) + 2 * horizontal;
}

qreal paintChip(QPainter &painter, const QPointF &topLeft, const QString &text, const QFont &font,
                const QColor &textColor, const QColor &fill, qreal radius, qreal horizontal,
                qreal vertical)
{
    const QFontMetricsF metrics(font);
    const QRectF box(topLeft,
                     QSizeF(chipWidth(text, font, horizontal), metrics.height() + 2 * vertical));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Capping the radius at half the height turns any large value into a capsule: a box 18 high
    // gets at most 9.
    shape.addRoundedRect(box, std::min(radius, box.height() / 2),
                         std::min(radius, box.height() / 2));
    painter.fillPath(shape, fill);
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
    return box.width();
}

} // namespace quenla::CommunityVoiceArt

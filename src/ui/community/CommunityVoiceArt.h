#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QString>

class QPainter;
class QPalette;

namespace quenla::CommunityVoiceArt {

// The three buttons of a card or row: the avatar (preview), the star and Use.
enum class Target { none, avatar, star, use };
struct TargetAreas {
    QRect avatar;
    QRect star;
    QRect use;
    QRect of(Target target) const
    {
        return target == Target::avatar ? avatar
               : target == Target::star ? star
               : target == Target::use  ? use
                                        : QRect();
    }
};

// What the avatar button of a community voice shows.
struct AvatarLook {
    bool hasSample = false;
    bool playing = false;
    bool previewLoading = false;
    // The picture when it has loaded; while `pictureLoading` the placeholder shimmers.
    QPixmap picture;
    bool pictureLoading = false;
    // 0...1, the sweep of the shimmer.
    qreal shimmerPhase = 0;
    int placeholderGlyph = 20;
    int indicatorGlyph = 16;
};

// The round avatar: the picture (or the gradient placeholder with its person), the dimming
// circle, then the spinner, stop, play or no-sample mark in white.
void paintAvatar(QPainter &painter, const QRectF &square, const AvatarLook &look,
                 const QPalette &palette, qreal spinnerAngle = 0);

// The star of a favourite (filled, amber) or not (outline, secondary colour), 12 points.
void paintStar(QPainter &painter, const QRectF &frame, bool favorite, const QPalette &palette);

// A capsule or rounded chip of `text`; returns its width.
qreal paintChip(QPainter &painter, const QPointF &topLeft, const QString &text, const QFont &font,
                const QColor &textColor, const QColor &fill, qreal radius, qreal horizontal = 6,
                qreal vertical = 2);
qreal chipWidth(const QString &text, const QFont &font, qreal horizontal = 6);

inline QColor amber()
{
    return QColor(0xF5, 0x9E, 0x0B);
}

} // namespace quenla::CommunityVoiceArt

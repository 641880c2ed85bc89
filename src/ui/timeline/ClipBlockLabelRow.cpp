/*
 * Lays out and draws the strip of text along the top of a timeline clip block, and tells which
 * badge lies under a point. The badges are first built in order of priority, then given rectangles
 * from the right edge inwards, and the name and stale mark take the room left of them. Painting
 * and hit testing share these two steps, so a badge is hit exactly where it was drawn, and one
 * left out for want of room cannot be hit. Colours are filled in by painting alone, since hit
 * testing needs none.
 */
#include "ui/timeline/ClipBlockLabelRow.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/timeline/ClipControlsText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

QColor ClipBlockSaturation::operator()(QColor color) const
{
    if (factor >= 1)
        return color;
    const double alpha = color.alphaF();
    QColor hsl = color.toHsl();
    // Qt gives a grey the hue -1. Raising it to 0 changes nothing visible, because a grey's
    // saturation is 0 and stays 0.
    hsl.setHslF(std::max(hsl.hslHueF(), 0.0f), float(hsl.hslSaturationF() * factor),
                hsl.lightnessF(), float(alpha));
    return hsl.toRgb();
}

namespace {

const QColor &orange()
{
    static const QColor color = Color::hex(u"FF9500");
    return color;
}

// The metrics are built from the fonts, and members are initialised in declaration order, so the
// fonts must stay above them.
struct Fonts {
    QFont name = QuenlaDesign::systemFont(10.5, QFont::DemiBold);
    QFont volume = QuenlaDesign::systemFont(8, QFont::Bold);
    QFont take = QuenlaDesign::systemFont(8.5, QFont::DemiBold);
    QFont length = QuenlaDesign::systemFont(9, QFont::Medium);
    QFontMetricsF nameMetrics{name};
    QFontMetricsF volumeMetrics{volume};
    QFontMetricsF takeMetrics{take};
    QFontMetricsF lengthMetrics{length};
};

// Built on the first call rather than at program start, because fonts need the application object.
// Badges keep pointers into this one object, which lives until the program ends.
const Fonts &fonts()
{
    static const Fonts fonts;
    return fonts;
}

// One text at the right of the row. It is filled by position in badgesOf, so the order of the
// fields matters there. The font and metrics are borrowed from fonts().
struct Badge {
    ClipBlockLabelAreas::Kind kind = ClipBlockLabelAreas::Kind::length;
    QString text;
    const QFont *font = nullptr;
    const QFontMetricsF *metrics = nullptr;
    double insetX = 0;
    double insetY = 0;
    QColor textColor;
    // No capsule for the length.
    std::optional<QColor> fill;

    double width() const { return metrics->horizontalAdvance(text) + 2 * insetX; }
    double height() const { return metrics->height() + 2 * insetY; }
};

constexpr double kLabelSpacing = 4;
// The dot starts at 6 and is 6 wide; with the spacing of 4 the name begins at 16, and no badge may
// reach further left.
constexpr double kNameLeft = 6 + 6 + kLabelSpacing;

// The dot, the name and the badges are all centred on this line, whatever their own heights.
double labelCenterY()
{
    return 4 + fonts().nameMetrics.height() / 2;
}

// From the right: the length, the take badge, the volume badge (colours left for the painter).
std::vector<Badge> badgesOf(const ClipBlockInput &input)
{
    using Kind = ClipBlockLabelAreas::Kind;
    const Fonts &f = fonts();
    const TimelineClip &clip = input.clip;
    std::vector<Badge> badges;
    // The order of pushing is the priority: placeBadges stops at the first badge without room, so
    // the length goes in first and the volume last.
    badges.push_back({Kind::length,
                      ClipControlsText::formatClipDuration(ClipControlsText::audibleLength(clip)),
                      &f.length,
                      &f.lengthMetrics,
                      0,
                      0,
                      {},
                      std::nullopt});
    if (clip.kind == TimelineClip::Kind::generated)
        badges.push_back(
            {Kind::takeBadge, clip.takeBadgeLabel(), &f.take, &f.takeMetrics, 5, 2, {}, {}});
    if (const std::optional<QString> volume = ClipControlsText::volumeBadge(clip.volume))
        badges.push_back({Kind::volume, *volume, &f.volume, &f.volumeMetrics, 4, 1, {}, {}});
    return badges;
}

// The badges that fit beside the dot on a block `width` wide, each with its rectangle; on a
// narrow block the ones that do not fit are left out, the volume first. Also the room's right
// edge for the name.
std::vector<std::pair<Badge, QRectF>> placeBadges(std::vector<Badge> badges, double width,
                                                  double &nameRight)
{
    std::vector<std::pair<Badge, QRectF>> placed;
    double x = width - 6;
    for (Badge &badge : badges) {
        // Stops instead of skipping, so that a narrow badge of lower priority never takes the
        // place of a wider one before it. On a block 100 wide, a length 20 wide takes 74 to 94 and
        // a take badge 30 wide takes 40 to 70; a volume badge 24 wide would then start at 12, left
        // of 16, and is dropped.
        if (x - badge.width() < kNameLeft)
            break;
        const QRectF rect(x - badge.width(), labelCenterY() - badge.height() / 2, badge.width(),
                          badge.height());
        // Must come before the move below, as the width is measured from the badge's text.
        x -= badge.width() + kLabelSpacing;
        placed.emplace_back(std::move(badge), rect);
    }
    // One spacing left of the last badge placed, 36 in the example above, or 6 in from the block's
    // edge when none fitted.
    nameRight = x;
    return placed;
}

void drawBadge(QPainter &painter, const Badge &badge, const QRectF &rect)
{
    if (badge.fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*badge.fill);
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    }
    painter.setFont(*badge.font);
    painter.setPen(badge.textColor);
    painter.drawText(rect, Qt::AlignCenter, badge.text);
}

} // namespace

void ClipBlockLabelRow::paint(QPainter &painter, const ClipBlockInput &input,
                              const ClipBlockVisual &visual, double width, const QColor &tint,
                              const ClipBlockSaturation &saturate)
{
    const Fonts &f = fonts();
    const QPalette &palette = visual.palette;
    const TimelineClip &clip = input.clip;
    const double centerY = labelCenterY();
    const double spacing = kLabelSpacing;
    const double nameLeft = kNameLeft;
    const QColor &warning = QuenlaDesign::Colors::warning();
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);

    std::vector<Badge> badges = badgesOf(input);
    for (Badge &badge : badges) {
        using Kind = ClipBlockLabelAreas::Kind;
        switch (badge.kind) {
        case Kind::length:
            badge.textColor = saturate(secondary);
            break;
        case Kind::takeBadge:
            // A stale take shows the warning colour in both text and capsule, in place of the
            // secondary text and the speaker's tint.
            badge.textColor = saturate(input.isStale ? warning : secondary);
            badge.fill = saturate(withOpacity(input.isStale ? warning : tint, 0.12));
            break;
        case Kind::volume:
            badge.textColor = saturate(clip.volume > 1 ? orange() : secondary);
            badge.fill = saturate(withOpacity(palette.color(QPalette::WindowText), 0.08));
            break;
        }
    }
    // Set by placeBadges as the loop below begins; the name and the stale mark then measure their
    // room from it.
    double x = 0;
    painter.save();
    painter.setClipRect(QRectF(0, 0, width, ClipBlockGeometry::height), Qt::IntersectClip);
    for (const auto &[badge, rect] : placeBadges(std::move(badges), width, x))
        drawBadge(painter, badge, rect);

    // From the left: the dot, the name, the stale mark; the name takes what is left.
    painter.setPen(Qt::NoPen);
    painter.setBrush(saturate(tint));
    painter.drawEllipse(QRectF(6, centerY - 3, 6, 6));
    // The stale mark's 8 and its gap are set aside before the name is elided, so a long name
    // cannot push the mark out.
    const double staleWidth = input.isStale ? 8 + spacing : 0;
    // With x at 36 the name has 20, or 8 beside a stale mark. On a narrow block the difference can
    // fall below zero, hence the floor.
    const double nameRoom = std::max(0.0, x - nameLeft - staleWidth);
    const QString name = f.nameMetrics.elidedText(
        ClipControlsText::displayName(clip, input.speaker ? std::optional(input.speaker->name)
                                                          : std::nullopt),
        Qt::ElideRight, nameRoom);
    painter.setFont(f.name);
    painter.setPen(saturate(QuenlaDesign::foreground(
        clip.isMuted ? Foreground::tertiary : Foreground::primary, palette)));
    const double nameWidth =
        name.isEmpty() ? 0 : std::min(f.nameMetrics.horizontalAdvance(name), nameRoom);
    if (nameWidth > 0)
        painter.drawText(QRectF(nameLeft, centerY - f.nameMetrics.height() / 2, nameWidth + 1,
                                f.nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    // The mark may reach up to one spacing past x, into the gap before the badges. With no room
    // for a name it still appears at the name's place once x is at least 24, as 16 + 4 + 8 is then
    // within x + 4.
    if (input.isStale && nameLeft + nameWidth + spacing + 8 <= x + spacing) {
        const QPixmap mark =
            QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), saturate(warning),
                                8, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        painter.drawPixmap(
            QPointF(nameLeft + (nameWidth > 0 ? nameWidth + spacing : 0), centerY - 4), mark);
    }
    painter.restore();
}

// Uses the width from ClipBlockGeometry, the same one the block is painted with, so the rectangles
// match the drawn ones. The name and the dot give no result.
std::optional<ClipBlockLabelAreas::Kind> ClipBlockLabelRow::badgeAt(const ClipBlockInput &input,
                                                                    QPointF point)
{
    double nameRight = 0;
    for (const auto &[badge, rect] :
         placeBadges(badgesOf(input), ClipBlockGeometry::of(input).width, nameRight)) {
        if (rect.contains(point))
            return badge.kind;
    }
    return std::nullopt;
}

} // namespace quenla

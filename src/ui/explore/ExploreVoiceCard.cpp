/*
 * Lays out and paints one voice card, and says for its three buttons whether they can be pressed,
 * what their tooltip is and what a screen reader speaks. Nothing is kept between calls: each
 * function works from the voice, the card rectangle and the Facts handed to it. partsOf is the one
 * source of geometry. The grid uses it to measure cards and to find the button under the mouse,
 * and paint runs it again before drawing, so what is seen and what is clicked agree as long as
 * both pass the same rectangle and facts.
 */
#include "ui/explore/ExploreVoiceCard.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/Spinner.h"
#include "ui/design/TextClamp.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quenla::ExploreVoiceCard {

namespace {

using QuenlaDesign::Foreground;

constexpr int kPadding = 12;
constexpr int kLineGap = 4;
constexpr int kStar = 24;
constexpr int kUseHeight = 22;

// The fonts are functions so that partsOf measures with the very font paint draws with. A
// different font in either place would make lines overlap or leave gaps.
QFont nameFont()
{
    return QuenlaDesign::systemFont(13.5, QFont::DemiBold);
}
QFont authorFont()
{
    return QuenlaDesign::systemFont(11);
}
QFont failureFont()
{
    return QuenlaDesign::font(QuenlaDesign::TextRole::caption2);
}
QFont chipFont()
{
    return QuenlaDesign::systemFont(9, QFont::Medium);
}
QFont statsFont()
{
    return QuenlaDesign::systemFont(10);
}
QFont useFont()
{
    return QuenlaDesign::systemFont(11, QFont::Medium);
}

// 74 pixels make room for the words "No sample" and are also used during the card's own download;
// "Use" alone takes 50.
int useWidth(bool hasSample, bool downloading)
{
    return downloading || !hasSample ? 74 : 50;
}

} // namespace

// Works down the text column with y as the lower edge of what is placed so far. A missing
// description, failure or tag list takes no space and leaves its box or list empty. The resulting
// height does not depend on card.height(), so a rectangle of height 0 is enough to measure a card.
Parts partsOf(const CommunityVoice &voice, const QRect &card, const Facts &facts)
{
    Parts parts;
    const int left = card.left() + kPadding + kAvatar + 12;
    // QRect::right() is the last pixel inside, so the + 1 turns it into an exclusive edge. A card
    // 300 wide at x 0 gives 299 - 12 + 1 = 288, and with left at 12 + 64 + 12 = 88 the text column
    // is 200 wide.
    const int right = card.right() - kPadding + 1;
    // On a very narrow card the text still gets 40 pixels to wrap in, even if it then runs past
    // the right padding.
    const int width = std::max(40, right - left);
    int y = card.top() + kPadding;
    // The name shares its line with the star, so the line is at least as tall as the star, which
    // is centred in it.
    const int nameLine = std::max(kStar, QFontMetrics(nameFont()).height());
    parts.star = QRect(right - kStar, y + (nameLine - kStar) / 2, kStar, kStar);
    parts.name = QRect(left, y, std::max(0, parts.star.left() - 4 - left), nameLine);
    y += nameLine;
    const int authorHeight = QFontMetrics(authorFont()).height();
    parts.author = QRect(left, y + kLineGap, width, authorHeight);
    y += kLineGap + authorHeight;
    if (!voice.description.isEmpty()) {
        // The description is wrapped in the author's font, which is why authorHeight also serves
        // as its line height. paint counts on the same.
        parts.description = QuenlaDesign::clampedLines(voice.description, authorFont(), width, 2);
        const int height = int(parts.description.size()) * authorHeight;
        parts.descriptionBox = QRect(left, y + kLineGap, width, height);
        y += kLineGap + height;
    }
    if (facts.previewFailure) {
        // The 14 pixels on the left belong to the warning icon; paint indents the failure lines by
        // the same amount.
        const int textLeft = left + 14;
        parts.failure =
            QuenlaDesign::clampedLines(*facts.previewFailure, failureFont(), right - textLeft, 3);
        const int height = int(parts.failure.size()) * QFontMetrics(failureFont()).height();
        parts.failureBox = QRect(left, y + kLineGap, width, height);
        y += kLineGap + height;
    }
    if (!voice.tags.isEmpty()) {
        // Without tags chipsTop keeps its -1, by which paint knows to leave out the whole row, the
        // "No sample" chip included.
        parts.chipsTop = y + kLineGap;
        y += kLineGap + QFontMetrics(chipFont()).height() + 4;
    }
    parts.statsTop = y + kLineGap;
    parts.statsHeight = std::max(kUseHeight, QFontMetrics(statsFont()).height());
    const int w = useWidth(voice.hasAudio(), facts.downloading);
    parts.use =
        QRect(right - w, parts.statsTop + (parts.statsHeight - kUseHeight) / 2, w, kUseHeight);
    y += kLineGap + parts.statsHeight;
    // y counts from the widget's top, not the card's, so the card's top is taken off again.
    const int content = y - card.top() + kPadding;
    // Short texts still leave room for the avatar and its padding: at least 12 + 64 + 12 = 88.
    parts.height = std::max(content, kPadding + kAvatar + kPadding);
    // The grid stretches a card to the tallest of its row, so the avatar is centred in the real
    // height when that is larger. A card that needs 110 but is 140 tall has its avatar (140 - 64)
    // / 2 = 38 below the top.
    const int avatarTop = card.top() + (std::max(parts.height, card.height()) - kAvatar) / 2;
    parts.avatar = QRect(card.left() + kPadding, avatarTop, kAvatar, kAvatar);
    return parts;
}

// The star works even for a voice without a sample. The grid asks this before it acts on a press,
// and paint asks it to fade the Use button.
bool isEnabled(const CommunityVoice &voice, Target target, const Facts &facts)
{
    switch (target) {
    case Target::avatar:
        return voice.hasAudio();
    case Target::star:
        return true;
    case Target::use:
        return voice.hasAudio() && !facts.anyDownloading;
    case Target::none:
        break;
    }
    return false;
}

// The order of the tests decides which text wins: loading comes before playing, and a running
// download before a missing sample.
QString toolTip(const CommunityVoice &voice, Target target, const Facts &facts)
{
    switch (target) {
    case Target::avatar:
        if (facts.previewLoading)
            return QStringLiteral("Cancel loading preview");
        if (facts.playing)
            return QStringLiteral("Stop preview");
        return voice.hasAudio() ? QStringLiteral("Preview this voice sample.")
                                : QStringLiteral("This voice is missing a downloadable sample.");
    case Target::star:
        return facts.favorite ? QStringLiteral("Remove from favorites")
                              : QStringLiteral("Add to favorites");
    case Target::use:
        if (facts.anyDownloading)
            return QStringLiteral("Finish or cancel the current voice download first.");
        return voice.hasAudio() ? QStringLiteral("Download and use this voice sample.")
                                : QStringLiteral("This voice is missing a downloadable sample.");
    case Target::none:
        break;
    }
    return {};
}

// Only the card that is itself downloading reads "Preparing"; the others keep "Use" although their
// buttons are disabled meanwhile.
QString accessibleName(const CommunityVoice &voice, Target target, const Facts &facts)
{
    switch (target) {
    case Target::avatar:
        if (facts.previewLoading)
            return QStringLiteral("Cancel loading ") + voice.name;
        if (facts.playing)
            return QStringLiteral("Stop preview of ") + voice.name;
        return QStringLiteral("Preview ") + voice.name;
    case Target::star:
        return facts.favorite ? QStringLiteral("Remove %1 from favorites").arg(voice.name)
                              : QStringLiteral("Add %1 to favorites").arg(voice.name);
    case Target::use:
        return (facts.downloading ? QStringLiteral("Preparing ") : QStringLiteral("Use ")) +
               voice.name;
    case Target::none:
        break;
    }
    return {};
}

// The returned flag keeps the grid's animation timer running, so anything drawn from `phase` has
// to be counted in `moving`.
bool paint(QPainter &painter, const CommunityVoice &voice, const QRect &card, const Facts &facts,
           const Avatar &avatar, qreal phase, const QPalette &pal, qreal devicePixelRatio)
{
    const Parts parts = partsOf(voice, card, facts);
    const bool hasSample = voice.hasAudio();

    // The card look: translucent material in a rounded rectangle, a hairline inside its edge.
    QPainterPath shape;
    // The inset is half of the 0.5 pen width, so the hairline's outer edge meets the card's edge
    // and is not cut off.
    shape.addRoundedRect(QRectF(card).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    painter.fillPath(shape, QuenlaDesign::withOpacity(pal.color(QPalette::Base), 0.85));
    painter.setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, pal), 0.5));
    painter.drawPath(shape);

    CommunityVoiceArt::AvatarLook look;
    look.hasSample = hasSample;
    look.playing = facts.playing;
    look.previewLoading = facts.previewLoading;
    look.picture = avatar.picture;
    look.pictureLoading = avatar.loading;
    look.shimmerPhase = phase;
    if (facts.playing) {
        // The soft glow of a sounding voice.
        for (int r = 8; r > 0; r -= 2) {
            // The discs shrink from 8 to 2 pixels beyond the avatar and lie on top of each other,
            // so the glow grows denser inwards. The opacity of a layer goes from 0.4 * (1 - 8/9) /
            // 3, about 0.015, to about 0.10.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QuenlaDesign::withOpacity(QuenlaDesign::Colors::voicePrimary(),
                                                       0.4 * (1.0 - r / 9.0) / 3));
            painter.drawEllipse(QRectF(parts.avatar).adjusted(-r, -r, r, r));
        }
    }
    // Three whole turns for each run of phase, so the jump from 1 back to 0 does not show in the
    // spinner.
    CommunityVoiceArt::paintAvatar(painter, parts.avatar, look, pal, phase * 360 * 3);
    // Playing is not counted, because its glow does not depend on phase.
    const bool moving = look.pictureLoading || look.previewLoading || facts.downloading;

    auto text = [&](const QRect &box, const QString &line, const QFont &font, const QColor &color) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(line, Qt::ElideRight, box.width()));
    };
    text(parts.name, voice.name, nameFont(), QuenlaDesign::foreground(Foreground::primary, pal));
    CommunityVoiceArt::paintStar(painter, parts.star, facts.favorite, pal);
    text(parts.author, voice.author, authorFont(),
         QuenlaDesign::foreground(Foreground::secondary, pal));
    // Has to be the line height partsOf used for descriptionBox, or the lines would leave their
    // box.
    const int lineHeight = QFontMetrics(authorFont()).height();
    for (int i = 0; i < parts.description.size(); ++i)
        text(QRect(parts.descriptionBox.left(), parts.descriptionBox.top() + i * lineHeight,
                   parts.descriptionBox.width(), lineHeight),
             parts.description[i], authorFont(),
             QuenlaDesign::foreground(Foreground::tertiary, pal));
    if (!parts.failure.isEmpty()) {
        const int h = QFontMetrics(failureFont()).height();
        painter.drawPixmap(QPoint(parts.failureBox.left(), parts.failureBox.top() + 1),
                           QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle"), Qt::red,
                                               10, devicePixelRatio));
        for (int i = 0; i < parts.failure.size(); ++i)
            text(QRect(parts.failureBox.left() + 14, parts.failureBox.top() + i * h,
                       parts.failureBox.width() - 14, h),
                 parts.failure[i], failureFont(), Qt::red);
    }
    if (parts.chipsTop >= 0) {
        qreal x = parts.author.left();
        const QColor fill = QuenlaDesign::foreground(Foreground::quaternary, pal);
        const qreal limit = card.right() - kPadding;
        auto chip = [&](const QString &label, const QColor &color) {
            // A chip that would cross the limit is skipped without moving x, so a shorter one
            // after it may still fit.
            if (x + CommunityVoiceArt::chipWidth(label, chipFont()) > limit)
                return;
            x += CommunityVoiceArt::paintChip(painter, QPointF(x, parts.chipsTop), label,
                                              chipFont(), color, fill, 100) +
                 4;
        };
        // At most three tags are tried; the type is spelled out because std::min needs both
        // arguments to have the same one.
        for (int i = 0; i < std::min<qsizetype>(3, voice.tags.size()); ++i)
            chip(voice.tags[i], QuenlaDesign::foreground(Foreground::primary, pal));
        if (!hasSample)
            chip(QStringLiteral("No sample"), QuenlaDesign::foreground(Foreground::secondary, pal));
    }

    // The counts and the Use button.
    const QColor statsColor = QuenlaDesign::foreground(Foreground::secondary, pal);
    int x = parts.author.left();
    const QFont stats = statsFont();
    const QFontMetrics statsMetrics(stats);
    const int mid = parts.statsTop + parts.statsHeight / 2;
    for (const auto &[symbol, value] :
         {std::pair{QStringLiteral("headphones"), voice.formattedUsage()},
          std::pair{QStringLiteral("heart"), voice.formattedLikes()}}) {
        painter.drawPixmap(QPoint(x, mid - 5),
                           QuenlaIcons::pixmap(symbol, statsColor, 10, devicePixelRatio));
        // The icon is 10 pixels wide, with 3 more before its number.
        x += 13;
        text(QRect(x, mid - statsMetrics.height() / 2, statsMetrics.horizontalAdvance(value) + 1,
                   statsMetrics.height()),
             value, stats, statsColor);
        x += statsMetrics.horizontalAdvance(value) + 12;
    }
    const bool enabled = isEnabled(voice, Target::use, facts);
    // The grid paints its cards with one painter, so the opacity set below must not reach the next
    // card. Both ways out of the function restore it.
    painter.save();
    QPainterPath button;
    button.addRoundedRect(QRectF(parts.use), 6, 6);
    if (!hasSample) {
        // A voice without a sample can never be used: a plain grey face with readable text, not
        // the faded accent of a button that is only waiting.
        painter.fillPath(button, QuenlaDesign::foreground(Foreground::quaternary, pal));
        painter.setFont(useFont());
        painter.setPen(QuenlaDesign::foreground(Foreground::secondary, pal));
        painter.drawText(parts.use, Qt::AlignCenter | Qt::TextSingleLine,
                         QStringLiteral("No sample"));
        painter.restore();
        return moving;
    }
    if (!enabled)
        painter.setOpacity(0.45);
    painter.fillPath(button, QuenlaDesign::Colors::accentGradient(QRectF(parts.use)));
    if (facts.downloading) {
        // A box of 12 by 12 pixels around the button's centre, in place of the word "Use".
        const QRectF box(parts.use.center().x() - 6, parts.use.center().y() - 6, 12, 12);
        paintSpinnerSpokes(painter, box, Qt::white, phase * 360 * 3);
    } else {
        painter.setFont(useFont());
        painter.setPen(Qt::white);
        painter.drawText(parts.use, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Use"));
    }
    painter.restore();
    return moving;
}

} // namespace quenla::ExploreVoiceCard

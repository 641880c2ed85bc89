/*
 * Draws a card button whose look follows two flags, playing and hovering. A change of either flag
 * picks a target from look(), and moveTo() sends the card's Qt properties there, at once or by a
 * spring; their setters store the value and ask for a repaint, so paintEvent() draws whatever
 * stage the animation has reached. The glyph, the status row and the accessible description switch
 * with the playing flag itself, without a transition. contentHeight() and paintEvent() walk the
 * same vertical layout and have to be changed together.
 */
#include "ui/onboarding/VoiceCard.h"

#include "foundation/Text.h"
#include "onboarding/OnboardingAssets.h"
#include "ui/design/Color.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ReduceMotion.h"
#include "ui/onboarding/ClockedWidget.h"
#include "ui/onboarding/LiveWaveform.h"
#include "ui/onboarding/OBInk.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quenla {

namespace {

// The portrait area of 130 has to hold the ring of 126, which in turn surrounds the portrait of
// 112.
constexpr int kPadding = 18;
constexpr int kPortraitArea = 130;
constexpr int kPortrait = 112;
constexpr int kRing = 126;
constexpr int kStackSpacing = 12;
constexpr int kStatusHeight = 24;

QFont nameFont()
{
    return QuenlaDesign::systemFont(16, QFont::DemiBold);
}

QFont taglineFont()
{
    return QuenlaDesign::systemFont(12);
}

QFont pillFont()
{
    return QuenlaDesign::systemFont(11, QFont::Medium);
}

// A soft shadow of `shape`: rings of falling strength out to `radius`, a light stand-in for a
// blur.
void paintSoftShadow(QPainter &painter, const QPainterPath &shape, const QColor &color,
                     double opacity, double radius, const QPointF &offset)
{
    if (opacity <= 0 || !color.isValid() || color.alpha() == 0)
        return;
    painter.save();
    painter.translate(offset);
    painter.setBrush(Qt::NoBrush);
    constexpr int kSteps = 6;
    // Each stroke is centred on the outline and so reaches half its width outwards: at radius 22
    // the widest ends 11 outside the shape. The strokes overlap near the edge, which makes the
    // shadow strongest there.
    for (int step = kSteps; step >= 1; --step) {
        const double width = radius * step / kSteps;
        QColor ring = color;
        ring.setAlphaF(float(std::clamp(opacity / kSteps * 1.4, 0.0, 1.0)));
        painter.setPen(QPen(ring, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shape);
    }
    // Fills the shape too, so the shadow also shows through whatever translucent thing is drawn on
    // top.
    QColor core = color;
    core.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(core);
    painter.drawPath(shape);
    painter.restore();
}

} // namespace

VoiceCard::Look VoiceCard::look(bool playing, bool hovering)
{
    // Playing is tested first, so hovering over a playing card leaves its target as it is. At 1.04
    // the card of 176 gains about 3.5 on each side, well within kMargin.
    if (playing)
        return {1.04, 0.18, 22, {0, 8}};
    if (hovering)
        return {1.025, 0.18, 22, {0, 8}};
    return {1.0, 0.08, 10, {0, 8}};
}

// Copies the voice but keeps a reference to `motion`, which must outlive the card. The members
// start at the values of look(false, false), so no first moveTo() is needed.
VoiceCard::VoiceCard(const OnboardingVoice &voice, const ReduceMotion &motion, QWidget *parent)
    : QAbstractButton(parent)
    , m_voice(voice)
    , m_motion(motion)
    , m_portrait(
          OnboardingAssets::image(QStringLiteral("voice-") + voice.id, QStringLiteral("png")))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    // About 30 repaints a second, but the timer stays stopped until setPlaying(true).
    m_wave.setInterval(1000 / 30);
    connect(&m_wave, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    refreshAccessibility();
}

QString VoiceCard::monogram(const QString &name)
{
    return graphemePrefix(name, 1);
}

QColor VoiceCard::keyColor() const
{
    return m_voice.colors.empty() ? OBInk::accent() : m_voice.colors.front();
}

int VoiceCard::contentHeight() const
{
    // Adds the same steps that paintEvent() takes downwards, including the 3 between name and
    // tagline: 217 plus the heights of the two fonts.
    const int texts = QFontMetrics(nameFont()).height() + 3 + QFontMetrics(taglineFont()).height();
    return kPadding + kPortraitArea + kStackSpacing + texts + kStackSpacing + kStatusHeight +
           kPadding;
}

QSize VoiceCard::sizeHint() const
{
    return {kCardWidth + 2 * kMargin, contentHeight() + 2 * kMargin};
}

QRectF VoiceCard::cardRect() const
{
    // Laid out at rest; paintEvent() applies the growth as a painter transform, so nothing here
    // depends on m_scale.
    return {double(kMargin), double(kMargin), double(kCardWidth), double(contentHeight())};
}

VoiceCard::Look VoiceCard::currentLook() const
{
    return {m_scale, m_shadowOpacity, m_shadowRadius, {0, 8}};
}

void VoiceCard::setPlaying(bool playing)
{
    // VoicesStep::refresh() calls this on each card at every playback change, so without this
    // return the unchanged cards would start their springs anew.
    if (playing == m_playing)
        return;
    // Set first, because moveTo() and refreshAccessibility() read the new value.
    m_playing = playing;
    moveTo(look(m_playing, m_hovering), true);
    if (playing)
        m_wave.start();
    else
        m_wave.stop();
    refreshAccessibility();
}

void VoiceCard::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    // Passes false, so playShare, which belongs to playing alone, is left where it is or is
    // heading.
    moveTo(look(m_playing, m_hovering), false);
}

void VoiceCard::moveTo(const Look &target, bool playingChanged)
{
    const AnimationSpec spring =
        playingChanged ? AnimationSpec::spring(0.35, 0.7) : AnimationSpec::spring(0.3, 0.75);
    // The names must match the Q_PROPERTY declarations: setProperty() with an unknown name merely
    // adds a dynamic property, and the card would not change. Reduced motion is asked for on each
    // call, so a switch counts from the next move on.
    const auto go = [&](const char *property, double value) {
        if (m_motion.isOn())
            setProperty(property, value);
        else
            DesignAnimation::animate(this, property, value, spring);
    };
    go("cardScale", target.scale);
    go("shadowOpacity", target.shadowOpacity);
    go("shadowRadius", target.shadowRadius);
    if (playingChanged)
        go("playShare", m_playing ? 1.0 : 0.0);
}

void VoiceCard::setCardScale(double scale)
{
    m_scale = scale;
    update();
}

void VoiceCard::setShadowOpacity(double opacity)
{
    m_shadowOpacity = opacity;
    update();
}

void VoiceCard::setShadowRadius(double radius)
{
    m_shadowRadius = radius;
    update();
}

void VoiceCard::setPlayShare(double share)
{
    m_playShare = share;
    update();
}

void VoiceCard::refreshAccessibility()
{
    setAccessibleName(m_voice.name + QStringLiteral(", ") + m_voice.tagline);
    // Names what a click would do, so it has to be refreshed whenever m_playing changes.
    setAccessibleDescription(m_playing ? QStringLiteral("Stop sample")
                                       : QStringLiteral("Play sample"));
}

void VoiceCard::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void VoiceCard::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

bool VoiceCard::hitButton(const QPoint &pos) const
{
    // Keeps clicks off the margins, though hovering counts over the whole widget. The area stays
    // at its rest size while the card is drawn larger.
    return cardRect().contains(pos);
}

void VoiceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();
    // A spring can run past its target, and the opacities below need a share within 0 to 1.
    const double share = std::clamp(m_playShare, 0.0, 1.0);

    // Scales about the card's centre, so that it grows evenly to all sides instead of away from
    // the widget's corner.
    painter.translate(card.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-card.center());

    QPainterPath shape;
    shape.addRoundedRect(card, kCorner, kCorner);
    paintSoftShadow(painter, shape, Color::hex(u"0C2A4A"), m_shadowOpacity * 0.35, m_shadowRadius,
                    {0, 8});
    // The translucent material, then the inner border.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawPath(shape);
    const double borderWidth = 1.0 + share;
    painter.setPen(QPen(QuenlaDesign::withOpacity(Qt::white, 0.5 + 0.45 * share), borderWidth));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width inwards keeps the border's outer edge on the card's edge as it
    // thickens: at share 1 the width is 2, the inset 1 and the corner radius 25.
    const double inset = borderWidth / 2;
    painter.drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), kCorner - inset,
                            kCorner - inset);
    if (hasFocus()) {
        painter.setPen(QPen(OBInk::accent(), 2));
        // Moved out by 3 with a radius larger by 3, so the ring runs parallel to the card's
        // corners.
        painter.drawRoundedRect(card.adjusted(-3, -3, 3, 3), kCorner + 3, kCorner + 3);
    }

    // Portrait area.
    const QPointF centre(card.center().x(), card.top() + kPadding + kPortraitArea / 2.0);
    const QRectF portrait(centre - QPointF(kPortrait / 2.0, kPortrait / 2.0),
                          QSizeF(kPortrait, kPortrait));
    QPainterPath circle;
    circle.addEllipse(portrait);
    if (!m_voice.colors.empty())
        paintSoftShadow(painter, circle, m_voice.colors.front(), (0.25 + 0.30 * share) * 0.5,
                        10 + 12 * share, {0, 6});
    // The matching restore() drops the clip; otherwise the play ring and part of the badge, which
    // lie outside the circle, would be cut off.
    painter.save();
    painter.setClipPath(circle);
    if (m_portrait) {
        // Fills the circle without distortion and lets the clip cut the excess: an image of 400 by
        // 600 becomes 112 by 168 and loses 28 at top and bottom.
        const QSizeF filled =
            QSizeF(m_portrait->size()).scaled(portrait.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(centre - QPointF(filled.width(), filled.height()) / 2, filled),
                          *m_portrait);
    } else {
        if (m_voice.colors.empty()) {
            painter.fillRect(portrait, OBInk::accent());
        } else {
            QLinearGradient gradient(portrait.topLeft(), portrait.bottomRight());
            const auto &colors = m_voice.colors;
            // Spreads the colours evenly, three of them at 0, 0.5 and 1. A single colour is
            // handled apart, as the division would be 0 by 0.
            for (size_t i = 0; i < colors.size(); ++i)
                gradient.setColorAt(
                    colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
            painter.fillRect(portrait, gradient);
        }
        const QString letter = monogram(m_voice.name);
        if (!letter.isEmpty()) {
            painter.setFont(QuenlaDesign::systemFont(46, QFont::Bold));
            painter.setPen(QuenlaDesign::withOpacity(Qt::white, 0.92));
            painter.drawText(portrait, Qt::AlignCenter, letter);
        }
    }
    painter.restore();
    painter.setPen(QPen(QuenlaDesign::withOpacity(Qt::white, 0.9), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(portrait.adjusted(1.5, 1.5, -1.5, -1.5));

    if (share > 0) {
        painter.setOpacity(0.7 * share);
        painter.setPen(QPen(keyColor(), 3));
        // With a pen of 3, a radius of 61.5 puts the outer edge at 63, half of kRing, and leaves a
        // gap of 4 around the portrait.
        const double r = kRing / 2.0 - 1.5;
        painter.drawEllipse(centre, r, r);
        // The painter's opacity would otherwise dim the badge and the texts too.
        painter.setOpacity(1);
    }

    const QPointF badgeCentre = centre + QPointF(40, 40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OBInk::accent());
    painter.drawEllipse(badgeCentre, 15, 15);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(badgeCentre, 14, 14);
    const QPixmap glyph =
        QuenlaIcons::pixmap(m_playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                            Qt::white, 11, devicePixelRatioF());
    // Maps the whole pixmap onto an 11-unit square, whatever number of pixels it has for this
    // screen.
    painter.drawPixmap(QRectF(badgeCentre - QPointF(5.5, 5.5), QSizeF(11, 11)), glyph,
                       QRectF(glyph.rect()));

    // Texts, one line each.
    double y = card.top() + kPadding + kPortraitArea + kStackSpacing;
    const double textWidth = card.width() - 16;
    // Draws at the shared `y` and moves it down by the line's height, so the order of the calls is
    // the layout. Text too wide for the card ends in an ellipsis.
    const auto line = [&](const QString &text, const QFont &font, const QColor &color) {
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(card.left() + 8, y, textWidth, metrics.height()), Qt::AlignCenter,
                         metrics.elidedText(text, Qt::ElideRight, int(textWidth)));
        y += metrics.height();
    };
    line(m_voice.name, nameFont(), OBInk::primary());
    y += 3;
    line(m_voice.tagline, taglineFont(), OBInk::secondary());
    y += kStackSpacing;

    const QRectF status(card.left(), y, card.width(), kStatusHeight);
    if (m_playing) {
        painter.save();
        // The waveform is painted around the origin, so the origin moves to the middle of the
        // status row before the scaling.
        painter.translate(status.center());
        painter.scale(0.62, 0.62);
        LiveWaveform::paint(painter, QPointF(), 11, 1.0, ClockedWidget::referenceSeconds(),
                            keyColor());
        painter.restore();
    } else {
        const QFontMetrics metrics(pillFont());
        // At most 142 wide for the text; the 18 added for the pill make it 160, which leaves 8 on
        // each side of the card.
        const QString language =
            metrics.elidedText(m_voice.language, Qt::ElideRight, int(card.width() - 34));
        const double pillWidth = metrics.horizontalAdvance(language) + 18;
        const double pillHeight = metrics.height() + 6;
        const QRectF pill(status.center() - QPointF(pillWidth / 2, pillHeight / 2),
                          QSizeF(pillWidth, pillHeight));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuenlaDesign::withOpacity(Qt::white, 0.55));
        painter.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
        painter.setFont(pillFont());
        painter.setPen(OBInk::secondary());
        painter.drawText(pill, Qt::AlignCenter, language);
    }
}

} // namespace quenla

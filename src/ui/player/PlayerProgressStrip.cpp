/*
 * Draws the played part of a track as a line and turns mouse, arrow key and screen reader input
 * into seeks. It stores no position: painting, stepping and the accessible value read the player
 * each time, and without a player they show zero or do nothing. followProgress() compares the
 * played width with the one last painted, and hovering runs an animation whose current value is
 * the line's thickness.
 */
#include "ui/player/PlayerProgressStrip.h"

#include "audio/AudioPlayerManager.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/SliderAccessible.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

QColor foregroundOf(const QWidget *widget, Foreground level, double opacity)
{
    return QuenlaDesign::withOpacity(QuenlaDesign::foreground(level, widget->palette()), opacity);
}

// The thickening of the progress line follows the design's spring (response 0.2, damping 0.82).
qreal hoverSpringCurve(qreal progress)
{
    // The animation's 0 to 1 progress is stretched back to the spring's own time. The constructor
    // takes the duration from a spring with the same 0.2 and 0.82, so the two places have to
    // change together.
    static const AnimationSpec spring = AnimationSpec::spring(0.2, 0.82);
    return spring.valueAt(progress * spring.settleDuration());
}

// A slider to a screen reader: its value is the time shown beside the controls, and stepping
// it moves five seconds, as the arrow keys do.
class ProgressStripAccessible : public SliderAccessible {
public:
    explicit ProgressStripAccessible(PlayerProgressStrip *strip)
        : SliderAccessible(strip)
    {
    }
    PlayerProgressStrip *strip() const { return static_cast<PlayerProgressStrip *>(widget()); }

    QVariant currentValue() const override
    {
        return strip()->player() ? strip()->player()->currentTime() : 0.0;
    }
    void setCurrentValue(const QVariant &value) override
    {
        if (strip()->player())
            strip()->player()->seek(value.toDouble());
    }
    QVariant maximumValue() const override
    {
        // A negative or NaN duration reads as 0, which keeps the maximum from falling below the
        // minimum.
        return strip()->player() ? std::max(0.0, strip()->player()->duration()) : 0.0;
    }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return PlayerProgressStrip::kStepSeconds; }

protected:
    QString valueText() const override { return strip()->valueText(); }
    void step(int direction) override { strip()->step(direction); }
};

QAccessibleInterface *progressStripInterface(const QString &, QObject *object)
{
    // Returning null for other objects lets Qt go on to its other factories.
    if (auto *strip = qobject_cast<PlayerProgressStrip *>(object))
        return new ProgressStripAccessible(strip);
    return nullptr;
}

} // namespace

PlayerProgressStrip::PlayerProgressStrip(AudioPlayerManager *player, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
{
    // The static initialiser installs the factory once, however many strips are made.
    static const bool accessible = [] {
        QAccessible::installFactory(progressStripInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("PlayerProgressStrip"));
    setFixedHeight(12);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Playback progress"));
    // Equal start and end values give lineThickness() its resting 3.0 before the first hover.
    m_thickness.setStartValue(3.0);
    m_thickness.setEndValue(3.0);
    QEasingCurve curve;
    curve.setCustomType(&hoverSpringCurve);
    m_thickness.setEasingCurve(curve);
    m_thickness.setDuration(
        int(std::lround(AnimationSpec::spring(0.2, 0.82).settleDuration() * 1000)));
    connect(&m_thickness, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void PlayerProgressStrip::followProgress()
{
    // On a strip 600 points wide at ratio 2, a ten minute track moves the edge by 1200 device
    // pixels in 600 seconds, so about two repaints a second are enough.
    const int played = playedPixels();
    if (played == m_paintedPixels)
        return;
    m_paintedPixels = played;
    update();
}

double PlayerProgressStrip::fraction(double x, double width)
{
    // A drag keeps sending moves after the pointer has left the strip, so x may be negative or
    // beyond the width; both clamp to the ends. The lower bound of 1 avoids dividing by a zero
    // width.
    return std::clamp(x / std::max(width, 1.0), 0.0, 1.0);
}

void PlayerProgressStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal thickness = lineThickness();
    const qreal width = this->width();
    const QRectF track(0, (height() - thickness) / 2.0, width, thickness);
    painter.setPen(Qt::NoPen);
    painter.setBrush(foregroundOf(this, Foreground::primary, 0.12));
    painter.drawRoundedRect(track, thickness / 2, thickness / 2);
    const double progress = m_player ? m_player->progress() : 0.0;
    const qreal played = std::clamp(width * progress, 0.0, width);
    // Recorded on every paint, also one caused by hovering or resizing, so followProgress()
    // compares with what is on screen.
    m_paintedPixels = playedPixels();
    if (played > 0) {
        painter.setBrush(QuenlaDesign::Colors::voicePrimary());
        painter.drawRoundedRect(QRectF(track.left(), track.top(), played, thickness), thickness / 2,
                                thickness / 2);
    }
}

void PlayerProgressStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        seekTo(event->position().x());
}

void PlayerProgressStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

void PlayerProgressStrip::keyPressEvent(QKeyEvent *event)
{
    // The base class ignores the event, so a parent widget can still use the key.
    if (!m_player)
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        step(+1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        step(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

int PlayerProgressStrip::playedPixels() const
{
    const double progress = m_player ? std::clamp(m_player->progress(), 0.0, 1.0) : 0.0;
    return int(std::lround(width() * progress * devicePixelRatioF()));
}

void PlayerProgressStrip::step(int direction)
{
    if (m_player)
        m_player->seek(m_player->currentTime() + direction * kStepSeconds);
}

void PlayerProgressStrip::setValueText(const QString &text)
{
    if (text == m_valueText)
        return;
    // Stored before the event goes out, because a screen reader may answer it by asking for the
    // text at once.
    m_valueText = text;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_player ? m_player->currentTime() : 0.0);
        QAccessible::updateAccessibility(&event);
    }
}

void PlayerProgressStrip::seekTo(double x)
{
    // A press at x = 150 on a strip 600 wide seeks to 50 s in a 200 s track.
    if (m_player)
        m_player->seek(fraction(x, width()) * m_player->duration());
}

void PlayerProgressStrip::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_thickness.stop();
    // Starts from the thickness reached so far: if the pointer leaves at 4.2, the line shrinks
    // from 4.2 to 3 without a jump.
    m_thickness.setStartValue(lineThickness());
    m_thickness.setEndValue(hovered ? 5.0 : 3.0);
    m_thickness.start();
}

} // namespace quenla

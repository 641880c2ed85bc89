/*
 * Paints a rounded tile with a waveform symbol whose opacity pulses while a timer runs. The
 * timer's running state is also the on/off flag: setAnimating() switches it, and paintEvent()
 * reads it together with the phase.
 */
#include "ui/player/PlayerBadge.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QPainter>

#include <cmath>

namespace quenla {

PlayerBadge::PlayerBadge(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(38, 38);
    m_pulse.setInterval(120);
    connect(&m_pulse, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 8;
        update();
    });
}

void PlayerBadge::setAnimating(bool animating)
{
    // A repeated call with the same state ends here, so it does not restart the pulse.
    if (animating == m_pulse.isActive())
        return;
    m_phase = 0;
    if (animating)
        m_pulse.start();
    else
        m_pulse.stop();
    update();
}

void PlayerBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QuenlaDesign::withOpacity(QuenlaDesign::Colors::voicePrimary(), 0.15));
    painter.drawRoundedRect(rect(), 7, 7);
    // Phase 0 gives 0.45, phase 4 the full 1.0, and phase 7 about 0.66.
    const double strength =
        m_pulse.isActive() ? 0.45 + 0.55 * std::abs(std::sin(m_phase * M_PI / 8.0)) : 1.0;
    painter.setOpacity(strength);
    const QIcon symbol =
        QuenlaIcons::icon(QStringLiteral("waveform"), QuenlaDesign::Colors::voicePrimary());
    symbol.paint(&painter, QRect((width() - 17) / 2, (height() - 17) / 2, 17, 17));
}

} // namespace quenla

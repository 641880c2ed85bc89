/*
 * Sweeps a gradient band over whatever the widget draws. A looping animation writes m_phase and
 * asks for a repaint, and draw() turns that phase into a band position and blends the band onto a
 * copy of the widget's pixels. Both setters go through updateAnimation(), so the animation runs
 * only while the overlay is to be seen.
 */
#include "ui/design/ShimmerEffect.h"

#include "ui/design/QuenlaDesign.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QVariantAnimation>

namespace quenla {

ShimmerEffect::ShimmerEffect(QObject *parent)
    : QGraphicsEffect(parent)
{
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1500);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_phase = value.toReal();
        update();
    });
}

void ShimmerEffect::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    updateAnimation();
}

void ShimmerEffect::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    updateAnimation();
}

void ShimmerEffect::updateAnimation()
{
    if (showsOverlay()) {
        if (m_animation->state() != QAbstractAnimation::Running)
            m_animation->start();
    } else {
        m_animation->stop();
        // Stopping leaves the last value in the phase, so it is reset by hand.
        m_phase = 0;
    }
    update();
}

void ShimmerEffect::draw(QPainter *painter)
{
    if (!showsOverlay()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    const qreal ratio = source.devicePixelRatio();
    // The pixmap's size is in device pixels: 400 pixels at a ratio of 2 are 200 logical units, the
    // unit the gradient is worked out in.
    const QSizeF size = QSizeF(source.size()) / ratio;

    // The band, cut to the shape of what the widget drew, then laid over it.
    QImage band(source.size(), QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(ratio);
    band.fill(Qt::transparent);
    {
        QPainter bandPainter(&band);
        const qreal width = size.width();
        // For a width of 200 the band is 100 wide and its left edge runs from -50 at phase 0,
        // through 100 at phase 0.5, to 250 at phase 1.
        const qreal left = bandOffset(m_phase, width);
        QLinearGradient gradient(left, 0, left + width * 0.5, 0);
        const QColor primary = QGuiApplication::palette().color(QPalette::WindowText);
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.5, QuenlaDesign::withOpacity(primary, 0.1));
        gradient.setColorAt(1, Qt::transparent);
        bandPainter.fillRect(QRectF(left, 0, width * 0.5, size.height()), gradient);
        // DestinationIn scales the band by the source's alpha, so it vanishes wherever the widget
        // left its pixels clear.
        bandPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        bandPainter.drawPixmap(0, 0, source);
    }

    QPixmap composed = source;
    {
        QPainter composer(&composed);
        composer.setCompositionMode(QPainter::CompositionMode_Overlay);
        composer.drawImage(0, 0, band);
    }
    painter->drawPixmap(offset, composed);
}

} // namespace quenla

/*
 * Turns animation specs into progress values over time and supplies the shared colours, fonts,
 * dots and animation presets drawn with them. A preset holds only parameters; its user passes
 * elapsed seconds to valueAt, which takes the end of the pass from settleDuration, so both must
 * read the spring's parameters alike. Colours and presets are function-local statics, built on
 * first call, which spares other static initialisers any dependence on file order. Foreground
 * colours are computed afresh from the palette given.
 */
#include "ui/design/QuenlaDesign.h"

#include "ui/design/Color.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenla {

// The timed fields keep their defaults: a spring's `duration` stays 0.35 and is never read,
// because settleDuration derives the length from the other two values.
AnimationSpec AnimationSpec::spring(double response, double dampingFraction)
{
    AnimationSpec spec;
    spec.kind = Kind::spring;
    spec.response = response;
    spec.dampingFraction = dampingFraction;
    return spec;
}

// Passing Kind::spring here would give the default spring (response 0.5, damping 1) and leave
// `duration` unread.
AnimationSpec AnimationSpec::timed(Kind curve, double duration)
{
    AnimationSpec spec;
    spec.kind = curve;
    spec.duration = duration;
    return spec;
}

double AnimationSpec::settleDuration() const
{
    if (kind != Kind::spring)
        return duration;
    // The floor on `response` keeps the division finite when it is zero or negative.
    const double omega = 2 * std::numbers::pi / std::max(response, 0.001);
    // A ratio above 1 is treated as critically damped, and the lower bound keeps the spring
    // decaying so that it has an end.
    const double zeta = std::clamp(dampingFraction, 0.01, 1.0);
    // The envelope e^(-zeta*omega*t) falls below 0.1 % after ln(1000) / (zeta*omega); a critically
    // damped spring carries an extra (1 + omega*t) factor and needs about a third longer.
    const double envelope = std::log(1000.0) / (zeta * omega);
    // With response 0.4 and damping 0.8, omega is about 15.7 and the result about 0.55 s.
    return zeta >= 1.0 ? envelope * 1.35 : envelope;
}

// An underdamped spring passes 1 on its way: at damping 0.7 it peaks near 1.046, so callers must
// accept values beyond the target.
double AnimationSpec::valueAt(double seconds) const
{
    const double total = settleDuration();
    if (seconds <= 0)
        return 0;
    // Together with the test above, this leaves only a positive `total` for the divisions below,
    // even when the duration is zero. It also lands a spring exactly on 1, dropping the last 0.1
    // %.
    if (seconds >= total)
        return 1;
    switch (kind) {
    case Kind::spring: {
        const double omega = 2 * std::numbers::pi / std::max(response, 0.001);
        const double zeta = std::clamp(dampingFraction, 0.01, 1.0);
        // At a ratio of 1 `damped` would be zero and the general formula would divide by it, so
        // the critical case has its own.
        if (zeta >= 1.0)
            return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * seconds) *
                       (std::cos(damped * seconds) +
                        zeta * omega / damped * std::sin(damped * seconds));
    }
    case Kind::easeInOut: {
        const double t = seconds / total;
        // Two parabolas meet at one half: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
        return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
    }
    case Kind::easeIn: {
        const double t = seconds / total;
        return t * t;
    }
    case Kind::linear:
        return seconds / total;
    }
    return 1;
}

namespace QuenlaDesign {
namespace Colors {

const QColor &success()
{
    static const QColor color = Color::hex(u"10B981");
    return color;
}

const QColor &warning()
{
    static const QColor color = Color::hex(u"F59E0B");
    return color;
}

const QColor &error()
{
    static const QColor color = Color::hex(u"EF4444");
    return color;
}

const QColor &voicePrimary()
{
    static const QColor color = Color::hex(u"8B5CF6");
    return color;
}

const QColor &voiceSecondary()
{
    static const QColor color = Color::hex(u"06B6D4");
    return color;
}

const QColor &accentGradientStart()
{
    static const QColor color = Color::hex(u"FF6B6B");
    return color;
}

const QColor &accentGradientEnd()
{
    static const QColor color = Color::hex(u"4ECDC4");
    return color;
}

QLinearGradient accentGradient(const QRectF &rect)
{
    // The corners are in the painter's coordinates, so `rect` has to be the area being filled.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, accentGradientStart());
    gradient.setColorAt(1, accentGradientEnd());
    return gradient;
}

} // namespace Colors

QFont systemFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Pixel sizes are whole numbers here: 12.5 becomes 13.
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QPixmap dotPixmap(const QColor &color, int diameter, qreal devicePixelRatio)
{
    // The bitmap is allocated in device pixels, 12 by 12 for a diameter of 8 at ratio 1.5; once
    // the ratio is set, painting uses the undivided diameter.
    QPixmap dot(QSize(diameter, diameter) * devicePixelRatio);
    dot.setDevicePixelRatio(devicePixelRatio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    return dot;
}

QColor foreground(Foreground level, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    switch (level) {
    case Foreground::primary:
        return withOpacity(text, 0.85);
    case Foreground::secondary:
        return withOpacity(text, 0.5);
    case Foreground::tertiary:
        return withOpacity(text, 0.26);
    case Foreground::quaternary:
        return withOpacity(text, 0.1);
    }
    return text;
}

namespace Animations {

const AnimationSpec &buttonPress()
{
    static const AnimationSpec spec = AnimationSpec::spring(0.15, 0.7);
    return spec;
}

const AnimationSpec &panelSlide()
{
    static const AnimationSpec spec = AnimationSpec::spring(0.4, 0.8);
    return spec;
}

const AnimationSpec &quick()
{
    static const AnimationSpec spec = AnimationSpec::spring(0.2, 0.8);
    return spec;
}

const AnimationSpec &breathing()
{
    // One pass lasts 2 s. valueAt ignores both flags, so whoever plays this has to restart and
    // reverse it.
    static const AnimationSpec spec = [] {
        AnimationSpec s = AnimationSpec::timed(AnimationSpec::Kind::easeInOut, 2.0);
        s.repeatsForever = true;
        s.autoreverses = true;
        return s;
    }();
    return spec;
}

const AnimationSpec &toastIn()
{
    static const AnimationSpec spec = AnimationSpec::spring(0.5, 0.7);
    return spec;
}

const AnimationSpec &toastOut()
{
    static const AnimationSpec spec = AnimationSpec::timed(AnimationSpec::Kind::easeIn, 0.25);
    return spec;
}

} // namespace Animations
} // namespace QuenlaDesign
} // namespace quenla

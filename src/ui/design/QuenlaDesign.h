#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QPixmap>
#include <QRectF>

namespace quenla {

// How a design animation moves: a damped spring, or a timed curve that may repeat and reverse.
struct AnimationSpec {
    enum class Kind { spring, easeInOut, easeIn, linear };
    Kind kind = Kind::spring;
    // Spring: the period of the undamped oscillation and the damping ratio (1 settles without
    // overshoot, below 1 overshoots a little).
    double response = 0.5;
    double dampingFraction = 1.0;
    double blendDuration = 0;
    // Timed curves: one pass, in seconds.
    double duration = 0.35;
    bool repeatsForever = false;
    bool autoreverses = false;

    bool operator==(const AnimationSpec &) const = default;

    static AnimationSpec spring(double response, double dampingFraction);
    static AnimationSpec timed(Kind curve, double duration);
    // The time in seconds after which a spring is treated as settled (within 0.1 % of its
    // target), or one pass of a timed curve.
    double settleDuration() const;
    // Progress of the animated value, 0 at the start and 1 at rest, after `seconds` of one pass.
    double valueAt(double seconds) const;
};

namespace QuenlaDesign {

// The shared colours; every one is made once, from its hexadecimal literal, in sRGB.
namespace Colors {
const QColor &success();
const QColor &warning();
const QColor &error();
const QColor &voicePrimary();
const QColor &voiceSecondary();
// Coral to teal, from the top-leading corner to the bottom-trailing corner of `rect`.
QLinearGradient accentGradient(const QRectF &rect);
const QColor &accentGradientStart();
const QColor &accentGradientEnd();
} // namespace Colors

// The levels of foreground emphasis: the palette's text colour at decreasing strength, so that
// text, icons and fills stay legible on light and dark palettes alike.
enum class Foreground { primary, secondary, tertiary, quaternary };
QColor foreground(Foreground level, const QPalette &palette);
// The application font at `pixelSize` device-independent pixels (the sizes the design gives in
// points) and `weight`.
QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// `color` at `opacity` (0...1) times its own alpha.
QColor withOpacity(QColor color, double opacity);
// A filled circle of `diameter` device-independent pixels in `color`, for a screen of
// `devicePixelRatio`: the colour dot beside a speaker's name.
QPixmap dotPixmap(const QColor &color, int diameter, qreal devicePixelRatio);

namespace Animations {
const AnimationSpec &buttonPress();
const AnimationSpec &panelSlide();
const AnimationSpec &quick();
const AnimationSpec &breathing();
const AnimationSpec &toastIn();
const AnimationSpec &toastOut();
} // namespace Animations

} // namespace QuenlaDesign
} // namespace quenla

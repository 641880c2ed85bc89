/*
 * Paints an icon that sways with the clock, doing the costly work ahead of the frames. The
 * constructor loads the picture, and buildPictures() turns it into a square and a blurred shadow
 * at device resolution. paintEvent() takes the pose for the current time, looks up or makes the
 * image for the nearest tilt step, and copies it to the screen shifted by the bob. Turning the
 * animation off gives the zero pose and ends the timed redraws.
 */
#include "ui/onboarding/FloatingIcon.h"

#include "onboarding/OnboardingAssets.h"
#include "ui/design/Color.h"
#include "ui/design/ReduceMotion.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/onboarding/OBInk.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace quenla {

namespace {

// The room around the square: the bob, the rotated corners and the shadow's offset and blur.
int marginFor(double size)
{
    // A size of 96 gives 28.8, rounded up to 29, so sizeHint() asks for 96 + 58 = 154 a side.
    return int(std::ceil(size * 0.3));
}

// A soft copy of `source`'s shape in `color`: shrunk and enlarged again, which blurs by about
// `radius` points at a fraction of a true blur's cost; made once per picture.
QImage softShadow(const QImage &source, const QColor &color, double radius, int margin)
{
    QImage padded(source.size() + QSize(2 * margin, 2 * margin),
                  QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    {
        // The painter's scope ends before the image is scaled, so that painting on it has
        // finished.
        QPainter painter(&padded);
        painter.drawImage(margin, margin, source);
        // SourceIn replaces the picture's colours with the shadow colour but keeps its shape, as
        // the result's alpha is the picture's times the colour's.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(padded.rect(), color);
    }
    // A radius of 8 shrinks the image to a quarter and back; a radius of 2 or less leaves the
    // factor at 1 and blurs nothing.
    const double factor = std::max(1.0, radius / 2.0);
    const QSize small(std::max(1, int(padded.width() / factor)),
                      std::max(1, int(padded.height() / factor)));
    return padded.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(padded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

FloatingIcon::FloatingIcon(ReduceMotion &motion, const QString &name, double size, double phase,
                           QWidget *parent)
    : ClockedWidget(30, parent)
    , m_size(size)
    , m_phase(phase)
{
    m_animated = !motion.isOn();
    // The connection has this widget as context, so it ends when the widget is destroyed.
    connect(&motion, &ReduceMotion::changed, this, [this](bool reduce) { setAnimated(!reduce); });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const std::optional<QImage> image =
        OnboardingAssets::image(QStringLiteral("icon-") + name, QStringLiteral("png"));
    m_hasImage = image.has_value();
    // The application's ratio is the highest among the screens. It is read once, and the pictures
    // and the turned copies are all made at it.
    m_ratio = std::max(1.0, qApp->devicePixelRatio());
    if (image)
        m_picture = *image;
    buildPictures();
    setFixedSize(sizeHint());
}

// Reads the loaded image from m_picture and then overwrites it with the fitted square, so a second
// call would start from the result of the first.
void FloatingIcon::buildPictures()
{
    const int side = std::max(1, int(std::lround(m_size)));
    // At the screens' pixel ratio: every frame draws both pictures turned, which costs by the
    // pixel.
    const qreal ratio = m_ratio;
    QImage square(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_hasImage) {
            // Fits the whole image and centres it: 400 by 200 in a square of 192 pixels becomes
            // 192 by 96, placed 48 down.
            const QSizeF fitted =
                QSizeF(m_picture.size()).scaled(square.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(QPointF((square.width() - fitted.width()) / 2,
                                             (square.height() - fitted.height()) / 2),
                                     fitted),
                              m_picture);
        } else {
            painter.drawPixmap(
                0, 0,
                QuenlaIcons::pixmap(QStringLiteral("waveform"), OBInk::accent(), side, ratio));
        }
    }
    // Set only after the painting above, which measures in device pixels; from here on the image
    // counts in points.
    square.setDevicePixelRatio(ratio);
    m_picture = square;
    // In device pixels. paintEvent() works out the same margin to place the shadow, so the two
    // formulas must stay alike.
    const int blurMargin = int(std::ceil(m_size * 0.16 * ratio));
    m_shadow = softShadow(square, QuenlaDesign::withOpacity(Color::hex(u"0C2A4A"), 0.22),
                          m_size * 0.16 * ratio, blurMargin);
    m_shadow.setDevicePixelRatio(ratio);
    // Turned copies hold the old pictures and must be made anew.
    m_turned.clear();
}

void FloatingIcon::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    // No timed redraw follows once the animation is off, so this one brings the icon back to rest.
    update();
    refreshTicking();
}

QSize FloatingIcon::sizeHint() const
{
    const int side = int(std::ceil(m_size)) + 2 * marginFor(m_size);
    return {side, side};
}

QRectF FloatingIcon::restingRect() const
{
    const double margin = marginFor(m_size);
    return {margin, margin, m_size, m_size};
}

FloatingIcon::Pose FloatingIcon::pose(double size, double u)
{
    // At size 96 the bob reaches 4.8 points either way. The different rates of the two sines keep
    // bob and tilt from moving in step.
    return {.bob = size * 0.05 * std::sin(1.3 * u), .tiltDegrees = 2.2 * std::sin(0.9 * u)};
}

FloatingIcon::Pose FloatingIcon::currentPose() const
{
    return m_animated ? pose(m_size, now() + m_phase) : Pose{};
}

void FloatingIcon::paintEvent(QPaintEvent *)
{
    const Pose current = currentPose();
    // The tilt stays within 2.2 degrees, or 8.8 steps, so the steps run from -9 to 9 and at most
    // 19 images are kept.
    const int step = int(std::lround(current.tiltDegrees / kTiltStep));
    // A step not met before gets a null image here, which the branch below fills.
    QImage &turned = m_turned[step];
    if (turned.isNull()) {
        turned = QImage(size() * m_ratio, QImage::Format_ARGB32_Premultiplied);
        turned.fill(Qt::transparent);
        turned.setDevicePixelRatio(m_ratio);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(restingRect().center());
        painter.rotate(step * kTiltStep);
        const double half = m_size / 2;
        // At size 96 and ratio 2 the margin is 31 pixels, or 15.5 points; the shadow starts that
        // far outside the square and then drops by a tenth of the size.
        const double blurMargin = std::ceil(m_size * 0.16 * m_ratio) / m_ratio;
        painter.drawImage(QPointF(-half - blurMargin, -half - blurMargin + m_size * 0.1), m_shadow);
        painter.drawImage(QPointF(-half, -half), m_picture);
    }
    QPainter painter(this);
    // Whole device pixels, so that the copy stays a copy.
    painter.drawImage(QPointF(0, std::round(current.bob * m_ratio) / m_ratio), turned);
}

} // namespace quenla

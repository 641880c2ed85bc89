/*
 * Draws a blurred rounded rectangle behind a bar widget. follow() copies the bar's geometry,
 * visibility and stacking, and has to be called again after any of them changes, since nothing
 * here listens to the bar. Painting draws a cached image, which is rebuilt when the size in device
 * pixels changes.
 */
#include "ui/player/PlayerBarShadow.h"

#include "ui/player/GlobalPlayerBar.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quenla {

PlayerBarShadow::PlayerBarShadow(QWidget *bar)
    : QWidget(bar->parentWidget())
    , m_bar(bar)
{
    setObjectName(QStringLiteral("GlobalPlayerBarShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void PlayerBarShadow::follow()
{
    // Geometry is in the parent's coordinates and stackUnder() works among siblings, so a bar
    // moved to another parent is not followed.
    if (parentWidget() != m_bar->parentWidget())
        return;
    // A bar at (100, 500) of 600 × 71 gives a shadow at (80, 486) of 640 × 111.
    setGeometry(m_bar->geometry().adjusted(-kBlur, -kBlur + kOffsetY, kBlur, kBlur + kOffsetY));
    setVisible(!m_bar->isHidden());
    stackUnder(m_bar);
}

void PlayerBarShadow::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_image.size() != pixels)
        m_image = blurredShape(pixels, ratio);
    QPainter painter(this);
    painter.drawImage(rect(), m_image);
}

QImage PlayerBarShadow::blurredShape(const QSize &pixels, qreal ratio)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int margin = int(std::lround(kBlur * ratio));
    {
        // The inner scope ends the painter before the blur writes the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.18 * 255)));
        const qreal radius = GlobalPlayerBar::kBarRadius * ratio;
        painter.drawRoundedRect(
            QRectF(margin, margin, pixels.width() - 2 * margin, pixels.height() - 2 * margin),
            radius, radius);
    }
    // Three box passes each way come close to a Gaussian of the effect's radius.
    const int box = std::max(1, int(std::lround(kBlur * ratio / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, box, true);
        boxBlur(image, box, false);
    }
    return image;
}

void PlayerBarShadow::boxBlur(QImage &image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // The pass writes into the image in place, so it reads from this copy; the window still needs
    // values that are already overwritten.
    std::vector<std::array<int, 4>> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(line))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[line];
        };
        for (int i = 0; i < length; ++i) {
            const QRgb value = pixel(i);
            source[size_t(i)] = {qAlpha(value), qRed(value), qGreen(value), qBlue(value)};
        }
        std::array<int, 4> sum{};
        const int span = 2 * radius + 1;
        // Starts before the line so that the window is filled when i reaches 0: with radius 10 the
        // sum then holds pixels 0 to 10. Pixels outside count as zero and the divisor stays the
        // full span, so edges fade out: 0 0 90 0 0 with radius 1 becomes 0 30 30 30 0.
        for (int i = -radius - 1; i < length; ++i) {
            const int in = i + radius;
            const int out = i - radius - 1;
            for (int c = 0; c < 4; ++c) {
                if (in >= 0 && in < length)
                    sum[size_t(c)] += source[size_t(in)][size_t(c)];
                if (out >= 0)
                    sum[size_t(c)] -= source[size_t(out)][size_t(c)];
            }
            if (i >= 0)
                pixel(i) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
        }
    }
}

} // namespace quenla

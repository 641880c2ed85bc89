/*
 * Styles buttons through their palette or style sheet and renders soft shadows in software. A
 * shadow starts as a black antialiased shape in an image with room around it, has its alpha
 * blurred three times, and then serves as a mask over the shadow colour. paintSoftShadow() does
 * all this on every call, while softShadow() returns the image and its origin for the caller to
 * keep.
 */
#include "ui/design/DesignModifiers.h"

#include "ui/design/QuenlaDesign.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <cmath>
#include <vector>

namespace quenla {
namespace {

// One horizontal and one vertical box pass over the alpha channel.
void boxBlurAlpha(QImage &image, int radius)
{
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * width + x] = qAlpha(line[x]);
    }
    std::vector<int> buffer(alpha.size());
    // The window covers the pixel and radius neighbours on either side, 7 pixels for a radius of
    // 3.
    const int span = 2 * radius + 1;
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? height : width;
        const int inner = horizontal ? width : height;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> int & {
                return horizontal ? alpha[std::size_t(o) * width + i]
                                  : alpha[std::size_t(i) * width + o];
            };
            auto out = [&](int i) -> int & {
                return horizontal ? buffer[std::size_t(o) * width + i]
                                  : buffer[std::size_t(i) * width + o];
            };
            int sum = 0;
            // Positions past an edge repeat the edge pixel: with radius 2, the first sum counts
            // pixel 0 three times, then pixels 1 and 2. The image must therefore be at least one
            // pixel wide and high.
            for (int i = -radius; i <= radius; ++i)
                sum += at(std::clamp(i, 0, inner - 1));
            for (int i = 0; i < inner; ++i) {
                out(i) = sum / span;
                // Slides the window by one instead of summing it anew, so the cost per pixel does
                // not grow with the radius. With radius 2, going from pixel 0 to 1 adds pixel 3
                // and drops pixel 0.
                sum += at(std::min(i + radius + 1, inner - 1)) - at(std::max(i - radius, 0));
            }
        }
        // The swap makes the vertical pass read what the horizontal one wrote.
        alpha.swap(buffer);
    };
    pass(true);
    pass(false);
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, alpha[std::size_t(y) * width + x]);
    }
}

} // namespace

void applyProminentStyle(QPushButton &button)
{
    QPalette prominent = button.palette();
    prominent.setColor(QPalette::Button, QuenlaDesign::Colors::accentGradientStart());
    // Setting a role without a colour group covers the disabled and inactive states too.
    prominent.setColor(QPalette::ButtonText, Qt::white);
    button.setPalette(prominent);
}

void applyCleanMenuStyle(QToolButton *button)
{
    button->setPopupMode(QToolButton::InstantPopup);
    // Appended, so rules already on the button stay; a later setStyleSheet() would drop this one.
    button->setStyleSheet(button->styleSheet() +
                          QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

QImage softShadow(const QPainterPath &shape, const QColor &color, qreal radius, QPointF *origin)
{
    if (radius <= 0 || color.alpha() == 0 || shape.isEmpty())
        return {};
    // Room for the blur to spread: a radius of 8 gives a margin of 9, and three passes of radius 3
    // reach 9 pixels.
    const int margin = int(std::ceil(radius)) + 1;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    // The extra pixel makes up for a fractional size that toSize() rounds down, such as 20.4 to
    // 20.
    QImage image(bounds.size().toSize() + QSize(1, 1), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter shapePainter(&image);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.translate(-bounds.topLeft());
        shapePainter.fillPath(shape, Qt::black);
    }
    // Three box passes of a third of the radius each come close to a Gaussian of that radius.
    const int pass = std::max(1, int(std::lround(radius / 3)));
    for (int i = 0; i < 3; ++i)
        boxBlurAlpha(image, pass);

    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter tintPainter(&tinted);
        // Keeps the fill in proportion to the blurred alpha: a colour of alpha 128 under a mask of
        // 128 ends near 64.
        tintPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tintPainter.drawImage(0, 0, image);
    }
    if (origin)
        *origin = bounds.topLeft();
    return tinted;
}

void paintSoftShadow(QPainter &painter, const QPainterPath &shape, const QColor &color,
                     qreal radius, QPointF offset)
{
    // Stays unset when there is no shadow, and is then not used because the image is null.
    QPointF origin;
    const QImage shadow = softShadow(shape, color, radius, &origin);
    if (!shadow.isNull())
        painter.drawImage(origin + offset, shadow);
}

} // namespace quenla

#include "ui/timeline/ClipBlockPictures.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenla {

namespace {

// Room around a block's picture for its border; wider blocks are drawn directly.
constexpr double kPictureMargin = 3;
// Room around the dragged block's shadow: 8 pt of blur, 6 pt down.
constexpr double kShadowMargin = 16;
constexpr double kWidestPicture = 4096;
constexpr qint64 kPictureBudget = 48LL << 20;

// Draws a picture of `size` points (plus a margin for edges or a shadow) with `paint`, which
// paints in coordinates whose origin is the picture's block corner.
QPixmap blockPicture(QSizeF size, double margin, qreal ratio,
                     const std::function<void(QPainter &)> &paint)
{
    const QSizeF area = size + QSizeF(2 * margin, 2 * margin);
    QPixmap pixmap((area * ratio).toSize() + QSize(1, 1));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter into(&pixmap);
    into.translate(margin, margin);
    paint(into);
    return pixmap;
}

qint64 bytesOf(const QPixmap &pixmap)
{
    return pixmap.width() * qint64(pixmap.height()) * 4;
}

} // namespace

size_t qHash(const ClipBlockPictures::FrameKey &key, size_t seed)
{
    return qHashMulti(seed, key.width, key.selected, key.stale, key.hovered, key.takeControls,
                      key.tint, key.paletteKey, key.ratio);
}

ClipBlockPictures::ClipBlockPictures(Distance distance)
    : m_distance(std::move(distance))
{
}

void ClipBlockPictures::paint(QPainter &painter, const ClipBlockInput &input,
                              const ClipBlockVisual &visual)
{
    const ClipBlockGeometry geometry = ClipBlockGeometry::of(input);
    if (visual.pulseOpacity > 0 || geometry.width > kWidestPicture) {
        paintClipBlock(painter, input, visual);
        return;
    }
    // Neither picture depends on where the block stands; the body not on the selection or the
    // pointer either, so a selection change or a hover only picks another frame.
    ClipBlockInput still = input;
    still.effectiveStartTime = 0;
    still.isDragActive = false;
    still.isBeingDragged = false;
    still.isSelected = false;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const qint64 paletteKey = visual.palette.cacheKey();
    const QPointF margin(kPictureMargin, kPictureMargin);
    auto body = m_bodies.find(input.clip.id);
    if (body == m_bodies.end() || !(body->input == still) || body->peaks != visual.peaks ||
        body->paletteKey != paletteKey || body->ratio != ratio) {
        if (body != m_bodies.end())
            m_bodyBytes -= bytesOf(body->pixmap);
        if (m_bodyBytes > kPictureBudget)
            evict();
        Body picture{still, visual.peaks, paletteKey, ratio, {}};
        ClipBlockVisual bodyVisual = visual;
        bodyVisual.hovered = false;
        picture.pixmap =
            blockPicture(geometry.rect.size(), kPictureMargin, ratio, [&](QPainter &into) {
                into.translate(-ClipBlockGeometry::of(still).rect.topLeft());
                paintClipBlockBody(into, still, bodyVisual);
            });
        m_bodyBytes += bytesOf(picture.pixmap);
        body = m_bodies.insert(input.clip.id, std::move(picture));
    }

    FrameKey key{geometry.width,
                 input.isSelected,
                 input.isStale,
                 visual.hovered,
                 showsTakeControls(input, visual),
                 clipBlockTint(input).rgba(),
                 paletteKey,
                 ratio};
    auto frame = m_frames.find(key);
    if (frame == m_frames.end()) {
        // Frames are few (one per width and look); a zoom makes new widths, so old ones go.
        if (m_frames.size() > 256)
            m_frames.clear();
        frame = m_frames.insert(
            key, blockPicture(geometry.rect.size(), kPictureMargin, ratio, [&](QPainter &into) {
                ClipBlockInput atStart = still;
                atStart.isSelected = input.isSelected;
                into.translate(-ClipBlockGeometry::of(atStart).rect.topLeft());
                paintClipBlockFrame(into, atStart, visual);
            }));
    }

    const bool lifted = input.isBeingDragged || visual.dragScale != 1;
    if (!lifted) {
        painter.drawPixmap(geometry.rect.topLeft() - margin, body->pixmap);
        painter.drawPixmap(geometry.rect.topLeft() - margin, *frame);
        return;
    }
    // The lifted look: the same pictures a little larger about the block's centre, over the
    // shadow while it is dragged and a little translucent.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(geometry.rect.center());
    painter.scale(visual.dragScale, visual.dragScale);
    painter.translate(-geometry.rect.width() / 2, -geometry.rect.height() / 2);
    if (input.isBeingDragged) {
        key.width = -geometry.width; // the shadows share the frames' cache, by width
        auto shadow = m_frames.find(key);
        if (shadow == m_frames.end())
            shadow = m_frames.insert(
                key, blockPicture(geometry.rect.size(), kShadowMargin, ratio, [&](QPainter &into) {
                    paintClipBlockShadow(into, QRectF(QPointF(), geometry.rect.size()));
                }));
        painter.drawPixmap(-QPointF(kShadowMargin, kShadowMargin), *shadow);
        painter.setOpacity(0.92);
    }
    painter.drawPixmap(-margin, body->pixmap);
    painter.drawPixmap(-margin, *frame);
    painter.restore();
}

void ClipBlockPictures::evict()
{
    // The pictures farthest from what the lanes show go first, until half the budget is free.
    std::vector<std::pair<double, QUuid>> byDistance;
    byDistance.reserve(size_t(m_bodies.size()));
    for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it)
        byDistance.emplace_back(m_distance(it.key()), it.key());
    std::sort(byDistance.begin(), byDistance.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[distance, id] : byDistance) {
        if (m_bodyBytes <= kPictureBudget / 2)
            break;
        const auto it = m_bodies.find(id);
        m_bodyBytes -= bytesOf(it->pixmap);
        m_bodies.erase(it);
    }
}

void ClipBlockPictures::retain(const std::function<bool(const QUuid &)> &keep)
{
    for (auto it = m_bodies.begin(); it != m_bodies.end();) {
        if (!keep(it.key())) {
            m_bodyBytes -= bytesOf(it->pixmap);
            it = m_bodies.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace quenla

#pragma once

#include "ui/timeline/ClipBlockPainter.h"

#include <QHash>
#include <QPixmap>
#include <QUuid>

#include <functional>

class QPainter;

namespace quenla {

// The clip blocks as drawn, kept as pictures until their look changes: a block's body (fill to
// label row) per clip, and its frame (border, take controls, trim marks) per width and look,
// shared by every block that has them. Drawing a block then is two pixmap blits. Blocks that
// pulse or are too wide for a picture are drawn directly. The bodies stay within a memory budget,
// those farthest from what is on screen going first.
class ClipBlockPictures {
public:
    // What a block's frame looks like.
    struct FrameKey {
        double width = 0;
        bool selected = false;
        bool stale = false;
        bool hovered = false;
        bool takeControls = false;
        QRgb tint = 0;
        qint64 paletteKey = 0;
        qreal ratio = 1;
        bool operator==(const FrameKey &) const = default;
    };

    // How far a clip's block lies from the middle of what is on screen; infinity for one that
    // is not laid out.
    using Distance = std::function<double(const QUuid &)>;
    explicit ClipBlockPictures(Distance distance);

    // Draws a block as paintClipBlock would, from its pictures where it can; a block lifted or
    // scaled by a drag is drawn from them a little larger, over its shadow while dragged.
    void paint(QPainter &painter, const ClipBlockInput &input, const ClipBlockVisual &visual);
    // Forgets the pictures of clips for which `keep` is false.
    void retain(const std::function<bool(const QUuid &)> &keep);
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    struct Body {
        ClipBlockInput input;
        const std::vector<float> *peaks = nullptr;
        qint64 paletteKey = 0;
        qreal ratio = 1;
        QPixmap pixmap;
    };

    void evict();

    Distance m_distance;
    QHash<QUuid, Body> m_bodies;
    qint64 m_bodyBytes = 0;
    QHash<FrameKey, QPixmap> m_frames;
};

size_t qHash(const ClipBlockPictures::FrameKey &key, size_t seed = 0);

} // namespace quenla

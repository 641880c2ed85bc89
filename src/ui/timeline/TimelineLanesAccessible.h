#pragma once

#include "ui/timeline/PaintedItemAccessible.h"

#include <QUuid>

#include <functional>

class QAccessibleInterface;

namespace quenla {

class TimelineLanesView;

// The lanes as screen readers see them: a pane whose children are one button per clip block, in
// start order, then one static text per other text drawn on screen (the ruler's labels, the gaps'
// lengths, the media lane's hint), then the marker strip while it shows. The clips' interfaces
// are made when first asked for and removed with their clips; the texts' when asked for and
// removed once they no longer show.
class TimelineLanesAccessible {
public:
    explicit TimelineLanesAccessible(TimelineLanesView &view);

    // Makes the lanes' pane the interface of every TimelineLanesView; once per process.
    static void installFactory();

    // The `index`th clip in start order; null past the last.
    QAccessibleInterface *clip(int index);
    // Removes the interfaces of clips for which `keep` is false.
    void retain(const std::function<bool(const QUuid &)> &keep) { m_items.retain(keep); }
    // The `index`th of the texts that show now; null past the last.
    QAccessibleInterface *text(int index);

private:
    TimelineLanesView &m_view;
    PaintedItemRegistry m_items;
    PaintedItemRegistry m_texts;
};

} // namespace quenla

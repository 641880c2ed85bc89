#pragma once

#include "workspace/timeline/ClipBlockInput.h"

#include <QMenu>
#include <QPointer>

class QContextMenuEvent;
class QHelpEvent;

namespace quenla {

class TimelineEditor;
class TimelineLanesView;

// What a clip block says of itself on the lanes: its tooltip (the take badge's and the length's
// own, else the clip's text) and its context menu, opened by the right button on the block or
// from the keyboard at the primary selected clip.
class ClipBlockMenu {
public:
    explicit ClipBlockMenu(TimelineLanesView &lanes);

    // The menu's items, in their order, with their enable rules.
    static void fill(QMenu &menu, const ClipBlockInput &input, const ClipBlockCallbacks &callbacks);

    // The menu open at this moment.
    QMenu *menu() const { return m_menu; }
    // Both take the event, whatever lies under it.
    bool showToolTip(QHelpEvent *event);
    bool open(QContextMenuEvent *event);

private:
    TimelineLanesView &m_lanes;
    TimelineEditor &m_editor;
    // Deleted on close, by the toolkit.
    QPointer<QMenu> m_menu;
};

} // namespace quenla

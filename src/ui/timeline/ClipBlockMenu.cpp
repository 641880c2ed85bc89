/*
 * Answers tooltip and context menu requests on the timeline lanes for the clip they concern. Each
 * request finds the clip's id through the lanes view and then asks the editor for its current
 * state, so nothing about a clip is kept between events; only a guarded pointer to the latest menu
 * is. Filling a menu needs just the block's input and callbacks, not the lanes.
 */
#include "ui/timeline/ClipBlockMenu.h"

#include "ui/timeline/ClipBlockPainter.h"
#include "ui/timeline/TimelineLanesView.h"
#include "workspace/timeline/ClipControlsText.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QToolTip>

namespace quenla {

namespace {

// Tooltips are shown as rich text when they look like it. Escaping makes a "<b>" in a clip's text
// appear literally, and pre-wrap keeps its line breaks while still wrapping long lines.
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

// Keeps references only, so the lanes view and its editor must outlive this object.
ClipBlockMenu::ClipBlockMenu(TimelineLanesView &lanes)
    : m_lanes(lanes)
    , m_editor(lanes.editor())
{
}

void ClipBlockMenu::fill(QMenu &menu, const ClipBlockInput &input,
                         const ClipBlockCallbacks &callbacks)
{
    // An item without a callback is greyed even if its rule allows it. The action is copied into
    // the connection because the item is triggered long after fill has returned.
    auto add = [&menu](const QString &text, const std::function<void()> &action, bool enabled) {
        QAction *item = menu.addAction(text);
        item->setEnabled(enabled && bool(action));
        QObject::connect(item, &QAction::triggered, &menu, [action] {
            if (action)
                action();
        });
    };
    const TimelineClip &clip = input.clip;
    add(QMenu::tr("Select"), callbacks.onSelect, true);
    if (clip.canGenerateAnotherTake()) {
        // A stale clip can only be regenerated, so this item is off while the next one stays on.
        add(QMenu::tr("Generate Another Take"), callbacks.onGenerateAnotherTake,
            !input.isStale && !input.isActionDisabled);
        add(QMenu::tr("Regenerate"), callbacks.onRegenerate, !input.isActionDisabled);
        if (clip.takes.size() >= 2) {
            menu.addSeparator();
            add(QMenu::tr("Previous Take"), callbacks.onSelectPreviousTake, true);
            add(QMenu::tr("Next Take"), callbacks.onSelectNextTake, true);
        }
        menu.addSeparator();
    }
    add(clip.isMuted ? QMenu::tr("Unmute") : QMenu::tr("Mute"), callbacks.onToggleMute, true);
}

bool ClipBlockMenu::showToolTip(QHelpEvent *event)
{
    // The take badge and the length have their own tips; elsewhere the block shows its text.
    std::optional<QString> tip;
    if (const std::optional<QUuid> clip = m_lanes.clipAt(event->pos())) {
        const TimelineClip *stored = m_editor.clipWithID(*clip);
        const std::optional<QRectF> block = m_lanes.blockRect(*clip);
        const std::optional<ClipBlockInput> input = m_editor.clipBlockInput(*clip, {});
        std::optional<ClipBlockLabelAreas::Kind> badge;
        // Subtracting the block's corner turns the event's position into the block coordinates
        // that the badge rectangles use. A badge is looked up only when the stored clip exists,
        // which is why the branches below may dereference it.
        if (stored && block && input)
            badge = ClipBlockLabelAreas::at(*input, QPointF(event->pos()) - block->topLeft());
        if (badge == ClipBlockLabelAreas::Kind::takeBadge)
            tip = ClipControlsText::takeBadgeTooltip(*stored);
        else if (badge == ClipBlockLabelAreas::Kind::length)
            tip = QMenu::tr("Clip duration");
        else if (stored)
            tip = ClipControlsText::sourceTextTooltip(*stored);
    }
    if (tip)
        QToolTip::showText(event->globalPos(), plainToolTip(*tip), m_lanes.viewport());
    else
        QToolTip::hideText();
    return true;
}

bool ClipBlockMenu::open(QContextMenuEvent *event)
{
    std::optional<QUuid> clip;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        clip = m_lanes.clipAt(event->pos());
    } else if (const std::optional<TimelineClip> selected = m_editor.selectedClip()) {
        // From the keyboard: the menu of the primary selected clip, at its block.
        clip = selected->id;
        // Without a block rectangle the menu opens at the event's own position.
        if (const std::optional<QRectF> rect = m_lanes.blockRect(*clip))
            at = m_lanes.viewport()->mapToGlobal(rect->center().toPoint());
    }
    const std::optional<ClipBlockInput> input =
        clip ? m_editor.clipBlockInput(*clip, {}) : std::nullopt;
    if (!input) {
        event->ignore();
        return true;
    }
    if (m_menu)
        m_menu->close();
    // On the heap because popup returns while the menu is still open. It deletes itself on close,
    // after which the guarded pointer reads null.
    auto *menu = new QMenu(&m_lanes);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QMenu::tr("Clip actions"));
    fill(*menu, *input, m_editor.callbacksFor(*clip));
    m_menu = menu;
    menu->popup(at);
    event->accept();
    return true;
}

} // namespace quenla

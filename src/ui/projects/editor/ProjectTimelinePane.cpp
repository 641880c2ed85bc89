/*
 * Makes a timeline view and its transport bar on demand and places them in two slots that belong
 * to the caller. Refresh may be called repeatedly: it builds once the editor has a timeline and
 * then leaves the widgets alone until they are released.
 */
#include "ui/projects/editor/ProjectTimelinePane.h"

#include "ui/timeline/TimelineTransportBar.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/projects/editor/ProjectEditor.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"

#include <QKeySequence>
#include <QLayout>
#include <QShortcut>
#include <QWidget>

namespace quenla {

ProjectTimelinePane::ProjectTimelinePane(ProjectEditor &editor, const ReduceMotion &motion,
                                         QWidget &timelineSlot, QWidget &transportSlot,
                                         QWidget &shortcutScope)
    : m_editor(editor)
    , m_motion(motion)
    , m_timelineSlot(timelineSlot)
    , m_transportSlot(transportSlot)
    , m_shortcutScope(shortcutScope)
{
}

ProjectTimelinePane::~ProjectTimelinePane()
{
    // The slots are the widgets' Qt parents and could outlive this object, so they are deleted
    // here explicitly.
    releaseWidgets();
}

void ProjectTimelinePane::releaseWidgets()
{
    delete m_view;
    // Cleared pointers make a second release harmless and let refresh build again.
    m_view = nullptr;
    delete m_bar;
    m_bar = nullptr;
}

void ProjectTimelinePane::refresh()
{
    TimelineEditor *timeline = m_editor.timelineEditor();
    if (m_view || !timeline)
        return;
    m_view = new TimelineView(*timeline, m_motion, &m_timelineSlot);
    // The slot must already have a layout.
    m_timelineSlot.layout()->addWidget(m_view);
    buildTransport();
}

void ProjectTimelinePane::buildTransport()
{
    // The transport must exist by the time the editor has a timeline.
    TimelineTransport *transport = m_editor.timelineTransport();
    m_bar = new TimelineTransportBar(*transport, &m_transportSlot);
    m_transportSlot.layout()->addWidget(m_bar);
    // The editor's undo keys act on the timeline; a focused text field takes them first, for its
    // own typing, through the shortcut override every Qt text widget answers.
    const auto shortcut = [&](const QKeySequence &keys, void (TimelineTransport::*action)()) {
        auto *key = new QShortcut(keys, &m_shortcutScope);
        // The keys act only while the focus is in the scope widget or one of its children.
        key->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(key, &QShortcut::activated, transport, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TimelineTransport::undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TimelineTransport::redo);
}

} // namespace quenla

#pragma once

class QWidget;

namespace quenla {

class ProjectEditor;
class ReduceMotion;
class TimelineTransportBar;
class TimelineView;

// The project editor's timeline and its transport bar, made once the editor has made their
// controllers and kept for every script after it. It draws them and gives the editor's undo and
// redo keys to the transport.
class ProjectTimelinePane {
public:
    // The widgets go into `timelineSlot` and `transportSlot`; the keys act within
    // `shortcutScope`; the timeline's panels open at once while `motion` is on.
    ProjectTimelinePane(ProjectEditor &editor, const ReduceMotion &motion, QWidget &timelineSlot,
                        QWidget &transportSlot, QWidget &shortcutScope);
    ~ProjectTimelinePane();

    ProjectTimelinePane(const ProjectTimelinePane &) = delete;
    ProjectTimelinePane &operator=(const ProjectTimelinePane &) = delete;

    // Makes the widgets when the editor first has the timeline.
    void refresh();
    // The widgets go before the editor and transport they draw.
    void releaseWidgets();

    TimelineView *view() const { return m_view; }
    TimelineTransportBar *transportBar() const { return m_bar; }

private:
    void buildTransport();

    ProjectEditor &m_editor;
    const ReduceMotion &m_motion;
    QWidget &m_timelineSlot;
    QWidget &m_transportSlot;
    QWidget &m_shortcutScope;
    TimelineView *m_view = nullptr;
    TimelineTransportBar *m_bar = nullptr;
};

} // namespace quenla

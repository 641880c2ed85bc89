#pragma once

#include <memory>

class QWidget;

namespace quenla {

class ProjectEditorModel;
class ProjectsService;
class ReduceMotion;
class TimelineEditor;
class TimelineTransport;
class TimelineTransportBar;
class TimelineView;

// The project editor's timeline and its transport, made once the model has a script binding and
// a timeline player, and kept for every script after it (a switch hands the editor the new
// binding). The timeline follows the model's reveals and waits while a generation runs; the
// transport shows the generation's progress and takes the editor's undo and redo keys.
class ProjectTimelinePane {
public:
    // The widgets go into `timelineSlot` and `transportSlot`; the keys act within
    // `shortcutScope`; the timeline's panels open at once while `motion` is on.
    ProjectTimelinePane(ProjectEditorModel &model, ProjectsService &projects,
                        const ReduceMotion &motion, QWidget &timelineSlot, QWidget &transportSlot,
                        QWidget &shortcutScope);
    ~ProjectTimelinePane();

    ProjectTimelinePane(const ProjectTimelinePane &) = delete;
    ProjectTimelinePane &operator=(const ProjectTimelinePane &) = delete;

    // Makes the timeline when the model first has what it needs.
    void refresh();
    // The widgets go before the editor and transport they draw.
    void releaseWidgets();

    TimelineView *view() const { return m_view; }
    TimelineTransportBar *transportBar() const { return m_bar; }

private:
    void buildTransport();
    void refreshGeneration();

    ProjectEditorModel &m_model;
    ProjectsService &m_projects;
    const ReduceMotion &m_motion;
    QWidget &m_timelineSlot;
    QWidget &m_transportSlot;
    QWidget &m_shortcutScope;
    std::unique_ptr<TimelineEditor> m_editor;
    TimelineView *m_view = nullptr;
    // After the editor it works on, so that it goes first.
    std::unique_ptr<TimelineTransport> m_transport;
    TimelineTransportBar *m_bar = nullptr;
};

} // namespace quenla

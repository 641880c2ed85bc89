#pragma once

#include "OpenProject.h"

#include "audio/playback/PrivatePulseServer.h"
#include "timeline/TimelineTestSupport.h"
#include "timeline/TimelinePlayer.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <sys/stat.h>

namespace quenla::test {

// Points the program's sound output at `server`'s null sink; false when no server could be
// started there or Qt sees no output on it.
inline bool useSoundServer(PrivatePulseServer &server)
{
    if (!server.start())
        return false;
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
    const QString runtime = currentEnvironment().tempDir() + "/runtime";
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    return !QMediaDevices::defaultAudioOutput().isNull();
}

// The project of one script with `threeClipTimeline` and `markers`, saved and opened from the
// Projects page, once its timeline view is on screen, fitted, with the player's mix loaded.
// `stored` is the timeline as saved.
struct OpenedTimeline {
    ProjectEditorView *editorView = nullptr;
    Timeline stored;
    QUuid projectID;

    TimelineView *view() const { return editorView->timelineView(); }
    TimelineLanesView *lanes() const { return view()->lanes(); }
    TimelineEditor &editor() const { return view()->editor(); }
    TimelinePlayer &player() const { return *editorView->editor().timelinePlayer(); }
};

inline OpenedTimeline openThreeClipProject(ProgramWindow &w,
                                           std::vector<TimelineMarker> markers = {})
{
    Project project = w.projects.createProject(QStringLiteral("Radio play"), std::nullopt);
    project.scripts.front().timeline = threeClipTimeline(w.projects.audioDirectory(project.id));
    project.scripts.front().timeline.markers = std::move(markers);
    project = w.projects.save(project);
    OpenedTimeline opened{nullptr, project.scripts.front().timeline, project.id};
    ProjectEditorView *editorView = openOnlyProject(w);
    if (!editorView || !QTest::qWaitFor([&] {
            return editorView->timelineView() && editorView->timelineView()->isVisible();
        }))
        return opened;
    TimelineEditor &editor = editorView->timelineView()->editor();
    if (!QTest::qWaitFor([&] { return editor.viewport().hasAppliedInitialFit(); }) ||
        !QTest::qWaitFor([&] { return editorView->editor().timelinePlayer()->totalDuration() > 0; },
                         10000))
        return opened;
    opened.editorView = editorView;
    return opened;
}

} // namespace quenla::test

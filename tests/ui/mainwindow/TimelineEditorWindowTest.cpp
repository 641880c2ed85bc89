#include "OpenProject.h"

#include "timeline/TimelineTestSupport.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quenla;

// A project of one three-clip script in the data folder, opened through the window: the timeline
// editor of its project editor drags the second clip and trims the first; the project editor's
// save stores exactly those two changes, and one undo takes back the trim alone.
TEST(TimelineEditorInTheWindow, aDragAndATrimReachTheStoredProject)
{
    test::ProgramWindow w({}, QSize(1200, 860));
    Project project = w.projects.createProject(QStringLiteral("Radio play"), std::nullopt);
    project.scripts.front().timeline =
        test::threeClipTimeline(w.projects.audioDirectory(project.id));
    project = w.projects.save(project);
    const Timeline before = project.scripts.front().timeline;

    ProjectEditorView *editorView = test::openOnlyProject(w);
    ASSERT_TRUE(editorView);
    ProjectEditorModel &model = editorView->model();
    ASSERT_TRUE(model.scriptBinding());

    // The project editor's own timeline editor, on screen in its timeline slot.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editorView->timelineView() && editorView->timelineView()->isVisible(); }));
    TimelineEditor &editor = editorView->timelineView()->editor();
    editor.callbacksFor(before.clips[1].id).onDragUpdate(0.6);
    editor.callbacksFor(before.clips[1].id).onDragCommit(1);
    editor.callbacksFor(before.clips[0].id).onTrimUpdate(TrimEdge::trailing, -0.2, false);
    editor.callbacksFor(before.clips[0].id).onTrimCommit(TrimEdge::trailing, -0.5, false);
    ASSERT_TRUE(model.isDirty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isDirty(); })) << "the autosave";

    ProjectsService fresh(ProjectsService::defaultProjectsDirectory());
    ASSERT_EQ(fresh.projects().size(), 1u);
    test::expectSecondMovedAndFirstTrimmed(fresh.projects().front().scripts.front().timeline,
                                           before);

    TimelineEditingController &controller = model.editingController();
    Script script = model.scriptBinding()->value();
    script.timeline = controller.undo(script.timeline);
    model.scriptBinding()->write(script);
    EXPECT_EQ(editor.script().timeline.clips[0].outPointSeconds, 0);
    EXPECT_DOUBLE_EQ(editor.script().timeline.clips[1].startTime, 5.5);
}

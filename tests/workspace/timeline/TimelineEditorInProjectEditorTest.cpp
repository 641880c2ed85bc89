/*
 * Checks that a drag and a trim made on the project editor's own binding mark the project dirty,
 * are saved to disk and can be undone one at a time. The project is saved with its clips first,
 * and the timeline from that save is the measure for the later checks.
 */
#include "workspace/projects/editor/ProjectEditorTestSupport.h"

#include "timeline/TimelineTestSupport.h"
#include "workspace/timeline/TimelineEditor.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(TimelineEditorInProjectEditor, aDragAndATrimAreSavedAndUndoneOneByOne)
{
    EditorFixture fixture;
    fixture.project.scripts.front().timeline =
        threeClipTimeline(fixture.projects.audioDirectory(fixture.project.id));
    fixture.project = fixture.projects.save(fixture.project);
    const Timeline before = fixture.project.scripts.front().timeline;
    auto model = fixture.makeEditor();
    model->appear();
    ASSERT_TRUE(model->timelinePlayer());
    ASSERT_TRUE(model->model().scriptBinding());
    TimelineEditor editor(*model->model().scriptBinding(), fixture.project.id, fixture.projects,
                          *model->timelinePlayer(), model->editingController(), fixture.toasts, {},
                          [] { return Qt::KeyboardModifiers(); });
    editor.appear();

    const QUuid second = before.clips[1].id;
    // Update and commit carry different amounts, 0.6 against 1 here and -0.2 against -0.5 for the
    // trim, so a result taken from the preview would fail the check.
    editor.callbacksFor(second).onDragUpdate(0.6);
    editor.callbacksFor(second).onDragCommit(1);
    const QUuid first = before.clips[0].id;
    editor.callbacksFor(first).onTrimUpdate(TrimEdge::trailing, -0.2, false);
    editor.callbacksFor(first).onTrimCommit(TrimEdge::trailing, -0.5, false);
    EXPECT_TRUE(model->autosave().isDirty());
    ASSERT_TRUE(model->autosave().saveNow());

    // A second service reads the folder anew, so the check sees what was saved and not the model
    // in memory.
    ProjectsService fresh(fixture.projects.projectsDirectory());
    ASSERT_EQ(fresh.projects().size(), 1u);
    expectSecondMovedAndFirstTrimmed(fresh.projects().front().scripts.front().timeline, before);

    // One undo takes back the trim and leaves the drag.
    TimelineEditingController &controller = model->editingController();
    ASSERT_TRUE(controller.canUndo());
    Script script = model->model().scriptBinding()->value();
    // undo() only returns the earlier timeline; it takes effect once it is written through the
    // binding.
    script.timeline = controller.undo(script.timeline);
    model->model().scriptBinding()->write(script);
    // An out point of 0 stands for the end of the take, so the clip is whole again.
    EXPECT_EQ(editor.script().timeline.clips[0].outPointSeconds, 0);
    EXPECT_DOUBLE_EQ(editor.script().timeline.clips[1].startTime, 5.5);
    model->disappear();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(QFile::exists(QDir(fixture.projects.audioDirectory(fixture.project.id))
                                      .filePath(QStringLiteral("take-%1.wav").arg(i))))
            << "the takes stay in use";
    }
}

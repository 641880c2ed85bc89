/*
 * Drives audio generation through a real ProjectEditor, from the request to the merged timeline,
 * the toast, the undo step and the saved project. GenerationEditor stores a project and opens
 * editors on it; the tests edit through the script binding, start runs through generation() and
 * turn the event loop until the run is over. Setting holdRequest on the server freezes a run at a
 * chosen request, which lets a test switch scripts, cancel or close in the middle of it. The final
 * test needs no editor and calls the merge function directly.
 */
#include "projects/production/ProductionTestSupport.h"
#include "workspace/projects/editor/ProjectEditorTestSupport.h"
#include "workspace/projects/editor/ProjectEditorUpdates.h"

#include "foundation/DefaultsStore.h"
#include "projects/production/ProjectGenerationService.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Fixed ids let the pills in the bodies and the cast name the same speakers. 1 and 2 are taken, so
// extra objects in the tests use other numbers.
const QUuid kHostID = fixedUuid(1);
const QUuid kGuestID = fixedUuid(2);

// The real generation service over the engine manager with the tone server, on the real store:
// "Cold open" with Host and Guest voiced by the tone model, and a second script.
struct GenerationEditor : GenerationFixture {
    // Members are built in the order they are declared: layout and catalogue take defaults, toasts
    // takes clock, and preview takes toasts. Moving one above what it depends on would hand over
    // an object not yet constructed.
    DefaultsStore defaults{folder.filePath(QStringLiteral("defaults.conf")),
                           folder.filePath(QStringLiteral("policy.conf"))};
    ProjectEditorLayout layout{defaults};
    ManualToastClock clock;
    ToastManager toasts{clock};
    VoicePreviewService preview{{}, toasts};
    VoiceExplorerService catalogue{folder.filePath(QStringLiteral("Community voices")), nullptr,
                                   defaults};
    Project project;

    explicit GenerationEditor(const QString &modelID = kPlainModel)
    {
        const std::vector<Speaker> cast = {
            makeSpeaker(QStringLiteral("Host"), kHostID, QStringLiteral("first")),
            makeSpeaker(QStringLiteral("Guest"), kGuestID, QStringLiteral("second"))};
        // Two pills with text make two segments, hence the two requests, the two clips and the
        // total of 2 that the tests expect.
        Script cold = makeScript(QStringLiteral("Cold open"), cast,
                                 pillText(kHostID) + QStringLiteral("Welcome back.") +
                                     pillText(kGuestID) + QStringLiteral("Glad to be here."),
                                 modelID);
        Script outro = makeScript(QStringLiteral("Outro"), cast,
                                  pillText(kHostID) + QStringLiteral("Bye."), modelID);
        // The model is set on the project and on each script alike before the save, the same state
        // a model change through the binding leaves. Editors open on the project that save()
        // returns.
        project = projects->createProject(QStringLiteral("Show"), std::nullopt, {cold, outro});
        project.modelID = modelID;
        for (Script &script : project.scripts)
            script.modelID = modelID;
        project = projects->save(project);
        projectID = project.id;
    }
    // The editor works on the fixture's own store, toasts and engine, so the fixture has to
    // outlive it: declare the fixture first. appear() has already run on the returned editor,
    // which gives it its player, and SilentOutput keeps playback off any sound device.
    std::unique_ptr<ProjectEditor> makeEditor()
    {
        auto editor = std::make_unique<ProjectEditor>(
            project,
            ProjectEditor::Collaborators{
                .projects = *projects,
                .engine = *manager,
                .toasts = toasts,
                .defaults = defaults,
                .layout = layout,
                .preview = preview,
                .catalogue = catalogue,
                .makePlayer = [](const QString &) { return std::make_shared<SilentOutput>(); },
                .recoveryDirectory = folder.filePath(QStringLiteral("Recovered"))});
        editor->appear();
        return editor;
    }
    // Empty when no toast is showing, so a comparison simply fails instead of reading a missing
    // toast.
    QString toastText() const
    {
        return toasts.currentToast() ? toasts.currentToast()->message : QString();
    }
};

// Turns the event loop until the run is over, for 30 seconds at most. It returns at once when
// nothing runs, so call it after the request. A timeout is recorded as a failure, but the test
// goes on.
void waitForIdle(ProjectEditor &editor)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.generation().isGenerationRunning(); }, 30000));
}

// Reads the whole script, replaces the body and writes it back, so cast, model and timeline go
// through write() unchanged.
void setBody(ProjectEditor &editor, const QString &body)
{
    Script script = editor.model().scriptBinding()->value();
    script.bodyMarkup = body;
    editor.model().scriptBinding()->write(script);
}

} // namespace

// Makes several reasons true at once and checks which one is reported. No refresh is called
// between a change and the next question, so the reason has to follow the current script, model
// and profiles.
TEST(ProjectEditorGeneration, blockReasonsComeInTheirOrderWithTheirTexts)
{
    GenerationEditor f;
    auto editor = f.makeEditor();
    // The project as built can be generated, so each reason below comes from the change just
    // before it.
    EXPECT_EQ(editor->generation().generationBlockReason(), std::nullopt);

    setBody(*editor, QString());
    EXPECT_EQ(editor->generation().generationBlockReason(),
              QStringLiteral("Write something in the editor first."));

    // Voices gone and the model not installed: the install sentence comes first.
    Script script = editor->model().scriptBinding()->value();
    script.bodyMarkup =
        pillText(kHostID) + QStringLiteral("Hi.") + pillText(kGuestID) + QStringLiteral("Hello.");
    for (Speaker &speaker : script.speakers)
        speaker.voiceID = QStringLiteral("nobody");
    // Extra joins the cast without a pill in the body and is not named in the sentence below.
    script.speakers.push_back(makeSpeaker(QStringLiteral("Extra"), fixedUuid(3)));
    editor->model().scriptBinding()->write(script);
    EXPECT_EQ(editor->generation().generationBlockReason(),
              QStringLiteral("Assign a voice to Host, Guest."));
    // The voices are still missing; only the model changes, which shows that the install sentence
    // outranks them.
    editor->model().pickModel(QStringLiteral("chatterbox-turbo"));
    EXPECT_EQ(
        editor->generation().generationBlockReason(),
        QStringLiteral("Install Chatterbox Turbo in Settings, or choose an installed model."));

    // A cloning-only model: text before any pill needs a narrator; a sample without its
    // transcript is named.
    GenerationEditor clone(kCloneModel);
    auto cloning = clone.makeEditor();
    ReferenceVoiceProfile profile;
    profile.id = fixedUuid(40);
    profile.name = QStringLiteral("Sample");
    clone.manager->setReferenceProfiles({profile});
    Script withSample = cloning->model().scriptBinding()->value();
    for (Speaker &speaker : withSample.speakers) {
        speaker.voiceID.reset();
        speaker.referenceProfileID = profile.id;
    }
    // Text ahead of the first pill adds a second reason. The missing transcript is reported first,
    // and the narrator sentence appears once the transcript is there.
    withSample.bodyMarkup = QStringLiteral("Before. ") + withSample.bodyMarkup;
    cloning->model().scriptBinding()->write(withSample);
    EXPECT_EQ(cloning->generation().generationBlockReason(),
              QStringLiteral("Add a voice transcript for Host, Guest."));
    profile.transcript = QStringLiteral("What the sample says.");
    // The list passed earlier held a copy of the profile, so the new transcript counts only after
    // the profile is handed over again.
    clone.manager->setReferenceProfiles({profile});
    EXPECT_EQ(cloning->generation().generationBlockReason(),
              QStringLiteral("Add a narrator speaker, assign a voice, and insert its speaker pill "
                             "before the unassigned text."));

    // Tags the model cannot speak.
    EXPECT_FALSE(editor->model().scriptHasUnsupportedTags());
    editor->model().pickModel(kPlainModel);
    setBody(*editor, pillText(kHostID) + QStringLiteral("Hi [laughs] there."));
    EXPECT_TRUE(editor->model().scriptHasUnsupportedTags());
    // The body is the same as before; only the model differs, so the answer depends on both.
    editor->model().pickModel(kFishModel);
    EXPECT_FALSE(editor->model().scriptHasUnsupportedTags());
}

// The first request meets an empty timeline and starts at once; the later ones meet clips and have
// to be confirmed before anything is replaced.
TEST(ProjectEditorGeneration, generatingAsksFirstMergesAfterImportedClipsAndUndoesInOneStep)
{
    GenerationEditor f;
    auto editor = f.makeEditor();
    editor->generation().requestGeneration();
    EXPECT_FALSE(editor->generation().confirmReplaceDialogue());
    waitForIdle(*editor);
    // left() cuts the toast to the length of the expected opening, so whatever follows the
    // separator does not matter.
    EXPECT_EQ(f.toastText().left(QStringLiteral("Generated 2 clips for Cold open \u00b7 ").size()),
              QStringLiteral("Generated 2 clips for Cold open \u00b7 "));
    // Depending on how far loading has come, playback has either begun or is waiting for the load;
    // both count.
    EXPECT_TRUE(editor->timelinePlayer()->isPlaying() ||
                editor->timelinePlayer()->resumePlaybackAfterLoad());

    // An imported clip and a marker; generating again asks, and Cancel leaves all as it was.
    Script script = editor->model().scriptBinding()->value();
    TimelineClip imported = makeClip(QStringLiteral("music.wav"));
    imported.kind = TimelineClip::Kind::imported;
    script.timeline.clips.push_back(imported);
    script.timeline.markers = {TimelineMarker{fixedUuid(30), QStringLiteral("Intro"), 0}};
    editor->model().scriptBinding()->write(script);
    // Taken from the binding after the write, so the later comparisons are against what the
    // project holds.
    const Timeline before = editor->model().scriptBinding()->value().timeline;
    editor->generation().requestGeneration();
    ASSERT_TRUE(editor->generation().confirmReplaceDialogue());
    editor->generation().answerReplaceDialogue(false);
    EXPECT_FALSE(editor->generation().isGenerationRunning());
    EXPECT_EQ(editor->model().scriptBinding()->value().timeline, before);

    editor->generation().requestGeneration();
    editor->generation().answerReplaceDialogue(true);
    waitForIdle(*editor);
    const Timeline after = editor->model().scriptBinding()->value().timeline;
    // The timeline was generated, generated, imported. The merge drops the two old generated
    // clips, puts the imported one first and adds the two new ones, so the count is 3 again but
    // the order differs.
    ASSERT_EQ(after.clips.size(), 3u);
    EXPECT_EQ(after.clips[0], imported);
    EXPECT_EQ(after.clips[1].kind, TimelineClip::Kind::generated);
    EXPECT_EQ(after.markers, before.markers);
    // No saveNow() is called here: a finished run has stored its own result.
    EXPECT_FALSE(editor->autosave().isDirty());
    const Project stored =
        *std::find_if(f.projects->projects().begin(), f.projects->projects().end(),
                      [&](const Project &p) { return p.id == f.projectID; });
    EXPECT_EQ(stored.scripts[0].timeline.clips.size(), 3u);
    ASSERT_TRUE(editor->editingController().canUndo());
    // undo() is given the current timeline and hands back the earlier one. One call reaches the
    // state before the run, so swapping all the clips counts as a single step.
    EXPECT_EQ(editor->editingController().undo(after), before);
}

TEST(ProjectEditorGeneration, aSwitchDuringTheRunMergesIntoItsScriptWithoutUndoOrPlayback)
{
    GenerationEditor f;
    auto editor = f.makeEditor();
    // Stops the server at the second of two requests: the first segment is through and the run is
    // still open.
    f.server->holdRequest = 2;
    bool held = false;
    f.server->onHeld = [&] { held = true; };
    const QUuid cold = editor->model().workingProject().scripts[0].id;
    editor->generation().requestGeneration();
    // An assertion, because everything below depends on the run really being held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held; }));
    EXPECT_TRUE(editor->generation().isGenerationRunning());
    EXPECT_EQ(editor->generation().generationProgress(),
              (ProjectGeneration::Progress{.current = 2, .total = 2}));
    // Leaving, another generation and Export wait while it runs.
    EXPECT_FALSE(editor->autosave().prepareToLeave());
    EXPECT_EQ(f.toastText(),
              QStringLiteral("Cancel generation in the timeline before leaving this project."));
    editor->model().selectScript(editor->model().workingProject().scripts[1].id);
    editor->generation().requestGeneration();
    // These are the two requests of the held run; asking for Outro added none.
    EXPECT_EQ(f.server->requests.size(), 2u);
    f.server->released = true;
    waitForIdle(*editor);

    EXPECT_EQ(editor->model().workingProject().scripts[0].id, cold);
    EXPECT_EQ(editor->model().workingProject().scripts[0].timeline.clips.size(), 2u);
    EXPECT_TRUE(editor->model().workingProject().scripts[1].timeline.clips.empty());
    // The undo history now serves Outro. A step pushed by the merge into Cold open would let undo
    // put Cold open's timeline into the wrong script.
    EXPECT_FALSE(editor->editingController().canUndo());
    EXPECT_FALSE(editor->timelinePlayer()->isPlaying() ||
                 editor->timelinePlayer()->resumePlaybackAfterLoad());
    EXPECT_FALSE(editor->autosave().isDirty());
    // The toast names the script that was generated, not the one now selected.
    EXPECT_TRUE(f.toastText().startsWith(QStringLiteral("Generated 2 clips for Cold open")));
}

TEST(ProjectEditorGeneration, cancellingShowsItsToastAndLeavesTheTimeline)
{
    GenerationEditor f;
    auto editor = f.makeEditor();
    f.server->holdRequest = 2;
    f.server->onHeld = [&] {
        // The zero timer moves the cancel to the next turn of the event loop, so it does not run
        // inside the server's own callback.
        QTimer::singleShot(0, [&] { editor->generation().cancelGeneration(); });
    };
    editor->generation().requestGeneration();
    // Already true when requestGeneration() returns, before the event loop has turned, so nothing
    // can slip in between.
    EXPECT_TRUE(editor->generation().generationInFlight());
    waitForIdle(*editor);
    EXPECT_EQ(f.toastText(),
              QStringLiteral("Generation cancelled. Your edits and existing audio were kept."));
    // The first segment had already gone through, yet no part of a cancelled run enters the
    // timeline.
    EXPECT_TRUE(editor->model().scriptBinding()->value().timeline.clips.empty());
    EXPECT_FALSE(editor->generation().generationInFlight());

    // A failing segment reports the service's sentence under its prefix.
    Script script = editor->model().scriptBinding()->value();
    for (Speaker &speaker : script.speakers)
        speaker.voiceID.reset();
    editor->model().scriptBinding()->write(script);
    // The error is handed over as a ready exception, with no run behind it, so the wording is
    // tested apart from the server.
    editor->generation().reportGenerationError(
        std::make_exception_ptr(GenerationError::makeSpeakerMissingVoice(QStringLiteral("Host"))),
        QStringLiteral("Generation failed"));
    EXPECT_TRUE(f.toastText().startsWith(QStringLiteral("Generation failed: ")));
    EXPECT_EQ(f.toasts.currentToast()->type, ToastType::error);
}

// The flag of generateClipVersion() decides between adding and replacing: with true the clip goes
// from 1 take to 2 and then 3, with false it is back to 1.
TEST(ProjectEditorGeneration, anotherTakeAndARegenerationKeepTheClipsPlace)
{
    GenerationEditor f;
    auto editor = f.makeEditor();
    editor->generation().generate();
    waitForIdle(*editor);
    Script script = editor->model().scriptBinding()->value();
    ASSERT_EQ(script.timeline.clips.size(), 2u);
    // Position, trim and volume are set by hand, so any reset by new audio would show in the loop.
    script.timeline.clips[0].startTime = 4;
    script.timeline.clips[0].inPointSeconds = 0.1;
    script.timeline.clips[0].volume = 0.5;
    editor->model().scriptBinding()->write(script);
    const QUuid id = script.timeline.clips[0].id;

    // Starts at 2 because the first generation counts as the first take.
    for (int takes = 2; takes <= 3; ++takes) {
        editor->generation().generateClipVersion(id, true);
        waitForIdle(*editor);
        const TimelineClip clip = editor->model().scriptBinding()->value().timeline.clips[0];
        ASSERT_EQ(clip.takes.size(), size_t(takes));
        // The newest take is last in the list and becomes the active one.
        EXPECT_EQ(clip.activeTakeID, clip.takes.back().id);
        EXPECT_EQ(clip.startTime, 4);
        EXPECT_EQ(clip.inPointSeconds, 0.1);
        EXPECT_EQ(clip.volume, 0.5);
        EXPECT_EQ(f.toastText(), QStringLiteral("Added a new take to the clip in Cold open."));
    }
    editor->generation().generateClipVersion(id, false);
    waitForIdle(*editor);
    EXPECT_EQ(editor->model().scriptBinding()->value().timeline.clips[0].takes.size(), 1u);
    EXPECT_EQ(f.toastText(), QStringLiteral("Regenerated the clip in Cold open."));

    // With nothing selected there is no clip to regenerate, and the user is told so.
    editor->editingController().clearSelection();
    editor->generation().regenerateSelectedClip();
    EXPECT_EQ(f.toastText(), QStringLiteral("Select a generated timeline clip first."));
}

TEST(ProjectEditorGeneration, closingDuringARunCancelsItSavesAndKeepsTheAudio)
{
    GenerationEditor f;
    auto editor = f.makeEditor();
    // The held request is never released in this test, so the run can end only by being cancelled.
    f.server->holdRequest = 2;
    bool held = false;
    f.server->onHeld = [&] { held = true; };
    editor->generation().requestGeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held; }));
    // Leaves unsaved text behind, so that closing has something to save.
    editBody(*editor, QStringLiteral(" More."));
    // One file: the first segment is written, the second is still held at the server.
    const QStringList written = f.takeFiles();
    ASSERT_EQ(written.size(), 1);
    // The run keeps the editor's service until it ends, which is after the editor has gone.
    QPointer<ProjectGenerationService> service(editor->generation().generationService());
    editor.reset();
    ASSERT_TRUE(service);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service; }));
    // The audio already written stays on disk, although the stored timeline below refers to no
    // clip.
    EXPECT_EQ(f.takeFiles(), written);
    const Project stored =
        *std::find_if(f.projects->projects().begin(), f.projects->projects().end(),
                      [&](const Project &p) { return p.id == f.projectID; });
    EXPECT_TRUE(stored.scripts[0].bodyMarkup.endsWith(QStringLiteral(" More.")));
    EXPECT_TRUE(stored.scripts[0].timeline.clips.empty());
}

// The merge takes the clips and the time stamp from the generated script, and the name, body and
// markers from the current one, so edits made during a run survive it.
TEST(ProjectEditorGeneration, theMergeKeepsImportedClipsFirstAndTheStoredScriptsOtherParts)
{
    Script current = makeScript(QStringLiteral("Stored"));
    TimelineClip oldGenerated = makeClip(QStringLiteral("old.wav"));
    TimelineClip imported = makeClip(QStringLiteral("music.wav"));
    imported.kind = TimelineClip::Kind::imported;
    current.timeline.clips = {oldGenerated, imported};
    current.timeline.markers = {TimelineMarker{fixedUuid(30), QStringLiteral("Intro"), 1}};
    current.bodyMarkup = QStringLiteral("edited meanwhile");
    Script generated = current;
    generated.name = QStringLiteral("Old name");
    generated.bodyMarkup = QStringLiteral("as it was");
    TimelineClip fresh = makeClip(QStringLiteral("new.wav"));
    // The imported clip is in both scripts but must come out once: old and music merged with music
    // and new gives music, new.
    generated.timeline.clips = {imported, fresh};
    generated.timeline.markers.clear();
    // Five seconds apart, so that the merged stamp shows which script it came from.
    generated.updatedAt = current.updatedAt.addSecs(5);
    const Script merged = ProjectEditorUpdates::applyingGeneratedScript(generated, current);
    ASSERT_EQ(merged.timeline.clips.size(), 2u);
    EXPECT_EQ(merged.timeline.clips[0], imported);
    EXPECT_EQ(merged.timeline.clips[1], fresh);
    EXPECT_EQ(merged.timeline.markers, current.timeline.markers);
    EXPECT_EQ(merged.name, QStringLiteral("Stored"));
    EXPECT_EQ(merged.bodyMarkup, QStringLiteral("edited meanwhile"));
    EXPECT_EQ(merged.updatedAt, generated.updatedAt);
}

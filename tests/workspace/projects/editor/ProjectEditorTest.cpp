/*
 * Drives a real project editor, on a store in a temporary folder, and checks that its timeline,
 * transport, speakers panel, player and generation follow one selected script. The fixture saves
 * its project, opens an editor on it and calls appear(), which creates the timeline and transport
 * once a script is on screen; the tests then act through one pane and read the result from
 * another. Selection runs both ways: a script segment picks a clip, and a clip's callback reveals
 * a segment. Pulse tokens are compared by difference, since revealing the same thing twice leaves
 * its id unchanged.
 */
#include "workspace/projects/editor/ProjectEditorTestSupport.h"

#include "workspace/speakers/SpeakersPanelModel.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The fixture's first script with two segments, Ann's and Bob's, and three clips: Bob's segment
// made twice (the later one first in the list) and Ann's once; shown. A `voiced` cast speaks with
// a shipped voice, so that nothing keeps the script from being generated.
struct PanesFixture : EditorFixture {
    // The accessors below dereference what this editor holds, so it must exist and have appeared
    // before they are called; the constructor sees to both.
    std::unique_ptr<ProjectEditor> editor;
    QUuid annSegment;
    QUuid bobSegment;
    // The base class is built before these members, so ann.id and bob.id already have their values
    // here.
    TimelineClip annClip = makeClip(QStringLiteral("a.wav"), ann.id);
    TimelineClip laterBobClip = makeClip(QStringLiteral("b.wav"), bob.id);
    TimelineClip earlierBobClip = makeClip(QStringLiteral("c.wav"), bob.id);

    explicit PanesFixture(bool voiced = false)
    {
        // The voice is registered with the engine and given to the whole cast before the editor is
        // made, so the editor starts with both in place.
        if (voiced) {
            SpeechVoiceOption heart;
            heart.id = QStringLiteral("af_heart");
            heart.name = QStringLiteral("Heart");
            engine->setKokoroVoices({heart});
            for (Speaker &speaker : project.speakers)
                speaker.voiceID = QStringLiteral("af_heart");
        }
        Script &first = project.scripts.front();
        first.bodyMarkup = pillText(ann.id) + QStringLiteral("One line.") + pillText(bob.id) +
                           QStringLiteral("Another line.");
        // The clips below store these ids as sourceSegmentID, which is how a segment and its clips
        // find each other. They are taken from the same markup and script id that the project
        // gets.
        const auto segments = ScriptSegmenter::segmentMarkup(first.bodyMarkup, first.id);
        annSegment = segments.at(0).id;
        bobSegment = segments.at(1).id;
        annClip.sourceSegmentID = annSegment;
        annClip.startTime = 0;
        laterBobClip.sourceSegmentID = bobSegment;
        laterBobClip.startTime = 4;
        earlierBobClip.sourceSegmentID = bobSegment;
        // Starting at 2 but listed behind the clip that starts at 4, this one tells a choice by
        // start time from a choice by list position.
        earlierBobClip.startTime = 2;
        first.timeline.clips = {annClip, laterBobClip, earlierBobClip};
        // makeEditor() hands over the project member, so the version the store returns has to be
        // in it before the editor is made.
        project = projects.save(project);
        editor = makeEditor();
        editor->appear();
    }
    // Ends the editor while the clips and ids declared after it still exist; left to the order of
    // declaration, they would be destroyed before it.
    ~PanesFixture() { editor.reset(); }

    ProjectEditorModel &model() const { return editor->model(); }
    TimelineEditor &timeline() const { return *editor->timelineEditor(); }
    TimelineTransport &transport() const { return *editor->timelineTransport(); }
};

} // namespace

// Keeps the pointer to the first timeline through a script switch and a round of disappear and
// appear. A rebuild at either step would change the pointer or raise the signal count above 1.
TEST(ProjectEditor, theTimelineAndItsTransportAreMadeOnceWithTheFirstScriptOnScreen)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    // Connected before appear(), or the one signal would be missed and the count would stay at 0.
    QSignalSpy made(editor.get(), &ProjectEditor::timelineChanged);
    // Nothing plays before the screen comes.
    EXPECT_EQ(editor->timelineEditor(), nullptr);
    EXPECT_EQ(editor->timelineTransport(), nullptr);
    editor->appear();
    ASSERT_NE(editor->timelineEditor(), nullptr);
    ASSERT_NE(editor->timelineTransport(), nullptr);
    // Compared by address: the transport must work on this very timeline editor, not on a second
    // one for the same script.
    EXPECT_EQ(&editor->timelineTransport()->editor(), editor->timelineEditor());
    TimelineEditor *first = editor->timelineEditor();
    editor->model().selectScript(f.project.scripts[1].id);
    editor->disappear();
    editor->appear();
    EXPECT_EQ(editor->timelineEditor(), first);
    EXPECT_EQ(made.count(), 1);

    // Without a script the timeline waits for the first one added.
    EditorFixture empty(0);
    // A fixture made with no scripts still gets the store's blank project, which has one script,
    // so the list is emptied on a copy to reach the state with none.
    Project none = empty.project;
    none.scripts.clear();
    auto without = empty.makeEditor(none);
    without->appear();
    EXPECT_EQ(without->timelineEditor(), nullptr);
    without->model().addScript();
    ASSERT_NE(without->timelineEditor(), nullptr);
    EXPECT_EQ(without->timelineEditor()->script().id, without->model().selectedScriptID());
}

// Bob's clips start at 4 and 2 in list order, and the segment must give the one at 2. Selection
// and reveal are separate state: leaving the segments clears the first and keeps the second.
TEST(ProjectEditor, theCaretInASegmentSelectsAndRevealsItsEarliestClip)
{
    PanesFixture f;
    TimelineEditingController &selection = f.editor->editingController();
    f.editor->selectClip(f.bobSegment);
    EXPECT_EQ(selection.selectedClipID(), f.earlierBobClip.id);
    EXPECT_EQ(f.timeline().revealedClipID(), f.earlierBobClip.id);
    // Revealing the same clip again leaves its id as it was, so the token's step of one is the
    // sole sign of the second request.
    const int token = f.timeline().revealClipPulseToken();
    // The same segment again pulses the clip again.
    f.editor->selectClip(f.bobSegment);
    EXPECT_EQ(f.timeline().revealClipPulseToken(), token + 1);
    f.editor->selectClip(f.annSegment);
    EXPECT_EQ(f.timeline().revealedClipID(), f.annClip.id);

    // Out of every segment, or into one without a clip: nothing is selected, the last reveal
    // stays.
    f.editor->selectClip(std::nullopt);
    EXPECT_FALSE(selection.selectedClipID());
    // The selection is already empty here, so Bob's clip is selected again first; without it the
    // unknown segment would have nothing to clear.
    f.editor->selectClip(f.bobSegment);
    f.editor->selectClip(QUuid::createUuid());
    EXPECT_FALSE(selection.selectedClipID());
    EXPECT_EQ(f.timeline().revealedClipID(), f.earlierBobClip.id);
}

// The picked clip is Bob's later one and has to stay selected, although selectClip() would choose
// the earlier one for the same segment. A select and a double click each raise the reveal token by
// one.
TEST(ProjectEditor, aClipPickedOnTheTimelineRevealsItsSegmentInTheScript)
{
    PanesFixture f;
    const int token = f.editor->scriptRevealPulseToken();
    f.timeline().callbacksFor(f.laterBobClip.id).onSelect();
    EXPECT_EQ(f.editor->editingController().selectedClipID(), f.laterBobClip.id);
    EXPECT_EQ(f.editor->revealedScriptSegmentID(), f.bobSegment);
    EXPECT_EQ(f.editor->scriptRevealPulseToken(), token + 1);
    f.timeline().callbacksFor(f.annClip.id).onDoubleClick();
    EXPECT_EQ(f.editor->revealedScriptSegmentID(), f.annSegment);
    EXPECT_EQ(f.editor->scriptRevealPulseToken(), token + 2);
}

TEST(ProjectEditor, aScriptSwitchHandsEveryPaneTheNewScript)
{
    PanesFixture f;
    // Leaves a revealed clip behind, so that the empty reveal after the switch shows it was
    // cleared and not merely unset.
    f.editor->selectClip(f.bobSegment);
    const QUuid third = f.project.scripts[2].id;
    f.model().selectScript(third);
    ProjectScriptBinding *binding = f.model().scriptBinding();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(f.timeline().script().id, third);
    EXPECT_TRUE(f.timeline().script().timeline.clips.empty());
    EXPECT_FALSE(f.timeline().revealedClipID());
    // Compared by address, because the panel has to share the model's binding for its edits to
    // land in the script on screen.
    EXPECT_EQ(f.editor->speakers().binding(), binding);
    EXPECT_EQ(f.editor->timelinePlayer()->currentScriptID(), third);
    EXPECT_EQ(f.transport().generation().scopeName, QStringLiteral("Script 3"));

    // What the panes write reaches the new script.
    Script edited = f.timeline().script();
    // Script 3 ends with this one clip while Script 1 keeps the fixture's three, so the write went
    // to the new script and left the old one alone.
    edited.timeline.clips = {makeClip(QStringLiteral("d.wav"))};
    binding->write(edited);
    EXPECT_EQ(f.model().workingProject().scripts[2].timeline.clips.size(), 1u);
    EXPECT_EQ(f.model().workingProject().scripts[0].timeline.clips.size(), 3u);
}

TEST(ProjectEditor, aRunningGenerationLocksTheTimelineAndShowsInTheTransport)
{
    PanesFixture f;
    EXPECT_FALSE(f.timeline().isGenerating());
    EXPECT_FALSE(f.transport().generation().isGenerating);
    // Compared with the generation's own answer rather than a fixed text: whatever the reason is,
    // the transport must carry it, and having one means canGenerate is false.
    EXPECT_EQ(f.transport().generation().blockReason,
              f.editor->generation().generationBlockReason());
    EXPECT_EQ(f.transport().generation().canGenerate,
              !f.editor->generation().generationBlockReason());
    EXPECT_EQ(f.transport().generation().scopeName, QStringLiteral("Script 1"));

    // Sets the flag directly, without starting the engine, so both panes are seen to follow the
    // change itself, on and off.
    f.editor->generation().setGenerationInFlight(true);
    EXPECT_TRUE(f.timeline().isGenerating());
    EXPECT_TRUE(f.transport().generation().isGenerating);
    f.editor->generation().setGenerationInFlight(false);
    EXPECT_FALSE(f.timeline().isGenerating());
    EXPECT_FALSE(f.transport().generation().isGenerating);

    // A rename of the script reaches the transport's scope.
    f.model().renameScript(f.project.scripts[0].id, QStringLiteral("Cold open"));
    EXPECT_EQ(f.transport().generation().scopeName, QStringLiteral("Cold open"));
}

TEST(ProjectEditor, theTimelinesCommandsReachTheGenerationAndTheShortcutSheet)
{
    PanesFixture f;
    f.timeline().keys().handle(Qt::Key_Question, Qt::ShiftModifier, QStringLiteral("?"));
    EXPECT_TRUE(f.editor->showKeyboardCheatsheet());

    // A clip's Regenerate and New Take start its generation, which the engine here cannot
    // finish.
    QSignalSpy running(&f.editor->generation(), &ProjectGeneration::generationInFlightChanged);
    // A run signals twice, at its start and its end, and the spy keeps adding up: 2 after this
    // run, 4 after the next. The count also backs the wait, which would return at once if no run
    // had begun.
    f.timeline().callbacksFor(f.annClip.id).onRegenerate();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !f.editor->generation().isGenerationRunning(); }, 30000));
    EXPECT_EQ(running.count(), 2);
    // Matched by its opening words, which leaves the rest of the message free; the full text is
    // printed when the check fails.
    EXPECT_TRUE(f.toastText().startsWith(QStringLiteral("Could not regenerate clip")))
        << f.toastText().toStdString();
    f.timeline().callbacksFor(f.annClip.id).onGenerateAnotherTake();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !f.editor->generation().isGenerationRunning(); }, 30000));
    EXPECT_EQ(running.count(), 4);
    EXPECT_TRUE(f.toastText().startsWith(QStringLiteral("Could not generate another take")))
        << f.toastText().toStdString();
}

// The voiced cast takes away the block reason, so what holds the generation back here is the
// question about the fixture's existing clips. Answering no must leave it idle.
TEST(ProjectEditor, theTransportsGenerateAsksFirstOverGeneratedClips)
{
    PanesFixture f(true);
    ASSERT_FALSE(f.editor->generation().generationBlockReason());
    EXPECT_TRUE(f.transport().generation().canGenerate);
    f.transport().generation().onGenerate();
    EXPECT_TRUE(f.editor->generation().confirmReplaceDialogue());
    f.editor->generation().answerReplaceDialogue(false);
    EXPECT_FALSE(f.editor->generation().isGenerationRunning());
}

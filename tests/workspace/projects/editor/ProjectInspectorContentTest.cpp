/*
 * Checks how the inspector turns a project, its script, the voice assignments and a selected clip
 * into display text. Lengths, word counts and the kind badge are tested directly. Other tests fill
 * Content::Inputs from the local Scope and compare the State that comes back, without an editor,
 * and the last three open a real ProjectEditor to check what it hands over. Inputs holds pointers
 * to the script, the segments and the clip, so a test can change the object behind one and ask for
 * the state again.
 */
#include "workspace/projects/editor/ProjectInspectorContent.h"

#include "ProjectEditorTestSupport.h"
#include "workspace/speakers/SpeakersPanelModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenla {

using namespace quenla::test;
namespace Content = ProjectInspectorContent;

namespace {

using Row = Content::CheckRow;

Row warning(const QString &text)
{
    return {Row::Kind::warning, text};
}

// Rows are compared whole, kind and text, so a change to this sentence in the inspector has to be
// made here too.
Row ready()
{
    return {Row::Kind::ready, QStringLiteral("Ready for generation and export checks.")};
}

// Gives a new id on each call, so two segments of equal text are still different segments. The
// speaker stays unset, as counting words does not need one.
ScriptSegmenter::Segment segmentOf(const QString &text)
{
    return {.id = QUuid::createUuid(), .speakerID = {}, .text = text, .spokenText = text};
}

// Three speakers, Ann, Bob and Cat, and a body of two lines.
struct Scope {
    // Declared first because script and project are built from it, and members are initialised in
    // declaration order. The ids are fixed so that the pills in a body can name the speakers.
    std::vector<Speaker> cast{makeSpeaker(QStringLiteral("Ann"), fixedUuid(1)),
                              makeSpeaker(QStringLiteral("Bob"), fixedUuid(2)),
                              makeSpeaker(QStringLiteral("Cat"), fixedUuid(3))};
    Script script = makeScript(QStringLiteral("Cold open"), cast,
                               pillText(fixedUuid(1)) + QStringLiteral("Hello there. ") +
                                   pillText(fixedUuid(2)) + QStringLiteral("[laughs] Hi"));
    // Takes its own copy of the script at construction: a later change to the script member shows
    // through Inputs::script, not through this project's list.
    Project project = makeProject(QStringLiteral("Plain things"), {script}, cast);

    // Marks the first speakers of the cast as voiced, so 2 stands for Ann and Bob. The number must
    // not exceed 3, since it indexes the cast unchecked. The result points at this scope's script,
    // so the scope has to outlive it.
    Content::Inputs inputs(int assigned, std::optional<QString> reason = {},
                           bool unsupportedTags = false) const
    {
        QSet<QUuid> ids;
        for (int i = 0; i < assigned; ++i)
            ids.insert(cast[size_t(i)].id);
        return {.project = project,
                .script = &script,
                .modelName = QStringLiteral("Kokoro"),
                .canGenerate = !reason,
                .generateBlockReason = reason,
                .hasUnsupportedTags = unsupportedTags,
                .assignedVoiceCount = assigned,
                .assignedSpeakerIDs = ids};
    }
};

} // namespace

// Under a minute the text has one decimal; from a minute on it is minutes and two-digit seconds,
// without hours, so 3725 gives 62 minutes and 5 seconds.
TEST(ProjectInspectorContent, formatsLengthsWithZeroAndNonFiniteAsNothing)
{
    // The form is chosen before rounding: 59.96 is under 60 and reads 60.0s, not 1:00. From 60 on,
    // the total is rounded first and split afterwards: 119.5 becomes 120 and then 2:00, where
    // rounding just the seconds part would give 1:60.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0s"},
        {-3, "0s"},
        {12.34, "12.3s"},
        {59.94, "59.9s"},
        {59.96, "60.0s"},
        {60, "1:00"},
        {90.5, "1:31"},
        {119.5, "2:00"},
        {3725, "62:05"},
        {std::numeric_limits<double>::quiet_NaN(), "0s"},
        {std::numeric_limits<double>::infinity(), "0s"},
        {-std::numeric_limits<double>::infinity(), "0s"},
    };
    // For the huge length after the loop, the expected ending is plain arithmetic: the largest
    // signed 32-bit value, 2147483647, is 35791394 * 60 + 7, and the largest signed 64-bit value
    // leaves 7 seconds too.
    for (const auto &c : cases)
        EXPECT_EQ(Content::formatDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // A length too large for whole seconds is clamped, not converted out of range.
    EXPECT_TRUE(Content::formatDuration(1e300).endsWith(QStringLiteral(":07")));
}

// A tag runs from an opening bracket to the next closing one and parts words as a space would, so
// Hello[pause]world is two words.
TEST(ProjectInspectorContent, countsWordsWithEachTagAsOneSpace)
{
    // Empty brackets are no tag and count as a word, and an unclosed bracket is plain text. In
    // "one [a [b] two" the tag starts at the first opening bracket and takes in the second,
    // leaving two words. Line separator, next line, no-break space, tab and CRLF all part words,
    // and the CRLF pair adds no empty word, which makes 6.
    const struct {
        const char16_t *text;
        qsizetype words;
    } cases[] = {
        {u"[laughs] Hello there", 2},
        {u"Hello[pause]world", 2},
        {u"a [b c] d", 2},
        {u"[]", 1},
        {u"[laughs]", 0},
        {u"", 0},
        {u"an [unclosed tag", 3},
        {u"one [a [b] two", 2},
        {u"line\u2028break\u0085next\u00A0word\tend\r\nx", 6},
        {u"  spaced   out  ", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Content::wordCount(QStringView(c.text)), c.words)
            << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(Content::wordCount({segmentOf(QStringLiteral("[laughs] Hello there")),
                                  segmentOf(QStringLiteral("a [b c] d"))}),
              4);
    // A long script's segments are counted again after every key: a segment kept as it was
    // keeps its count, an edited one (its text replaced, as an edit does) is counted anew, and
    // segments that moved to other places are counted where they are.
    std::vector<ScriptSegmenter::Segment> segments;
    // left() takes 3, 7 and 11 characters in turn, giving "one", "one two" and "one two thr": 1, 2
    // and 3 words. Two rounds make 12.
    for (int i = 0; i < 6; ++i)
        segments.push_back(segmentOf(QStringLiteral("one two three").left(3 + 4 * (i % 3))));
    EXPECT_EQ(Content::wordCount(segments), 12);
    // Puts four words in place of three under the same id, so a count remembered by id alone would
    // stay at 12.
    segments[2].text = QStringLiteral("now four words here");
    EXPECT_EQ(Content::wordCount(segments), 13);
    // Drops the one-word first segment and moves the others down a place, so counts remembered by
    // position alone would go to the wrong segments. 13 - 1 is 12, and the x put in below brings
    // back 13.
    segments.erase(segments.begin());
    EXPECT_EQ(Content::wordCount(segments), 12);
    segments.insert(segments.begin() + 1, segmentOf(QStringLiteral("x")));
    EXPECT_EQ(Content::wordCount(segments), 13);
    EXPECT_EQ(Content::wordCount(std::vector<ScriptSegmenter::Segment>{}), 0);
}

// Of the four blocks three are segments, with 2, 0 and 2 words. Of the two clips one is generated,
// while the length is taken from the clip that ends last, whatever its kind.
TEST(ProjectInspectorContent, scopeCountsTheScriptsSegmentsWordsAndGeneratedClips)
{
    Scope scope;
    // A block of only white space is no segment; a block of only a tag is one, without words.
    scope.script.bodyMarkup = pillText(fixedUuid(1)) + QStringLiteral("Hello there. ") +
                              pillText(fixedUuid(2)) + QStringLiteral("  \n ") +
                              pillText(fixedUuid(3)) + QStringLiteral("[sighs]") +
                              pillText(fixedUuid(1)) + QStringLiteral("a [b c] d");
    TimelineClip imported = makeClip(QStringLiteral("music.wav"));
    imported.kind = TimelineClip::Kind::imported;
    // The clip lasts 1.5 seconds and so ends at 81.5, which rounds to 82 and reads 1:22. Adding up
    // the lengths of both clips would give just 3 seconds.
    imported.startTime = 80;
    TimelineClip generated = makeClip(QStringLiteral("line.wav"), fixedUuid(1));
    scope.script.timeline.clips = {imported, generated};

    Content::State state = Content::state(scope.inputs(3));
    EXPECT_EQ(state.scopeTitle, QStringLiteral("Cold open"));
    EXPECT_EQ(state.modelName, QStringLiteral("Kokoro"));
    EXPECT_EQ(state.segments, QStringLiteral("3"));
    EXPECT_EQ(state.words, QStringLiteral("4"));
    EXPECT_EQ(state.generated, QStringLiteral("1"));
    EXPECT_EQ(state.duration, QStringLiteral("1:22"));

    // Segments handed in by the editor are used as they are.
    const std::vector<ScriptSegmenter::Segment> given{segmentOf(QStringLiteral("one two"))};
    // The body still holds three segments, so the counts of 1 and 2 below must come from the given
    // list.
    Content::Inputs inputs = scope.inputs(3);
    inputs.segments = &given;
    state = Content::state(inputs);
    EXPECT_EQ(state.segments, QStringLiteral("1"));
    EXPECT_EQ(state.words, QStringLiteral("2"));

    // Imported clips alone give a length but no generated clip; clips of no length give none.
    scope.script.timeline.clips = {imported};
    state = Content::state(scope.inputs(3));
    EXPECT_EQ(state.generated, QStringLiteral("0"));
    EXPECT_EQ(state.duration, QStringLiteral("1:22"));
    // Equal in and out points leave nothing to play, and with the start at 0 the end is 0 too.
    // That reads as dashes, the same as an empty timeline, and not as 0s.
    imported.startTime = 0;
    imported.outPointSeconds = 0.5;
    imported.inPointSeconds = 0.5;
    scope.script.timeline.clips = {imported};
    EXPECT_EQ(Content::state(scope.inputs(3)).duration, QStringLiteral("--"));
    scope.script.timeline.clips.clear();
    EXPECT_EQ(Content::state(scope.inputs(3)).duration, QStringLiteral("--"));
}

// Takes the causes of a warning one by one and together. The rows keep a fixed order: block
// reason, expression tags, missing voices. The ready row stands alone, when none of them applies.
TEST(ProjectInspectorContent, checksAndVoicesFollowTheAssignmentsAndTheBlockReason)
{
    Scope scope;
    const QString reason = QStringLiteral("Assign a voice to Bob, Cat.");
    // The ready flag follows canGenerate, not the rows: the first case is ready and still warns
    // that 3 - 1 = 2 speakers lack a voice, while the fourth has all its voices and is held back
    // by the reason.
    const struct {
        int assigned;
        std::optional<QString> reason;
        bool tags;
        const char *summary;
        bool ready;
        std::vector<Row> rows;
    } cases[] = {
        {1,
         {},
         false,
         "1/3 assigned",
         true,
         {warning(QStringLiteral("2 speakers still need voices."))}},
        {2,
         {},
         false,
         "2/3 assigned",
         true,
         {warning(QStringLiteral("1 speaker still need voices."))}},
        {3, {}, false, "3/3 assigned", true, {ready()}},
        {3, reason, false, "3/3 assigned", false, {warning(reason)}},
        {1,
         reason,
         true,
         "1/3 assigned",
         false,
         {warning(reason),
          warning(QStringLiteral("Expression tags need a Chatterbox or Fish voice.")),
          warning(QStringLiteral("2 speakers still need voices."))}},
        {3,
         {},
         true,
         "3/3 assigned",
         true,
         {warning(QStringLiteral("Expression tags need a Chatterbox or Fish voice."))}},
    };
    for (const auto &c : cases) {
        Content::Inputs inputs = scope.inputs(c.assigned, c.reason, c.tags);
        inputs.canGenerate = c.ready;
        const Content::State state = Content::state(inputs);
        EXPECT_EQ(state.voiceSummary, QString::fromLatin1(c.summary));
        EXPECT_EQ(state.ready, c.ready);
        EXPECT_EQ(state.checks, c.rows) << c.summary;
        // Ends the test here if the size is wrong, because the loop below indexes three entries.
        ASSERT_EQ(state.voices.size(), 3u);
        // Voices come in cast order and inputs() assigns from the front, so entry i is marked
        // exactly when i is below the assigned count.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(state.voices[i].name, scope.cast[i].name);
            EXPECT_EQ(state.voices[i].assigned, int(i) < c.assigned);
        }
    }
}

// A null script is a valid input: the counts become zero, the length dashes, and one narrator
// stands in for the cast.
TEST(ProjectInspectorContent, withoutAScriptShowsPlaceholdersAndASingleNarrator)
{
    Scope scope;
    Content::Inputs inputs = scope.inputs(0);
    inputs.script = nullptr;
    Content::State state = Content::state(inputs);
    EXPECT_EQ(state.scopeTitle, QStringLiteral("No script selected"));
    EXPECT_EQ(state.words, QStringLiteral("0"));
    EXPECT_EQ(state.segments, QStringLiteral("0"));
    EXPECT_EQ(state.generated, QStringLiteral("0"));
    EXPECT_EQ(state.duration, QStringLiteral("--"));
    EXPECT_EQ(state.voiceSummary, QStringLiteral("Single narrator"));
    EXPECT_TRUE(state.voices.empty());
    EXPECT_EQ(state.checks, std::vector<Row>{ready()});
    // The ready line wants no voice at all without a script.
    inputs.assignedVoiceCount = 1;
    // With one voice assigned the list is empty: the ready row is gone and no warning takes its
    // place.
    EXPECT_TRUE(Content::state(inputs).checks.empty());

    // A script without speakers is narrated too, and its voices never fall short.
    scope.script.speakers.clear();
    state = Content::state(scope.inputs(0));
    EXPECT_EQ(state.voiceSummary, QStringLiteral("Single narrator"));
    EXPECT_EQ(state.checks, std::vector<Row>{ready()});
}

// The three steps go up in precedence on one project: nothing to go by, then a telling name, then
// a stored kind.
TEST(ProjectInspectorContent, kindBadgeIsTheStoredKindElseTheGuessElseProject)
{
    Project project = makeProject(QStringLiteral("Plain things"), {});
    EXPECT_EQ(Content::kindBadge(project),
              (Content::KindBadge{QStringLiteral("doc.text.fill"), QStringLiteral("8B5CF6"),
                                  QStringLiteral("Project")}));
    project.name = QStringLiteral("Weekly Podcast");
    EXPECT_EQ(Content::kindBadge(project),
              (Content::KindBadge{QStringLiteral("mic.fill"), QStringLiteral("8B5CF6"),
                                  QStringLiteral("Podcast")}));
    // The name still says Weekly Podcast, so this shows the stored kind going before the guess.
    project.kind = ProjectKind::gameDialogue;
    EXPECT_EQ(Content::kindBadge(project),
              (Content::KindBadge{QStringLiteral("theatermasks.fill"), QStringLiteral("EC4899"),
                                  QStringLiteral("Game Dialogue")}));
}

// The active take sets both the badge and the limit on the length; the clip is then changed in
// place to cover imported media and a length of zero.
TEST(ProjectInspectorContent, selectedClipShowsItsKindTakeSourceAndTiming)
{
    Scope scope;
    TimelineClip clip = makeClip(QStringLiteral("a.wav"), fixedUuid(1));
    // The copies of the first take get new ids, because the active take is named by id and a
    // shared one would leave its position open.
    TimelineClip::Take second = clip.takes.front();
    second.id = QUuid::createUuid();
    second.durationSeconds = 4;
    clip.takes.push_back(second);
    clip.takes.push_back(clip.takes.front());
    clip.takes.back().id = QUuid::createUuid();
    // The second of three takes, hence the badge 2/3. Its 4 seconds, not the first take's length,
    // bound the out point.
    clip.activeTakeID = second.id;
    clip.sourceText = QStringLiteral("Hello there.");
    clip.startTime = 0;
    // With the out point beyond the take, the length is 4 - 1 = 3 seconds; the out point taken as
    // it is would give 9 - 1 = 8.
    clip.inPointSeconds = 1;
    // Trimmed to an out point past its take's end: the take's length less the in point.
    clip.outPointSeconds = 9;

    Content::Inputs inputs = scope.inputs(3);
    // Inputs keeps the address, so the changes made to clip further down reach the next state()
    // call without setting it again.
    inputs.selectedClip = &clip;
    std::optional<Content::SelectedClip> shown = Content::state(inputs).selectedClip;
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isMedia);
    EXPECT_EQ(shown->takeBadge, QStringLiteral("2/3"));
    EXPECT_EQ(shown->sourceText, QStringLiteral("Hello there."));
    EXPECT_EQ(shown->start, QStringLiteral("0s"));
    EXPECT_EQ(shown->length, QStringLiteral("3.0s"));

    clip.kind = TimelineClip::Kind::imported;
    // A null text has to come back as no value at all, not as an empty string.
    clip.sourceText = QString();
    clip.startTime = 75.2;
    // The in point now lies at the end of the take, so 4 - 4 leaves nothing, and zero is written
    // 0s without a decimal. The start of 75.2 is past a minute and rounds to 1:15.
    clip.inPointSeconds = 4;
    shown = Content::state(inputs).selectedClip;
    EXPECT_TRUE(shown->isMedia);
    EXPECT_FALSE(shown->sourceText);
    EXPECT_EQ(shown->start, QStringLiteral("1:15"));
    EXPECT_EQ(shown->length, QStringLiteral("0s"));

    inputs.selectedClip = nullptr;
    EXPECT_FALSE(Content::state(inputs).selectedClip);
}

// Reads the state through an editor that has not been sent appear(): the model, its script binding
// and the clip selection are usable before the screen comes.
TEST(ProjectInspectorContent, theEditorHandsItsReasonVoicesModelAndSelectedClip)
{
    EditorFixture fixture(1);
    std::unique_ptr<ProjectEditor> editor = fixture.makeEditor();
    editBody(*editor, pillText(fixture.bob.id) + QStringLiteral("[laughs] Hello there"));
    Content::State state = Content::state(*editor);
    EXPECT_EQ(state.projectName, QStringLiteral("Show"));
    EXPECT_EQ(state.scopeTitle, QStringLiteral("Script 1"));
    EXPECT_EQ(state.modelName, SpeechModelDescriptor::kokoro().displayName);
    EXPECT_EQ(state.voiceSummary, QStringLiteral("0/2 assigned"));
    EXPECT_FALSE(state.ready);
    EXPECT_FALSE(state.supportsTags);
    // front() and back() need a list that is not empty, and two rows at least keep them apart: the
    // block reason comes first, the missing voices last.
    ASSERT_GE(state.checks.size(), 2u);
    EXPECT_EQ(state.checks.front().text,
              editor->generation().generationBlockReason().value_or(QString()));
    EXPECT_EQ(state.checks.back().text, QStringLiteral("2 speakers still need voices."));
    EXPECT_EQ(state.words, QStringLiteral("4"));
    EXPECT_EQ(state.segments, QStringLiteral("2"));
    EXPECT_FALSE(state.selectedClip);

    // The editor's count follows each edit: of the last block, of an earlier one, a new block.
    editBody(*editor, QStringLiteral(" and more"));
    EXPECT_EQ(Content::state(*editor).words, QStringLiteral("6"));
    ScriptBinding &binding = *editor->model().scriptBinding();
    // The replacement works on a copy of the text; the script changes when writeText() hands it
    // back.
    QString body = binding.text();
    binding.writeText(body.replace(QStringLiteral("Hello"), QStringLiteral("Hello big")));
    EXPECT_EQ(Content::state(*editor).words, QStringLiteral("7"));
    editBody(*editor, pillText(fixture.ann.id) + QStringLiteral("Bye now"));
    state = Content::state(*editor);
    EXPECT_EQ(state.words, QStringLiteral("9"));
    EXPECT_EQ(state.segments, QStringLiteral("3"));

    Script script = editor->model().scriptBinding()->value();
    TimelineClip clip = makeClip(QStringLiteral("line.wav"), fixture.ann.id);
    script.timeline.clips = {clip};
    editor->model().scriptBinding()->write(script);
    // Selection is by id, so the clip is written into the script first and the id then names one
    // the script holds.
    editor->editingController().selectOnly(clip.id);
    state = Content::state(*editor);
    ASSERT_TRUE(state.selectedClip);
    EXPECT_EQ(state.selectedClip->length, QStringLiteral("1.5s"));
    EXPECT_EQ(state.generated, QStringLiteral("1"));
}

// The speakers panel and the Voices card count by one rule, also for a model the catalogue does
// not know: a cloned voice is usable there, and no preset is.
TEST(ProjectInspectorContent, theVoicesCardCountsAsTheSpeakersPanelDoes)
{
    EditorFixture fixture(1);
    ReferenceVoiceProfile studio;
    studio.id = fixedUuid(101);
    studio.name = QStringLiteral("Studio Me");
    // Registered before the editor is made; Ann's entry below refers to this profile by its id.
    fixture.engine->setReferenceProfiles({studio});
    // The fixture's catalogue has two models, Kokoro's and "absent", so this id matches neither.
    fixture.project.modelID = QStringLiteral("retired");
    fixture.project.speakers = {
        makeSpeaker(QStringLiteral("Ann"), fixedUuid(1), std::nullopt, studio.id),
        makeSpeaker(QStringLiteral("Bob"), fixedUuid(2), QStringLiteral("af_heart")),
        makeSpeaker(QStringLiteral("Cleo"), fixedUuid(3))};
    // Scripts carry a model id and a cast of their own, so both are copied into them; otherwise
    // they would keep the ones the fixture gave them.
    for (Script &script : fixture.project.scripts) {
        script.modelID = fixture.project.modelID;
        script.speakers = fixture.project.speakers;
    }
    // Opens the changed project straight from memory; the store still has the version made by the
    // fixture.
    std::unique_ptr<ProjectEditor> editor = fixture.makeEditor();
    // Ann's cloned voice counts, Bob's preset does not under this model, and Cleo has no voice: 1
    // of 3, which the panel, the card and the model must agree on.
    EXPECT_EQ(editor->speakers().badge().text, QStringLiteral("1/3"));
    EXPECT_EQ(Content::state(*editor).voiceSummary, QStringLiteral("1/3 assigned"));
    EXPECT_EQ(editor->model().assignedSpeakerIDs(), QSet<QUuid>{fixedUuid(1)});
}

// A stored script may keep the cast of when it was last written; the card lists the project's.
TEST(ProjectInspectorContent, theVoicesCardListsTheProjectsCastWhereTheScriptsLagsBehind)
{
    EditorFixture fixture(1);
    fixture.project.speakers = {makeSpeaker(QStringLiteral("Ann"), fixedUuid(1)),
                                makeSpeaker(QStringLiteral("Bob"), fixedUuid(2)),
                                makeSpeaker(QStringLiteral("Cleo"), fixedUuid(3))};
    // Cuts the script's cast down to Ann while the project keeps three speakers, which brings
    // about the lag.
    for (Script &script : fixture.project.scripts)
        script.speakers = {fixture.project.speakers.front()};
    std::unique_ptr<ProjectEditor> editor = fixture.makeEditor();
    // Makes sure that opening the project did not bring the script's own cast up to date; if it
    // had, the checks below would pass without meeting the case.
    ASSERT_EQ(editor->model().selectedScript()->speakers.size(), 1u);
    const Content::State state = Content::state(*editor);
    ASSERT_EQ(state.voices.size(), 3u);
    EXPECT_EQ(state.voices[1].name, QStringLiteral("Bob"));
    EXPECT_EQ(state.voices[2].name, QStringLiteral("Cleo"));
    // The total comes from the project as well; counted on the script's own cast it would read
    // 0/1.
    EXPECT_EQ(state.voiceSummary, QStringLiteral("0/3 assigned"));
}

} // namespace quenla

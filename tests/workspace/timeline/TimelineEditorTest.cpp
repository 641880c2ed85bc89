/*
 * Drives the timeline editor through its viewport, keys, gestures and clip callbacks, and checks
 * what reaches the script, the selection, the player and the signals. Edits come in by two roads:
 * gestures, keys and commands go through the editing controller and can be undone, while direct
 * writes to the binding stand for changes made elsewhere. Signal spies are set up just before the
 * step they judge, so earlier writes do not count. Many expected numbers rest on the scale of 64
 * pixels per second an editor starts with, or on one the test sets, because distances on screen
 * turn into seconds through it.
 */
#include "TimelineEditorFixture.h"

#include "foundation/Uuid.h"

#include <QFile>
#include <QSignalSpy>

#include <array>
#include <random>

using namespace quenla;
using namespace quenla::test;

// The scale is kept between 4 and 200. The scroll anchor is called for a request that changes the
// stored scale and not for one that leaves it as it was.
TEST_F(TimelineEditorTest, zoomIsClampedAndTinyChangesAreIgnored)
{
    open({clipAt(0, 3)});
    struct Case {
        double request;
        double stored;
        size_t anchorCalls;
    };
    // The cases build on each other, so the calls add up: 64.00005 comes right after 64, is too
    // close to it to count, and leaves the total at 3.
    const std::vector<Case> cases{{250, 200, 1}, {2, 4, 2}, {64, 64, 3}, {64.00005, 64, 3}};
    for (const Case &c : cases) {
        editor->viewport().setPixelsPerSecond(c.request);
        EXPECT_EQ(editor->viewport().pixelsPerSecond(), c.stored) << c.request;
        EXPECT_EQ(anchors.size(), c.anchorCalls) << c.request;
    }
    player.load(editor->script(), project.id);
    player.seek(1.5);
    editor->viewport().setPixelsPerSecond(100);
    // A zoom step hands the anchor the playhead's time with the old and the new scale, in that
    // order.
    EXPECT_EQ(anchors.back(), (std::array<double, 3>{1.5, 64, 100}))
        << "the playhead and both scales";
}

// A fit divides the usable width by the duration, with a floor under each of the two, so neither a
// very short timeline nor a very narrow window gives an extreme scale.
TEST_F(TimelineEditorTest, fitUsesTheLongerDurationAndTheViewportLessItsChrome)
{
    struct Case {
        double viewport;
        double clipLength;
        double fitted;
    };
    // In a viewport of 600 the usable width is 433: 433 / 20 = 21.65. The clip of 2 s is fitted as
    // if it lasted 5 s: 433 / 5 = 86.6. At a width of 200 the usable part does not fall below 100,
    // hence 100 / 20 = 5.
    for (const Case &c : std::vector<Case>{{600, 20, 21.65}, {600, 2, 86.6}, {200, 20, 5}}) {
        open({clipAt(0, c.clipLength)});
        editor->viewport().setViewportWidth(c.viewport);
        editor->viewport().zoomToFit();
        EXPECT_NEAR(editor->viewport().pixelsPerSecond(), c.fitted, 1e-9) << c.clipLength;
        // A fit calls the anchor with time 0 and the same scale twice, unlike a zoom step, which
        // names the playhead and two scales.
        EXPECT_EQ(anchors.back()[0], 0);
        EXPECT_EQ(anchors.back()[1], anchors.back()[2]);
    }

    open({clipAt(0, 3)});
    EXPECT_EQ(editor->contentWidth(), 600) << "5 x 64 + 56 is below the minimum";
    // A mix that is longer than the script's clips (as a render of an edit not yet seen) counts.
    Script longer = editor->script();
    // Only this copy given to the player is longer. The script on show still lasts 3 s, so the 20
    // s below can come from nowhere but the player.
    longer.timeline.clips.front().takes.front().durationSeconds = 20;
    player.load(longer, project.id);
    EXPECT_EQ(editor->timelineDuration(), 20);
    // The longer duration widens the content to 20 x 64 + 56 = 1336, now above the minimum of 600.
    EXPECT_EQ(editor->contentWidth(), 20 * 64 + 56);
    editor->viewport().zoomToFit();
    EXPECT_NEAR(editor->viewport().pixelsPerSecond(), 21.65, 1e-9);
}

// The first fit needs a clip to measure, so an empty timeline leaves it pending and the first clip
// written later sets it off. Once done it does not come back, or it would throw away a zoom the
// user chose.
TEST_F(TimelineEditorTest, theFirstFitWaitsForAClipAndHappensOnce)
{
    open({});
    editor->appear();
    drainEvents();
    EXPECT_FALSE(editor->viewport().hasAppliedInitialFit());
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 64);

    Timeline first;
    first.clips = {clipAt(0, 2)};
    writeTimeline(first);
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 64) << "deferred one turn";
    // The 2 s clip counts as 5 s and no width was set, so the viewport's starting width gives the
    // same 433 / 5 = 86.6 as a width of 600.
    ASSERT_TRUE(waitFor([&] { return editor->viewport().pixelsPerSecond() != 64; }));
    EXPECT_NEAR(editor->viewport().pixelsPerSecond(), 86.6, 1e-9);

    editor->viewport().setPixelsPerSecond(50);
    Timeline second = timeline();
    // The timeline now runs to 12 s, which a second fit would answer with another scale; 50 has to
    // stay.
    second.clips.push_back(clipAt(10, 2));
    writeTimeline(second);
    drainEvents();
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 50);
}

// Clips are listed by start time with a stable order for ties. Without it, clips that start
// together could change places between two calls, and with them anything that walks the list.
TEST_F(TimelineEditorTest, derivedListsKeepStoredOrderForEqualStarts)
{
    // Stored starts are 3, 1, 1, 1, so the sorted order is 1, 2, 3 and then 0.
    open({clipAt(3, 1), clipAt(1, 1), clipAt(1, 1, Kind::imported), clipAt(1, 1)});
    const std::vector<QUuid> expected{id(1), id(2), id(3), id(0)};
    EXPECT_EQ(editor->orderedClipIDs(), expected);
    // The selection is given as 3 then 1, yet the selected clips come back in timeline order, 1
    // then 3. The primary clip stays the one named in the second argument.
    controller.setSelection({id(3), id(1)}, id(3));
    const auto selected = editor->selectedClips();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].id, id(1));
    EXPECT_EQ(selected[1].id, id(3));
    EXPECT_EQ(editor->selectedClip()->id, id(3));
    // Imported clips count as media and generated ones as dialogue, so the four clips split three
    // to one.
    EXPECT_EQ(editor->dialogueClips().size(), 3u);
    EXPECT_EQ(editor->mediaClips().front().id, id(2));
}

// The inspector belongs to the selection and not to one clip: it opens on a double click, follows
// a move to another clip, and closes when nothing is selected.
TEST_F(TimelineEditorTest, theInspectorClosesWhenTheSelectionIsCleared)
{
    open({clipAt(0, 1), clipAt(2, 1)});
    editor->callbacksFor(id(0)).onDoubleClick();
    EXPECT_TRUE(editor->showInspector());
    editor->callbacksFor(id(1)).onSelect();
    EXPECT_TRUE(editor->showInspector()) << "another clip keeps it open";
    EXPECT_EQ(editor->selectedClip()->id, id(1));
    QSignalSpy changed(editor.get(), &TimelineEditor::changed);
    // Cleared on the controller and not through the editor, so the editor has to notice it by
    // itself and tell its views.
    controller.clearSelection();
    EXPECT_FALSE(editor->showInspector());
    bool inspector = false;
    // One change may be told in several signals, so the aspect is looked for in all of them.
    for (const auto &arguments : changed)
        inspector |= arguments.front().value<TimelineEditor::Aspects>().testFlag(Aspect::inspector);
    EXPECT_TRUE(inspector);
}

// An emptied timeline has nothing to play, so the write that removes the last clip must stop the
// sound and any render, and set the shuttle speed back to 0.
TEST_F(TimelineEditorTest, removingTheLastClipStopsThePlayerAndTheShuttle)
{
    open({clipAt(0, 4)});
    editor->appear();
    startPlaying();
    controller.setJklSpeed(2);
    // The clip goes by a plain write, not by a delete command, so the editor has to act on what
    // the script now holds. The checks follow with no turn of the event loop between.
    writeTimeline(Timeline{});
    EXPECT_EQ(controller.jklSpeed(), 0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isRendering());
    EXPECT_EQ(outputs.back()->calls.back(), QStringLiteral("stop"));
}

// Markers are not heard, so writing one must neither start a render nor break off playback. A clip
// that moves changes the mix and does start one.
TEST_F(TimelineEditorTest, markerEditsDoNotRenderTheMixAgain)
{
    open({clipAt(0, 4)});
    editor->appear();
    startPlaying();
    // Taken after playback has begun, so the render that playback needed is already in the count.
    const qsizetype rendered = renders.destinations.size();
    Timeline marked = timeline();
    marked.markers.push_back(TimelineMarker{QUuid::createUuid(), QStringLiteral("Chapter 1"), 1});
    writeTimeline(marked);
    drainEvents();
    EXPECT_EQ(renders.destinations.size(), rendered);
    EXPECT_TRUE(player.isPlaying());

    Timeline moved = timeline();
    moved.clips.front().startTime = 1;
    // The new render is asked for within this write: the count is one higher before any event has
    // run.
    writeTimeline(moved);
    EXPECT_EQ(renders.destinations.size(), rendered + 1) << "a clip edit does";
}

// The segmenter runs over the whole text, so an edit that leaves the text alone must not set it
// off. The count shows whether it ran, which the resulting segments would not.
TEST_F(TimelineEditorTest, onlyAChangedScriptTextIsSegmentedAgain)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    open({clipAt(0, 1)}, pillText(ann.id) + QStringLiteral("Hello there."), {ann});
    editor->appear();
    EXPECT_EQ(editor->segments().segmentationCount(), 1);
    ASSERT_EQ(editor->segments().segments().size(), 1u);

    Timeline moved = timeline();
    moved.clips.front().startTime = 2;
    writeTimeline(moved);
    EXPECT_EQ(editor->segments().segmentationCount(), 1);

    Script edited = binding->value();
    // Text added without a speaker pill belongs to the segment before it, so the count of runs
    // rises while there is still one segment.
    edited.bodyMarkup += QStringLiteral(" More.");
    binding->write(edited);
    EXPECT_EQ(editor->segments().segmentationCount(), 2);
    EXPECT_EQ(editor->segments().segments().front().text, QStringLiteral("Hello there. More."));
}

// A typed key changes the text alone: the lanes and the bar are told only when the edit changes
// what they show of it, a clip's sync with its segment or the count of segments.
TEST_F(TimelineEditorTest, aTextEditReachesTheViewsOnlyWhenItChangesAClipsSync)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    const QString body = pillText(ann.id) + QStringLiteral("Hello there.\n") + pillText(ann.id) +
                         QStringLiteral("Second line.");
    TimelineClip first = clipAt(0, 1);
    first.speakerID = ann.id;
    first.sourceText = QStringLiteral("Hello there.");
    first.sourceSegmentID = ScriptSegmenter::stableSegmentID(std::nullopt, 0);
    open({first}, body, {ann});
    // The clip speaks the first segment of the shown script.
    Timeline linked = timeline();
    linked.clips.front().sourceSegmentID = ScriptSegmenter::stableSegmentID(editor->script().id, 0);
    writeTimeline(linked);
    editor->appear();
    ASSERT_FALSE(editor->segments().isStale(clip(0)));

    struct Case {
        const char *what;
        QString body;
        bool told;
    };
    // Each case starts from the text the one before it left. What counts is therefore the step:
    // from in sync to stale is told, from stale to still stale is not, and from two segments to
    // three is told even though the clip's own line is untouched.
    const std::vector<Case> cases = {
        {"a letter typed in the second line",
         pillText(ann.id) + "Hello there.\n" + pillText(ann.id) + "Second lines.", false},
        {"the clip's own line edited",
         pillText(ann.id) + "Hello there!\n" + pillText(ann.id) + "Second lines.", true},
        {"typed on in the stale line",
         pillText(ann.id) + "Hello there!!\n" + pillText(ann.id) + "Second lines.", false},
        {"the line put back",
         pillText(ann.id) + "Hello there.\n" + pillText(ann.id) + "Second lines.", true},
        {"a third segment",
         pillText(ann.id) + "Hello there.\n" + pillText(ann.id) + "Second lines." +
             pillText(ann.id) + "Third.",
         true},
    };
    // The text can arrive alone or as part of a whole script. Both roads must tell the same edits
    // and stay silent on the same others.
    for (const bool wholeScript : {false, true}) {
        for (const Case &c : cases) {
            // New spies for each case, so the counts belong to this one edit.
            QSignalSpy changes(editor.get(), &TimelineEditor::changed);
            QSignalSpy content(editor.get(), &TimelineEditor::contentChanged);
            if (wholeScript) {
                Script edited = binding->value();
                edited.bodyMarkup = c.body;
                binding->write(edited);
            } else {
                binding->writeText(c.body);
            }
            bool clips = false;
            for (const auto &arguments : changes)
                clips |= arguments.front().value<TimelineEditor::Aspects>().testFlag(Aspect::clips);
            EXPECT_EQ(clips, c.told) << c.what << (wholeScript ? ", written whole" : "");
            EXPECT_EQ(content.size(), c.told ? 1 : 0) << c.what;
            // Silence towards the views must not mean old data: the script and its segments are
            // current after every edit, told or not.
            EXPECT_EQ(editor->script().bodyMarkup, c.body) << c.what;
            EXPECT_EQ(editor->segments().segments(),
                      ScriptSegmenter::segmentMarkup(c.body, editor->script().id))
                << c.what;
        }
        // Back to the start for the same edits written whole.
        binding->writeText(body);
    }
}

// Random text edits of a script whose clips find their segments by id and by text: the views
// are told exactly when a whole reckoning of every clip's sync differs from the one before.
TEST_F(TimelineEditorTest, theViewsAreToldOfEverySyncChangeARandomTextEditMakes)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    const Speaker ben = makeSpeaker(QStringLiteral("Ben"), fixedUuid(2));
    const QStringList texts = {"One.", "Two.", "Three.", "One.", "Four."};
    const auto bodyOf = [&](const QStringList &lines) {
        QString body;
        // The speaker follows from the line's index, even for Ann and odd for Ben, so adding or
        // removing a line also changes the speaker of all the lines after it.
        for (qsizetype i = 0; i < lines.size(); ++i)
            body += pillText(i % 2 ? ben.id : ann.id) + lines[i] + u'\n';
        return body;
    };
    QStringList lines = texts;
    open({}, bodyOf(lines), {ann, ben});
    // A clip for each line, found by its id; one made from text the script has twice, and one
    // whose id names no segment, found by its text alone.
    Timeline timed = timeline();
    for (qsizetype i = 0; i < lines.size() + 1; ++i) {
        TimelineClip clip = clipAt(double(i), 1);
        clip.speakerID = i % 2 ? ben.id : ann.id;
        clip.sourceText = i < lines.size() ? lines[i] : QStringLiteral("Two.");
        clip.sourceSegmentID =
            ScriptSegmenter::stableSegmentID(editor->script().id, i < lines.size() ? i : 40);
        timed.clips.push_back(clip);
    }
    writeTimeline(timed);
    editor->appear();
    // Works out every clip's state afresh: 1 for stale, 2 for out of sync with its id, 3 for both,
    // and the number of segments at the end. Two such lists differ exactly when the views have
    // something new to show.
    const auto reckoning = [&] {
        std::vector<int> marks;
        for (const TimelineClip &clip : timeline().clips)
            marks.push_back(int(editor->segments().isStale(clip)) +
                            2 * int(editor->segments().isOutOfSyncWithItsID(clip)));
        marks.push_back(int(editor->segments().segments().size()));
        return marks;
    };
    const QStringList choices = {"One.", "Two.", "Three.", "Four.", "Five.", "Two!", " "};
    // The fixed seed makes the engine give the same numbers on every run, so a failure can be met
    // again.
    std::mt19937 random(76);
    for (int step = 0; step < 300; ++step) {
        // Must be taken before the write, since it reads the segments the editor holds at that
        // moment.
        const std::vector<int> before = reckoning();
        // Built anew in each step because the number of lines changes.
        std::uniform_int_distribution<qsizetype> line(0, lines.size() - 1);
        std::uniform_int_distribution<qsizetype> choice(0, choices.size() - 1);
        // Of five steps one inserts, one removes and three replace, so the script stays at five or
        // six lines and its clips keep finding matches. A replacement may pick the text already
        // there, and such an edit must not be told.
        switch (step % 5) {
        case 0:
            lines.insert(line(random), choices[choice(random)]);
            break;
        case 1:
            if (lines.size() > 2)
                lines.removeAt(line(random));
            break;
        default:
            lines[line(random)] = choices[choice(random)];
        }
        QSignalSpy changes(editor.get(), &TimelineEditor::changed);
        binding->writeText(bodyOf(lines));
        bool told = false;
        for (const auto &arguments : changes)
            told |= arguments.front().value<TimelineEditor::Aspects>().testFlag(Aspect::clips);
        // Compares both ways: a change that was missed fails, and so does a signal sent for
        // nothing.
        ASSERT_EQ(told, reckoning() != before)
            << "step " << step << ": " << lines.join(u'|').toStdString();
    }
}

// A long timeline's marks of sync are worked out in turns after the open: once they are whole
// the views are told of a text edit exactly as with marks made at once, also for the stale clips
// far down the timeline; an edit made before they are whole is told, and the marks are whole
// again after it; an editor closed before they are whole leaves no turn behind.
TEST_F(TimelineEditorTest, aLongTimelinesMarksComeInTurnsAndTellEditsAsWholeOnes)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    constexpr int kLines = 30000;
    // The last three of the 30000 clips, 29997 to 29999, are stale from the start. They sit at the
    // far end, where marking in turns gets late if it goes from the front.
    constexpr int kStaleFrom = 29997;
    QStringList lines;
    const auto bodyOf = [&] {
        QString body;
        for (const QString &line : lines)
            body += pillText(ann.id) + line + u'\n';
        return body;
    };
    std::vector<TimelineClip> clips;
    for (int i = 0; i < kLines; ++i) {
        lines.append(QStringLiteral("Line %1.").arg(i));
        TimelineClip clip = clipAt(double(i), 0.5);
        clip.speakerID = ann.id;
        clips.push_back(clip);
    }
    const QStringList original = lines;
    // This first editor only serves to get the project and the script's id, which the links below
    // need. Each part of the test then begins with reopen().
    open(clips, bodyOf(), {ann});
    // Each clip made from its line, the last few from text the script no longer has.
    Timeline linked = timeline();
    for (int i = 0; i < kLines; ++i) {
        TimelineClip &clip = linked.clips[size_t(i)];
        clip.sourceSegmentID = ScriptSegmenter::stableSegmentID(editor->script().id, i);
        clip.sourceText = i < kStaleFrom ? lines[i] : QStringLiteral("Older %1.").arg(i);
    }
    // Starts over from the linked timeline and the original lines. The editor goes first because
    // it works on the binding that is replaced here, and the new one is made with the script
    // already at full length.
    const auto reopen = [&] {
        editor.reset();
        lines = original;
        project.scripts[0].bodyMarkup = bodyOf();
        project.scripts[0].timeline = linked;
        binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
        editor = std::make_unique<TimelineEditor>(*binding, project.id, projects, player,
                                                  controller, toasts);
    };
    // Letters typed at the end of a line (before its full stop), a line added before it, or the
    // line as it now stands.
    const auto toldOf = [&](int line, const QString &letters) {
        if (letters.isEmpty())
            lines.insert(line, QStringLiteral("New."));
        else if (letters != lines[line])
            lines[line].insert(lines[line].size() - 1, letters);
        QSignalSpy changes(editor.get(), &TimelineEditor::changed);
        binding->writeText(bodyOf());
        bool told = false;
        for (const auto &arguments : changes)
            told |= arguments.front().value<TimelineEditor::Aspects>().testFlag(Aspect::clips);
        return told;
    };

    reopen();
    ASSERT_FALSE(editor->clipMarksWhole()) << "a timeline this long is marked in turns";
    ASSERT_TRUE(waitFor([&] { return editor->clipMarksWhole(); }));
    EXPECT_FALSE(toldOf(kStaleFrom + 1, QStringLiteral("x")))
        << "a stale clip's line typed into stays stale";
    // The line is set to the clip's own text first and then passed as it stands, so toldOf()
    // writes it without adding letters.
    lines[kStaleFrom + 2] = QStringLiteral("Older %1.").arg(kStaleFrom + 2);
    EXPECT_TRUE(toldOf(kStaleFrom + 2, lines[kStaleFrom + 2])) << "a stale clip's text back";
    EXPECT_TRUE(toldOf(20, QStringLiteral("y"))) << "an in-step clip goes stale";
    EXPECT_FALSE(toldOf(20, QStringLiteral("y"))) << "and stays so";
    // The index equals the number of lines, so the insert appends. No clip changes its state, and
    // only the count of segments is new.
    EXPECT_TRUE(toldOf(kLines, QString())) << "a line added at the end: one segment more";
    // A line added at the top: every clip's id now names the segment before its own, and each
    // finds its segment by its text (one look each, not a read of every segment's text).
    EXPECT_TRUE(toldOf(0, QString()));
    EXPECT_FALSE(editor->segments().isStale(clip(25000)));
    EXPECT_EQ(editor->segments().resolve(clip(25000))->text, QStringLiteral("Line 25000."));
    EXPECT_TRUE(editor->segments().isStale(clip(20))) << "edited before";
    EXPECT_TRUE(editor->segments().isStale(clip(kStaleFrom + 1)));

    // An edit before the marks are whole is told, and they are whole after it.
    reopen();
    ASSERT_FALSE(editor->clipMarksWhole());
    // Marks that are only partly worked out cannot show that nothing changed, so the edit is told.
    // The marks are then complete with no turn of the event loop in between, and the next two
    // calls are judged as usual.
    EXPECT_TRUE(toldOf(25000, QStringLiteral("z")));
    EXPECT_TRUE(editor->clipMarksWhole());
    EXPECT_FALSE(toldOf(25000, QStringLiteral("z")));
    EXPECT_TRUE(toldOf(kStaleFrom - 1, QStringLiteral("w")));

    // Closed while marking.
    reopen();
    ASSERT_FALSE(editor->clipMarksWhole());
    // Any turn still queued would run in drainEvents() on an editor that is gone. The write after
    // it checks the same for the binding, which outlives the editor. This part has no expectation
    // of its own; it passes by running through.
    editor.reset();
    drainEvents();
    lines[1] += u'v';
    binding->writeText(bodyOf());
    drainEvents();
}

TEST_F(TimelineEditorTest, gapBlocksAndSpeakerDots)
{
    // Four speakers against a limit of three dots, and clips that use them in reverse, so the
    // order of the dots can be told apart from the order of the cast.
    std::vector<Speaker> cast;
    for (int i = 1; i <= 4; ++i)
        cast.push_back(makeSpeaker(QStringLiteral("S%1").arg(i), fixedUuid(i)));
    // The gaps are 1 to 1.3, 2.3 to 2.31 and 3.31 to 5.
    std::vector<TimelineClip> clips{clipAt(0, 1), clipAt(1.3, 1), clipAt(2.31, 1), clipAt(5, 1)};
    for (int i = 0; i < 4; ++i)
        clips[size_t(i)].speakerID = fixedUuid(4 - i);
    open(clips, {}, cast);

    auto blocks = editor->gapBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    // 0.3 s x 64 = 19.2 pixels, too narrow for a label. The centre lies at the 16 pixels of inset,
    // plus 64 for the first second, plus half the gap's width.
    EXPECT_NEAR(blocks[0].width, 19.2, 1e-9);
    EXPECT_FALSE(blocks[0].labelVisible);
    EXPECT_EQ(blocks[0].label(), QStringLiteral("0.3s"));
    EXPECT_NEAR(blocks[0].centerX, 16 + 64 + 9.6, 1e-9);
    // 0.01 s would be 0.64 pixels wide, so the block is widened to 2 to stay visible.
    EXPECT_EQ(blocks[1].width, 2) << "0.01 s";
    EXPECT_TRUE(blocks[2].labelVisible);
    editor->gestures().gapTap(blocks[0].gap);
    blocks = editor->gapBlocks();
    EXPECT_TRUE(blocks[0].selected);
    // Selecting a gap shows its label even where the block is too narrow for one otherwise.
    EXPECT_TRUE(blocks[0].labelVisible);

    // The selected gap outlives other edits of the timeline, with its new times.
    Timeline edited = timeline();
    edited.markers.push_back(TimelineMarker{QUuid::createUuid(), QStringLiteral("Chapter 1"), 4});
    edited.clips[1].startTime = 1.4;
    writeTimeline(edited);
    ASSERT_TRUE(controller.selectedGap());
    // The gap is known by the clip that follows it, which is how it is found again after its times
    // have changed.
    EXPECT_EQ(controller.selectedGap()->afterClipID, id(1));
    EXPECT_DOUBLE_EQ(controller.selectedGap()->endTime, 1.4);
    EXPECT_TRUE(editor->gapBlocks()[0].selected);
    Timeline closed = timeline();
    // Clip 1 now starts exactly where clip 0 ends, so there is no gap left between them.
    closed.clips[1].startTime = 1;
    writeTimeline(closed);
    EXPECT_FALSE(controller.selectedGap()) << "a gap that is gone is no longer selected";
    writeTimeline(edited);

    auto dots = editor->speakerDots();
    // Clips in time order use speakers 4, 3, 2 and 1; the first three get dots.
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0].id, fixedUuid(4));
    EXPECT_EQ(dots[2].id, fixedUuid(2));
    Script fewer = binding->value();
    fewer.speakers.erase(fewer.speakers.begin() + 2); // S3, among the first three
    binding->write(fewer);
    dots = editor->speakerDots();
    // The first three speakers are picked before the missing one is dropped. Speaker 1 therefore
    // does not move up, and two dots remain.
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(dots[1].id, fixedUuid(2));
    EXPECT_TRUE(editor->mediaHintVisible()) << "dialogue only: the drop hint shows";
}

// Plain keys act on the selected gap if there is one and on the playhead if not. The steps share
// one timeline, and later numbers rest on the earlier edits.
TEST_F(TimelineEditorTest, plainKeysAndTheirResults)
{
    open({clipAt(0, 2), clipAt(2.3, 2), clipAt(5, 5)});
    editor->appear();
    using R = TimelineKeys::Result;
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                           const QString &text = {}) {
        return editor->keys().handle(key, modifiers, text);
    };

    // Right with a gap selected nudges it, twice, and leaves the playhead.
    player.seek(3);
    editor->gestures().gapTap(editor->gapBlocks().front().gap);
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    EXPECT_EQ(press(Qt::Key_Right), R::handled);
    // A nudge widens the gap by 0.05 s and carries the later clips along: 2.3 becomes 2.35 and 5
    // becomes 5.05. After the second press they stand at 2.4 and 5.1.
    EXPECT_NEAR(clip(1).startTime, 2.35, 1e-9);
    EXPECT_NEAR(clip(2).startTime, 5.05, 1e-9);
    ASSERT_TRUE(controller.selectedGap());
    EXPECT_NEAR(controller.selectedGap()->endTime, 2.35, 1e-9);
    EXPECT_EQ(press(Qt::Key_Right), R::handled);
    EXPECT_NEAR(clip(1).startTime, 2.4, 1e-9) << "the gap stays selected across the edit";
    EXPECT_EQ(history.count(), 2);
    EXPECT_EQ(player.playheadTime(), 3);

    // Escape clears it; then Right moves the playhead.
    EXPECT_EQ(press(Qt::Key_Escape), R::handled);
    EXPECT_FALSE(controller.selectedGap());
    EXPECT_EQ(press(Qt::Key_Right), R::handled);
    // With no gap selected an arrow key moves the playhead by a whole second.
    EXPECT_EQ(player.playheadTime(), 4);
    EXPECT_EQ(press(Qt::Key_Left), R::handled);
    EXPECT_EQ(player.playheadTime(), 3);

    // Modified presses belong to the shortcuts.
    for (const auto &[key, modifiers, text] :
         std::vector<std::tuple<Qt::Key, Qt::KeyboardModifiers, QString>>{
             {Qt::Key_S, Qt::ControlModifier, QStringLiteral("s")},
             {Qt::Key_Left, Qt::AltModifier, QString()},
             {Qt::Key_K, Qt::MetaModifier, QStringLiteral("k")}})
        EXPECT_EQ(press(key, modifiers, text), R::ignored);
    EXPECT_EQ(player.playheadTime(), 3);

    // Shift-S splits the clip under the playhead; "?" opens the cheat sheet.
    player.seek(6);
    EXPECT_EQ(press(Qt::Key_S, Qt::ShiftModifier, QStringLiteral("S")), R::handled);
    ASSERT_EQ(timeline().clips.size(), 4u);
    // The clip starts at 5.1 after the two nudges, so its first part ends 0.9 s into the take, and
    // the second part starts at 6 and becomes the selection.
    EXPECT_NEAR(clip(2).outPointSeconds, 6 - clip(2).startTime, 1e-9);
    EXPECT_EQ(clip(3).startTime, 6);
    EXPECT_EQ(controller.selectedClipID(), id(3));
    EXPECT_EQ(press(Qt::Key_Question, Qt::ShiftModifier, QStringLiteral("?")), R::handled);
    EXPECT_EQ(cheatsheets, 1);

    // End goes to the player's duration; Home to 0.
    EXPECT_EQ(press(Qt::Key_End), R::handled);
    EXPECT_EQ(player.playheadTime(), player.totalDuration());
    // The nudges moved the last clip's end from 10 to 10.1, and the player has to know of it for
    // End to land there.
    EXPECT_NEAR(player.totalDuration(), 10.1, 1e-9);
    EXPECT_EQ(press(Qt::Key_Home), R::handled);
    EXPECT_EQ(player.playheadTime(), 0);

    // A split with the playhead outside the selected clip only says so.
    controller.selectOnly(id(0));
    // 0.005 s lies within the clip's 0 to 2 but too near its edge to split it. The key still
    // counts as handled, since the user gets a message.
    player.seek(0.005);
    EXPECT_EQ(press(Qt::Key_S, Qt::NoModifier, QStringLiteral("s")), R::handled);
    EXPECT_EQ(timeline().clips.size(), 4u);
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_EQ(toasts.currentToast()->message,
              QStringLiteral("Move the playhead inside the selected clip, or clear the selection "
                             "to split another clip."));
}

// Space first sets the shuttle speed to 0, even on an empty timeline where it then does nothing
// more and reports the key as ignored.
TEST_F(TimelineEditorTest, spaceResetsTheShuttleAndPlaysOnlyWithClips)
{
    open({});
    controller.setJklSpeed(2);
    EXPECT_EQ(editor->keys().handle(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")),
              TimelineKeys::Result::ignored);
    EXPECT_EQ(controller.jklSpeed(), 0);

    open({clipAt(0, 3)});
    editor->appear();
    EXPECT_EQ(editor->keys().handle(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")),
              TimelineKeys::Result::handled);
    ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }));
    // Pausing takes effect at once, whereas starting has to be waited for.
    editor->keys().handle(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(player.isPlaying());
}

// A clip is matched to a segment by its text first and by its stored id if the text is not found.
// The text is what was spoken, while the id only names a place in the script that another line may
// have taken since.
TEST_F(TimelineEditorTest, aClipStandsForTheSegmentItsTextNowLivesIn)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    const Speaker bob = makeSpeaker(QStringLiteral("Bob"), fixedUuid(2));
    const QString body = pillText(ann.id) + QStringLiteral("First line.\n") + pillText(bob.id) +
                         QStringLiteral("Second line.");
    open({}, body, {ann, bob});
    editor->appear();
    const auto segments = editor->segments().segments();
    ASSERT_EQ(segments.size(), 2u);

    auto generated = [&](const ScriptSegmenter::Segment &segment, const QString &text) {
        TimelineClip made = clipAt(0, 1);
        made.sourceSegmentID = segment.id;
        made.sourceText = text;
        made.speakerID = segment.speakerID;
        return made;
    };
    // Made from the first line, which was edited since: its own segment, stale.
    const TimelineClip edited = generated(segments[0], QStringLiteral("First line, old."));
    // \"First line, old.\" stands nowhere in the script, so the id decides; the text differs, so
    // the clip is stale.
    EXPECT_EQ(editor->segments().resolve(edited)->id, segments[0].id);
    EXPECT_TRUE(editor->segments().isStale(edited));
    // Made from Bob's line when it stood first (another id): the unique text match, not stale.
    TimelineClip moved = generated(segments[1], QStringLiteral("  Second line.\n"));
    moved.sourceSegmentID = segments[0].id;
    // The id names Ann's first line, yet the text is found in Bob's second one, and the text wins.
    EXPECT_EQ(editor->segments().resolve(moved)->id, segments[1].id);
    EXPECT_FALSE(editor->segments().isStale(moved));
    // The block input carries it.
    Timeline placed;
    placed.clips = {edited};
    writeTimeline(placed);
    EXPECT_TRUE(editor->clipBlockInput(id(0), {})->isStale);
}

// The modifiers are asked for at the moment of each click. Shift extends the selection, Ctrl adds
// or removes one clip, and a click that leaves its clip selected reveals that clip's segment.
TEST_F(TimelineEditorTest, theClickRuleReadsTheModifiersOfEachClick)
{
    std::vector<TimelineClip> clips{clipAt(0, 1), clipAt(2, 1), clipAt(4, 1)};
    // The script has no text, so these ids name no segment; the callback hands on the id stored in
    // the clip.
    for (TimelineClip &c : clips)
        c.sourceSegmentID = QUuid::createUuid();
    open(clips);
    editor->callbacksFor(id(0)).onSelect();
    EXPECT_EQ(revealed, std::vector<std::optional<QUuid>>{clip(0).sourceSegmentID});
    held = Qt::ShiftModifier | Qt::ControlModifier;
    editor->callbacksFor(id(2)).onSelect();
    // Shift takes the range from clip 0 to clip 2 and so brings in clip 1. Ctrl alone would have
    // given two clips.
    EXPECT_EQ(controller.selectedClipIDs().size(), 3u) << "Shift is read before Ctrl";
    held = Qt::NoModifier;
    editor->callbacksFor(id(0)).onSelect();
    EXPECT_EQ(revealed.size(), 3u);
    held = Qt::ControlModifier;
    editor->callbacksFor(id(1)).onSelect();
    EXPECT_EQ(controller.selectedClipIDs(), (std::vector<QUuid>{id(0), id(1)}));
    EXPECT_EQ(revealed.size(), 4u);
    editor->callbacksFor(id(1)).onSelect();
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{id(0)});
    EXPECT_EQ(revealed.size(), 4u) << "removing a clip reveals nothing";
}

TEST_F(TimelineEditorTest, dropsSnapClampAndMoveTheSelectionOfOneKind)
{
    struct Case {
        const char *name;
        double playhead;
        double otherStart;
        double otherLength;
        double delta;
        double landed;
    };
    // The clip goes from 5 by 2.9 to 7.9. In the first case the other clip's end at 8.05 is 0.15 s
    // away and takes it. In the second that end, at 7.92, is nearer than the playhead at 7.75, but
    // the playhead wins.
    const std::vector<Case> cases{
        {"beside a clip ending at 8.05", 0, 7.05, 1, 2.9, 8.05},
        {"the playhead comes first", 7.75, 6.92, 1, 2.9, 7.75},
        {"nothing within 0.2 s", 0, 20, 1, 2.9, 7.9},
    };
    for (const Case &c : cases) {
        open({clipAt(5, 1), clipAt(c.otherStart, c.otherLength, Kind::imported)});
        editor->appear();
        // Snapping reaches 8 pixels, which is 0.2 s at this scale. Set after appear(), so the
        // distances in the cases hold.
        editor->viewport().setPixelsPerSecond(40);
        player.seek(c.playhead);
        editor->callbacksFor(id(0)).onDragUpdate(c.delta);
        EXPECT_EQ(editor->gestures().activeDragClipID(), id(0)) << c.name;
        editor->callbacksFor(id(0)).onDragCommit(c.delta);
        EXPECT_NEAR(clip(0).startTime, c.landed, 1e-9) << c.name;
        EXPECT_FALSE(editor->gestures().activeDragClipID());
        EXPECT_EQ(editor->gestures().activeDragDelta(), 0);
    }

    // 0.0008 s changes nothing and makes no undo entry.
    open({clipAt(5, 1)});
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    // The change is too small to count as a move; an undo entry for it would make one undo seem to
    // do nothing.
    editor->gestures().commitDrag(id(0), 0.0008);
    EXPECT_EQ(clip(0).startTime, 5);
    EXPECT_EQ(history.count(), 0);

    // Two dialogue clips and a media clip selected: the dialogue pair moves, in one write; a snap
    // of the dragged clip onto 0 is clamped so its companion at 0.5 does not go before 0.
    open({clipAt(1, 0.2), clipAt(0.5, 0.2), clipAt(3, 1, Kind::imported)});
    // Here 8 pixels are 0.8 s, so the clip at 1 - 0.45 = 0.55 is drawn to 0. That would put its
    // companion at -0.5, so the whole move is cut to -0.5 and the pair lands at 0.5 and 0.
    editor->viewport().setPixelsPerSecond(10);
    controller.setSelection({id(0), id(1), id(2)}, id(0));
    QSignalSpy writes(binding.get(), &ScriptBinding::changed);
    editor->gestures().commitDrag(id(0), -0.45);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_DOUBLE_EQ(clip(0).startTime, 0.5);
    EXPECT_DOUBLE_EQ(clip(1).startTime, 0);
    EXPECT_EQ(clip(2).startTime, 3);
    // One undo gives back the whole group move, as it was a single write.
    EXPECT_EQ(controller.undo(timeline()).clips.front().startTime, 1);

    // An unselected clip dragged without modifiers becomes the selection and moves alone, and
    // lands pushing the clip it overlaps.
    open({clipAt(0, 2), clipAt(10, 2), clipAt(20, 1)});
    controller.selectOnly(id(2));
    // The drag changes the selection on its first update, before anything is dropped.
    editor->gestures().dragUpdate(id(0), 10);
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{id(0)});
    EXPECT_EQ(editor->gestures().effectivePositions().value(id(0)), 10);
    EXPECT_EQ(
        editor->clipBlockInput(id(0), editor->gestures().effectivePositions())->effectiveStartTime,
        10);
    // Clip 1 is not being dragged, but it is told that a drag is going on.
    EXPECT_TRUE(
        editor->clipBlockInput(id(1), editor->gestures().effectivePositions())->isDragActive);
    editor->gestures().commitDrag(id(0), 10);
    EXPECT_EQ(clip(0).startTime, 10);
    // The dropped clip covers 10 to 12, so the one that also started at 10 moves to the end of it.
    EXPECT_EQ(clip(1).startTime, 12) << "the dropped clip keeps its place, the other is pushed";
}

TEST_F(TimelineEditorTest, trimsPreviewThenLandOnTheCurrentTimeline)
{
    // Take 4.0, in 0.5: the preview shows, the script stays until the commit.
    TimelineClip first = clipAt(0.3, 4);
    first.inPointSeconds = 0.5;
    open({first, clipAt(10, 2)});
    editor->gestures().previewTrim(id(0), TrimEdge::trailing, -2, false);
    EXPECT_EQ(clip(0).outPointSeconds, 0);
    // The out point counts from the start of the take: 4 - 2 = 2. The stored 0 stands for the end
    // of the take.
    EXPECT_NEAR(editor->clipBlockInput(id(0), {})->clip.outPointSeconds, 2, 1e-9);
    EXPECT_EQ(editor->clipBlockInput(id(1), {})->clip, clip(1));

    // A take that a generation appends to another clip meanwhile is still there afterwards.
    Timeline generated = timeline();
    // Written between the preview and the commit. A commit that put back the timeline from the
    // start of the gesture would lose this take.
    TimelineClip::Take take = generated.clips[1].takes.front();
    take.id = QUuid::createUuid();
    take.audioFilename = QStringLiteral("take-2.wav");
    generated.clips[1].takes.push_back(take);
    writeTimeline(generated);
    editor->gestures().commitTrim(id(0), TrimEdge::trailing, -10, false);
    EXPECT_FALSE(editor->gestures().activeTrim());
    // The amount is taken from the stored clip and not from the preview. 4 - 10 would lie before
    // the in point at 0.5, so the trim stops 0.05 s after it.
    EXPECT_NEAR(clip(0).outPointSeconds, 0.55, 1e-9);
    EXPECT_EQ(clip(1).takes.size(), 2u);
    // The undo leads to the state just before the commit, with the new take in it.
    EXPECT_EQ(controller.undo(timeline()), generated);

    // A trim that changes nothing, or of a clip gone meanwhile, ends with no write.
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    // The clip already plays to the end of its take, so pulling its end out by 1 s has nothing to
    // give.
    editor->gestures().commitTrim(id(1), TrimEdge::trailing, 1, false);
    const QUuid gone = id(1);
    editor->gestures().previewTrim(gone, TrimEdge::leading, 0.5, false);
    Timeline without = timeline();
    without.clips.pop_back();
    // The clip goes while its trim is being previewed; the commit below must find that out and
    // still end the gesture.
    writeTimeline(without);
    editor->gestures().commitTrim(gone, TrimEdge::leading, 0.5, false);
    EXPECT_FALSE(editor->gestures().activeTrim());
    EXPECT_EQ(history.count(), 0);
}

// A ripple trim moves the later clips of the same kind by as much as the end of the trimmed clip
// moved. Clips before it and clips of the other kind stay where they are.
TEST_F(TimelineEditorTest, rippleTrimsSlideLaterClipsOfTheSameKind)
{
    // A spans 2 to 5 and is trimmed to end at 4 with Alt held.
    open({clipAt(2, 3), clipAt(4.99995, 0.5), clipAt(7, 1), clipAt(0.5, 1),
          clipAt(6, 1, Kind::imported)});
    editor->gestures().previewTrim(id(0), TrimEdge::trailing, -0.5, true);
    editor->gestures().commitTrim(id(0), TrimEdge::trailing, -1, true);
    EXPECT_NEAR(clip(0).endTime(), 4, 1e-9);
    EXPECT_NEAR(clip(1).startTime, 4, 1e-9) << "moved to 3.99995, then clear of A";
    EXPECT_NEAR(clip(2).startTime, 6, 1e-9);
    EXPECT_EQ(clip(3).startTime, 0.5);
    EXPECT_EQ(clip(4).startTime, 6);

    // Ripple mode does the same without Alt; a leading trim never ripples.
    open({clipAt(2, 3), clipAt(6, 1)});
    controller.setRippleMode(true);
    // The start moves from 2 to 3 while the end stays at 5, so there is nothing for later clips to
    // follow.
    editor->gestures().commitTrim(id(0), TrimEdge::leading, 1, false);
    EXPECT_EQ(clip(0).startTime, 3);
    EXPECT_EQ(clip(1).startTime, 6);
    editor->gestures().commitTrim(id(0), TrimEdge::trailing, -1, false);
    // A's end goes from 5 to 4, and the clip at 6 follows by the same second.
    EXPECT_EQ(clip(1).startTime, 5);
}

// Each clip pushes the next, so the whole chain has to be worked out before anything is written. A
// write per push would mean thousands of signals and undo steps.
TEST_F(TimelineEditorTest, aLongCascadeIsOneWrite)
{
    std::vector<TimelineClip> clips;
    for (int i = 0; i < 2000; ++i)
        clips.push_back(clipAt(i * 0.5, 1));
    clips.push_back(clipAt(0, 3, Kind::imported));
    open(clips);
    QSignalSpy writes(binding.get(), &ScriptBinding::changed);
    editor->commands().resolveOverlaps(Kind::generated, {});
    EXPECT_EQ(writes.count(), 1);
    // Starts half a second apart with clips of 1 s become starts one second apart, so clip 1999
    // goes from 999.5 to 1999.
    EXPECT_EQ(clip(1999).startTime, 1999);
    // The imported clip overlaps the first dialogue clips, but only overlaps within one kind are
    // resolved.
    EXPECT_EQ(clip(2000).startTime, 0);
    editor->commands().resolveOverlaps(Kind::generated, {});
    EXPECT_EQ(writes.count(), 1) << "nothing left to resolve, nothing written";
}

TEST_F(TimelineEditorTest, marqueeScrubAndPinch)
{
    open({clipAt(2, 0.5), clipAt(2, 0.5, Kind::imported), clipAt(10, 0.5)});
    editor->appear();
    editor->viewport().setPixelsPerSecond(10);
    // Drawn from right to left, so the ends have to be put in order. The clip starts at 16 + 2 x
    // 10 = 36 and its 0.5 s would end at 41, yet a marquee from 45 hits it: such a short block is
    // hit over more than its time alone.
    editor->gestures().marqueeUpdate(Kind::generated, 60, 45);
    EXPECT_EQ(editor->gestures().marqueeSelection(),
              (TimelineGesturePreview::MarqueeSelection{Kind::generated, 60, 45}));
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{id(0)});
    editor->gestures().marqueeUpdate(Kind::generated, 45, 200);
    EXPECT_EQ(controller.selectedClipIDs(), (std::vector<QUuid>{id(0), id(2)}));
    EXPECT_EQ(controller.selectedClipID(), id(2)) << "the last hit is primary";
    // The end uses its own positions and not the last update's. From 51 on it is past the first
    // block, so the selection comes out empty.
    editor->gestures().marqueeEnd(Kind::generated, 51, 60);
    EXPECT_FALSE(editor->gestures().marqueeSelection());
    EXPECT_TRUE(controller.selectedClipIDs().empty());
    EXPECT_FALSE(controller.selectedClipID());

    editor->viewport().setPixelsPerSecond(50);
    editor->gestures().scrubTo(116);
    // 116 less the inset of 16 is 100 pixels, which is 2 s at this scale.
    EXPECT_EQ(player.playheadTime(), 2);
    controller.selectOnly(id(0));
    // 10 lies within the inset and would be a time below 0, so the playhead goes to 0. The tap
    // also clears the selection.
    editor->gestures().laneTap(10);
    EXPECT_EQ(player.playheadTime(), 0);
    EXPECT_TRUE(controller.selectedClipIDs().empty());

    editor->viewport().setPixelsPerSecond(64);
    editor->viewport().pinchChanged(2.0);
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 128);
    // Pinch factors count from the start of the gesture: 64 x 4 = 256, held at 200. Counted from
    // the last step it would be 128 x 4, and every update would add to the one before.
    editor->viewport().pinchChanged(4.0);
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 200)
        << "from the zoom the pinch began at, clamped";
    editor->viewport().pinchEnded();
    EXPECT_FALSE(editor->viewport().pinchBaselinePixelsPerSecond());
    // With the old baseline gone a new pinch starts from the current scale: 200 x 0.5 = 100.
    editor->viewport().pinchChanged(0.5);
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 100);
}

TEST_F(TimelineEditorTest, blockInputsNameTheirTakeAndPulseOnlyTheRevealedClip)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    TimelineClip spoken = clipAt(0, 1, Kind::generated, QStringLiteral("a.wav"));
    spoken.speakerID = ann.id;
    open({spoken, clipAt(2, 1, Kind::generated, QStringLiteral("../x.wav"))}, {}, {ann});
    const QString audio = projects.audioDirectory(project.id);
    QDir().mkpath(audio);
    // A real file of one second, because the path handed to the block is checked on disk below.
    FloatWAVWriter writer(QDir(audio).filePath(QStringLiteral("a.wav")), 24000);
    writer.write(std::vector<float>(24000, 0.25f));
    writer.close();

    editor->setRevealedClip(id(0), 7);
    editor->setGenerating(true);
    const auto first = editor->clipBlockInput(id(0), {});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->audioPath);
    EXPECT_TRUE(QFile::exists(*first->audioPath));
    EXPECT_EQ(first->speaker->id, ann.id);
    // Only the revealed clip gets the token; the others get 0, so they do not pulse along with it.
    EXPECT_EQ(first->pulseToken, 7);
    EXPECT_TRUE(first->isActionDisabled);
    const auto second = editor->clipBlockInput(id(1), {});
    EXPECT_FALSE(second->audioPath) << "a name that is no plain file name gives no path";
    EXPECT_EQ(second->pulseToken, 0);
    EXPECT_FALSE(second->speaker);
    EXPECT_FALSE(editor->clipBlockInput(QUuid::createUuid(), {}));
}

// Loop points set on the controller are put in order and checked for length before the player gets
// them. The player thus sees a proper region or none.
TEST_F(TimelineEditorTest, loopPointsReachThePlayerValidated)
{
    open({clipAt(0, 10)});
    editor->appear();
    controller.setLoopInPoint(6);
    // The out point 2 lies before the in point 6, so the two change places and the region runs
    // from 2 to 6.
    controller.setLoopOutPoint(2);
    ASSERT_TRUE(player.loopRegion());
    EXPECT_EQ(player.loopRegion()->inPoint, 2);
    EXPECT_EQ(player.loopRegion()->outPoint, 6);
    EXPECT_EQ(controller.loopInPoint(), 2) << "stored in order";
    controller.setLoopOutPoint(2.01);
    EXPECT_FALSE(player.loopRegion());
    EXPECT_FALSE(controller.loopInPoint()) << "closer than 0.05 s: both cleared";
}

// The editor can be handed another script while it lives. The zoom belongs to the view and stays,
// while clips and segments come from the new script.
TEST_F(TimelineEditorTest, aScriptSwitchKeepsTheZoomAndReadsTheNewScript)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    open({clipAt(0, 3)}, pillText(ann.id) + QStringLiteral("Same words."), {ann});
    editor->appear();
    editor->viewport().setPixelsPerSecond(120);
    const QUuid firstSegment = editor->segments().segments().front().id;
    // Works on the same project under the second script's id, so both bindings change one project
    // without touching each other's script.
    ProjectScriptBinding other(project, project.scripts[1].id);
    editor->setBinding(other);
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 120);
    EXPECT_TRUE(timeline().clips.empty());
    ASSERT_EQ(editor->segments().segments().size(), 1u);
    EXPECT_NE(editor->segments().segments().front().id, firstSegment)
        << "the same text in another script has that script's segment ids";

    Timeline added;
    added.clips = {clipAt(1, 1)};
    Script script = other.value();
    script.timeline = added;
    other.write(script);
    EXPECT_EQ(timeline().clips.size(), 1u) << "the editor follows the new binding";
    EXPECT_EQ(project.scripts[0].timeline.clips.size(), 1u);

    // A binding that goes before the next one is handed over leaves the last script on show and
    // takes no edits.
    {
        ProjectScriptBinding passing(project, project.scripts[0].id);
        editor->setBinding(passing);
    }
    // The last binding is already gone here. The drag finds its clip in the script still on show
    // but has nowhere to write, so it must leave neither a change nor an undo entry.
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    editor->gestures().commitDrag(id(0), 2);
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(clip(0).startTime, 0);
    EXPECT_EQ(project.scripts[0].timeline.clips[0].startTime, 0);
}

TEST_F(TimelineEditorTest, theShuttleStepsItsSpeedAndStopsAtTheEnds)
{
    open({clipAt(0, 10)});
    editor->appear();
    const auto press = [&](const char *key) {
        // The letters are known by their typed text, so the key code can stay unknown.
        return editor->keys().handle(Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(key));
    };
    press("l");
    EXPECT_EQ(controller.jklSpeed(), 1);
    EXPECT_FALSE(editor->shuttle().isShuttling()) << "speed 1 is plain playback";
    ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }));
    // Each press doubles the speed until 4, where it stays.
    for (double expected : {2.0, 4.0, 4.0}) {
        press("l");
        EXPECT_EQ(controller.jklSpeed(), expected);
    }
    // Above speed 1 the shuttle moves the playhead in steps by itself, so the player must not be
    // running at the same time.
    EXPECT_TRUE(editor->shuttle().isShuttling());
    EXPECT_FALSE(player.isPlaying());
    press("k");
    player.seek(5);
    press("l");
    press("l");
    press("j");
    // Two presses forwards had given 2. One press the other way goes to -1 instead of first
    // slowing to 1 or 0.
    EXPECT_EQ(controller.jklSpeed(), -1) << "from forwards straight to -1";
    ASSERT_TRUE(waitFor([&] { return player.playheadTime() < 5; }));
    const double steps = (5 - player.playheadTime()) * 30;
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << "whole steps of 1/30 s";

    // From 0.02 s at -1 the first step reaches 0 and ends the shuttle.
    player.seek(0.02);
    ASSERT_TRUE(waitFor([&] { return !editor->shuttle().isShuttling(); }));
    EXPECT_EQ(player.playheadTime(), 0);
    EXPECT_EQ(controller.jklSpeed(), 0);

    // K stops a running shuttle and pauses.
    press("j");
    press("j");
    EXPECT_EQ(controller.jklSpeed(), -2);
    press("k");
    EXPECT_FALSE(editor->shuttle().isShuttling());
    EXPECT_EQ(controller.jklSpeed(), 0);
    EXPECT_FALSE(player.isPlaying());
}

// A point set at the playhead is the newer wish, so it drops an opposite point on its wrong side.
// This differs from points set on the controller, which change places.
TEST_F(TimelineEditorTest, loopPointsAtThePlayheadAndChapterMarkers)
{
    open({clipAt(0, 12)});
    editor->appear();
    const auto at = [&](double time, const char *key) {
        player.seek(time);
        editor->keys().handle(Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(key));
    };
    at(5, "o");
    at(6, "i");
    EXPECT_EQ(controller.loopInPoint(), 6);
    EXPECT_FALSE(controller.loopOutPoint()) << "an out point before the new in point goes";
    at(5, "o");
    EXPECT_FALSE(controller.loopInPoint()) << "an in point after the new out point goes";
    at(4, "i");
    ASSERT_TRUE(player.loopRegion());
    EXPECT_EQ(player.loopRegion()->inPoint, 4);
    EXPECT_EQ(player.loopRegion()->outPoint, 5);
    // 4.98 and 5 are in the right order but only 0.02 s apart, under the least length of 0.05 s,
    // so both points go.
    at(4.98, "i");
    EXPECT_FALSE(controller.loopInPoint());
    EXPECT_FALSE(controller.loopOutPoint());
    EXPECT_FALSE(player.loopRegion());

    // Two markers are placed before the spy is set up, so the count below is for the key alone.
    editor->commands().addMarker(3);
    editor->commands().addMarker(10);
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    at(7, "m");
    EXPECT_EQ(history.count(), 1);
    ASSERT_EQ(timeline().markers.size(), 3u);
    // The number in the name comes from how many markers there are, two before this one, and not
    // from its place. The list itself is kept in order of time, so it stands between 3 and 10.
    EXPECT_EQ(timeline().markers[1].name, QStringLiteral("Chapter 3"));
    EXPECT_EQ(timeline().markers[1].time, 7);
    EXPECT_EQ(timeline().markers[2].time, 10);
    at(7.0004, "m");
    EXPECT_EQ(timeline().markers.size(), 3u) << "a time that has a marker gets no second one";
    EXPECT_EQ(history.count(), 1);
}

/*
 * Runs ProjectGenerationService against a tone server whose answers have a predictable length, so
 * clip times, sample counts and file sizes can be worked out by hand. A typical test builds a
 * GenerationFixture, makes a Script from speaker pills and text, generates it, and then checks the
 * returned timeline, the WAV files in the audio folder and the requests the server recorded.
 * Refusals are compared as message text through failureText. Other tests call single steps of the
 * service directly: the voice check, the splitting at pause tags and the matching of a clip to its
 * segment. Take files stay in a fixture's folder from one run to the next, so later counts include
 * earlier runs.
 */
#include "projects/production/ProductionTestSupport.h"

#include "audio/AudioFileReader.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

const QUuid kHost = fixedUuid(1);
const QUuid kGuest = fixedUuid(2);

// `characters` letters: the tone server answers with characters × 0.05 s.
QString words(int characters)
{
    return QString(characters, u'a');
}

// An unreadable file gives empty bytes, so the caller's size assertion stops the test before any
// header bytes are compared.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The buffer is sized from the reader's frame count and the same number is then read, so an index
// into the result is a frame position and the vector's size is the length of the file.
std::vector<float> readSamples(const QString &path)
{
    AudioFileReader reader(path);
    std::vector<float> samples(size_t(reader.frameCount()));
    reader.readMono(int64_t(samples.size()), samples.data());
    return samples;
}

// Host has the preset "second" and Guest has "first", the reverse of their order in the list. This
// lets a test tell a speaker's own preset from the fallback, because the fallback "first" is not
// what the first listed speaker uses.
Script twoSpeakerScript(const QString &body, const QString &model = kPlainModel)
{
    return makeScript(QStringLiteral("Episode"),
                      {makeSpeaker(QStringLiteral("Host"), kHost, QStringLiteral("second")),
                       makeSpeaker(QStringLiteral("Guest"), kGuest, QStringLiteral("first"))},
                      body, model);
}

// Sets the lane and source text besides the start, so comparing whole clips shows whether a run
// altered any of them.
TimelineClip importedClip(double start)
{
    TimelineClip clip = makeClip(QStringLiteral("music.wav"));
    clip.kind = TimelineClip::Kind::imported;
    clip.sourceText = QStringLiteral("jingle");
    clip.startTime = start;
    clip.laneID = fixedUuid(9);
    return clip;
}

} // namespace

TEST(ProjectGeneration, laysTakesOutAfterImportedClipsAndWritesOneFilePerSegment)
{
    GenerationFixture f;
    Script script = twoSpeakerScript(pillText(kHost) + words(20) + pillText(kGuest) + words(40) +
                                     pillText(kHost) + words(30));
    // The later clip is listed first, so the result shows that imported clips keep their list
    // order and are not sorted by time. The sting at 0.3 s also lies inside the first generated
    // take, which still starts at 0.0: imported clips do not push speech along.
    const TimelineClip music = importedClip(7.5), sting = importedClip(0.3);
    // A clip left from an earlier generation. It must be gone afterwards: two imported clips plus
    // three new ones make the five expected below.
    TimelineClip oldGenerated = makeClip(QStringLiteral("OLD.wav"), kHost);
    script.timeline.clips = {music, oldGenerated, sting};
    script.timeline.markers = {TimelineMarker{fixedUuid(5), QStringLiteral("Intro"), 1.5}};

    // The signal also fires when the name is cleared at the end, and the check for a value drops
    // that one. Reading currentSegment inside the handler requires the service to set the number
    // before it announces the name.
    std::vector<std::pair<int, std::optional<QString>>> progress;
    QObject::connect(f.service.get(), &ProjectGenerationService::currentSegmentSpeakerNameChanged,
                     [&] {
                         if (f.service->currentSegmentSpeakerName())
                             progress.emplace_back(f.service->currentSegment(),
                                                   f.service->currentSegmentSpeakerName());
                     });
    // The script goes in as input only and the new timeline comes back in the result, so the
    // caller's copy must still equal this snapshot.
    const Script before = script;
    const Script result = f.generate(script);
    EXPECT_EQ(script, before);

    ASSERT_EQ(result.timeline.clips.size(), 5u);
    EXPECT_EQ(result.timeline.clips[0], music);
    EXPECT_EQ(result.timeline.clips[1], sting);
    EXPECT_EQ(result.timeline.markers, script.timeline.markers);
    // Each start is the previous start plus the length of that take plus a gap of 0.2 s. With 20,
    // 40 and 30 characters the takes last 1.0, 2.0 and 1.5 s, which gives 0.0, then 1.0 + 0.2 =
    // 1.2, then 1.2 + 2.0 + 0.2 = 3.4. No gap follows the last take, so it ends at 3.4 + 1.5 =
    // 4.9.
    const std::vector<double> starts = {0.0, 1.2, 3.4};
    const std::vector<std::optional<QUuid>> speakers = {kHost, kGuest, kHost};
    // Segmenting again gives the same ids the service stored only because ids are repeatable for
    // the same body and script id. Clips depend on this to find their segment later.
    const auto segments =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode(script.bodyMarkup), script.id);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const TimelineClip &clip = result.timeline.clips[size_t(2 + i)];
        EXPECT_EQ(clip.kind, TimelineClip::Kind::generated);
        EXPECT_NEAR(clip.startTime, starts[size_t(i)], 1e-9);
        EXPECT_EQ(clip.speakerID, speakers[size_t(i)]);
        EXPECT_EQ(clip.sourceSegmentID, segments[size_t(i)].id);
        EXPECT_EQ(clip.sourceText, segments[size_t(i)].text);
        EXPECT_FALSE(clip.laneID);
        ASSERT_EQ(clip.takes.size(), 1u);
        const TimelineClip::Take &take = clip.takes.front();
        EXPECT_EQ(clip.activeTakeID, take.id);
        // The file name is derived from the take's id, in upper case and without braces, so a take
        // and its file can be matched either way.
        EXPECT_EQ(take.audioFilename, take.id.toString(QUuid::WithoutBraces).toUpper() + ".wav");
        EXPECT_EQ(take.sampleRate, 24000);
        names << take.audioFilename;
        const QByteArray bytes = fileBytes(QDir(f.audioFolder()).filePath(take.audioFilename));
        // A 44-byte WAV header is followed by two bytes per mono sample. The first take lasts 1.0
        // s, so its file has 44 + 24000 * 2 = 48044 bytes. The header fields read below are
        // little-endian, hence the low byte first.
        ASSERT_EQ(bytes.size(), 44 + qsizetype(take.durationSeconds * 24000) * 2);
        EXPECT_EQ(bytes.mid(20, 2), QByteArray("\x01\x00", 2)); // PCM
        EXPECT_EQ(bytes.mid(22, 2), QByteArray("\x01\x00", 2)); // mono
        EXPECT_EQ(bytes.mid(34, 2), QByteArray("\x10\x00", 2)); // 16 bits
    }
    EXPECT_NEAR(result.timeline.clips.back().endTime(), 4.9, 1e-9);
    // Take ids do not follow segment order, so the names are sorted before the folder listing is
    // compared with them. Equality also shows that no other file was left in the folder.
    names.sort();
    EXPECT_EQ(f.takeFiles(), names);
    EXPECT_GE(result.updatedAt, script.updatedAt);

    // Speakers speak their own presets; the progress named each segment's speaker in turn.
    ASSERT_EQ(f.server->requests.size(), 3u);
    EXPECT_EQ(f.server->requests[0].voiceID, QStringLiteral("second"));
    EXPECT_EQ(f.server->requests[1].voiceID, QStringLiteral("first"));
    EXPECT_EQ(f.server->requests[0].text, words(20));
    EXPECT_EQ(f.server->requests[0].styleInstruction, QString());
    EXPECT_FALSE(f.server->requests[0].language);
    EXPECT_EQ(progress,
              (std::vector<std::pair<int, std::optional<QString>>>{{1, QStringLiteral("Host")},
                                                                   {2, QStringLiteral("Guest")},
                                                                   {3, QStringLiteral("Host")}}));
    // The progress state returns to its idle values once the run is over, so a view bound to it
    // does not keep showing the last segment.
    EXPECT_FALSE(f.service->isGenerating());
    EXPECT_EQ(f.service->totalSegments(), 0);
    EXPECT_FALSE(f.service->currentSegmentTextPreview());
}

// Text before the first pill has no speaker, and the second pill names an id that is missing from
// the script. Both fall back to the model's first preset, not to Host's "second". The clip still
// keeps the unknown id, so the link is not lost.
TEST(ProjectGeneration, narratorTextAndUnknownSpeakersSpeakTheFirstPreset)
{
    GenerationFixture f;
    const QUuid gone = fixedUuid(7);
    const Script script = twoSpeakerScript(words(4) + pillText(gone) + words(6));
    const Script result = f.generate(script);
    ASSERT_EQ(f.server->requests.size(), 2u);
    EXPECT_EQ(f.server->requests[0].voiceID, QStringLiteral("first"));
    EXPECT_EQ(f.server->requests[1].voiceID, QStringLiteral("first"));
    EXPECT_EQ(result.timeline.clips[1].speakerID, gone);
}

TEST(ProjectGeneration, refusesScriptsItCannotVoiceBeforePublishingProgress)
{
    GenerationFixture f;
    ReferenceVoiceProfile sample;
    sample.id = fixedUuid(30);
    sample.name = QStringLiteral("Sample");
    sample.transcript = QStringLiteral("  \n");
    f.manager->setReferenceProfiles({sample});
    const Speaker cloned = makeSpeaker(QStringLiteral("Ana"), kHost, {}, sample.id);
    const Speaker silent = makeSpeaker(QStringLiteral("Bo"), kGuest);

    // The name is printed when a case fails, since all cases share one loop.
    struct Case {
        const char *name;
        Script script;
        QString expected;
    };
    // Whitespace after a pill does not count as content. In the narrator case the unassigned text
    // comes before Ana's pill, and the message names the narrator. The last case shows that a
    // preset counts as no voice at all on a model that can only clone.
    const std::vector<Case> cases = {
        {"empty body", makeScript("s", {}, QString(), kPlainModel),
         "This script has no content to generate yet."},
        {"only a pill", makeScript("s", {silent}, pillText(kGuest) + "  \n", kPlainModel),
         "This script has no content to generate yet."},
        {"narrator on a cloning-only model",
         makeScript("s", {cloned}, "Hi" + pillText(kHost) + "x", kCloneModel),
         "Speaker \"Narrator\" has no voice assigned."},
        {"speaker without a voice",
         makeScript("s", {silent}, pillText(kGuest) + "Hello", kPlainModel),
         "Speaker \"Bo\" has no voice assigned."},
        {"preset on a cloning-only model",
         makeScript("s", {makeSpeaker("Cy", kGuest, QStringLiteral("first"))},
                    pillText(kGuest) + "Hello", kCloneModel),
         "Speaker \"Cy\" has no voice assigned."},
    };
    // Counts every change of the generating flag. Zero after all the refusals proves that the
    // checks run before the flag is raised, so a refused script never makes the interface flicker
    // into a busy state.
    int notifications = 0;
    QObject::connect(f.service.get(), &ProjectGenerationService::isGeneratingChanged,
                     [&] { ++notifications; });
    for (const Case &c : cases)
        EXPECT_EQ(failureText([&] { f.generate(c.script); }), c.expected) << c.name;
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(f.server->requests.empty());
    EXPECT_TRUE(f.takeFiles().isEmpty());
}

TEST(ProjectGeneration, aVoiceSampleWithoutTranscriptIsRefusedWhereTheModelNeedsOne)
{
    GenerationFixture f;
    ReferenceVoiceProfile sample;
    sample.id = fixedUuid(30);
    sample.name = QStringLiteral("Sample");
    f.manager->setReferenceProfiles({sample});
    const Speaker cloned = makeSpeaker(QStringLiteral("Ana"), kHost, {}, sample.id);
    const Script script = makeScript("s", {cloned}, pillText(kHost) + "Hello", kCloneModel);
    const auto segments =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode(script.bodyMarkup), script.id);
    EXPECT_EQ(failureText([&] { f.service->validateVoiceAssignments(segments, script); }),
              "Speaker \"Ana\" needs a transcript for the assigned voice sample.");
    sample.transcript = QStringLiteral("Hello there.");
    f.manager->setReferenceProfiles({sample});
    // failureText returns this text when nothing was thrown, so the same comparison covers
    // success. Only the transcript changed since the refusal above, so it alone decided the
    // outcome.
    EXPECT_EQ(failureText([&] { f.service->validateVoiceAssignments(segments, script); }),
              "(no error)");
    // The pair holds the preset first and the voice sample second. A speaker with a sample
    // resolves to the sample alone.
    EXPECT_EQ(f.service->resolveVoice(kHost, script),
              (ProjectGenerationService::ResolvedVoice{std::nullopt, sample.id}));
    // A cloning-only model gives narrator text no preset.
    EXPECT_EQ(f.service->resolveVoice(std::nullopt, script),
              ProjectGenerationService::ResolvedVoice{});
}

TEST(ProjectGeneration, pauseTagsBecomeSilenceForModelsThatTakeThem)
{
    // Expected lengths are in samples at 24000 per second. A pause lasts 0.65 s, a short one 0.35
    // s and a long one 1.2 s, which gives 15600, 8400 and 28800 samples; two tags in a row add up,
    // as in 15600 + 28800 = 44400. When the text is only pauses, the whole take is both leading
    // and trailing silence, and no request is sent.
    struct Case {
        QString model;
        QString text;
        QStringList spoken;
        int64_t leadingZeros;
        int64_t trailingZeros;
        int64_t totalSamples;
    };
    // One character is 0.05 s, or 1200 samples, so the two letters of "Hi" make 2400. Tags that
    // are passed through count as characters too: "Hi [laugh] there" has 16.
    const int64_t hi = 2 * 1200;
    const std::vector<Case> cases = {
        {kFishModel, "[pause]", {}, 15600, 15600, 15600},
        {kFishModel, "Hi [long pause]", {"Hi"}, 0, 28800, hi + 28800},
        {kFishModel, "[Short  Pause] Hi", {"Hi"}, 8400, 0, 8400 + hi},
        {kFishModel, "[pause] [LONG pause]", {}, 44400, 44400, 44400},
        {kFishModel, "Hi [laugh] there", {"Hi [laugh] there"}, 0, 0, 16 * 1200},
        {kPlainModel, "Hi [long pause]", {"Hi [long pause]"}, 0, 0, 15 * 1200},
    };
    for (const Case &c : cases) {
        // A new fixture for each case keeps the recorded requests to that case alone.
        GenerationFixture f;
        const Script script = makeScript("s", {}, c.text, c.model);
        const Script result = f.generate(script);
        QStringList spoken;
        for (const SpeechGenerationRequest &request : f.server->requests)
            spoken << request.text;
        EXPECT_EQ(spoken, c.spoken) << c.text.toStdString();
        const TimelineClip::Take &take = result.timeline.clips.front().activeTake();
        EXPECT_EQ(take.sampleRate, 24000);
        const std::vector<float> samples =
            readSamples(QDir(f.audioFolder()).filePath(take.audioFilename));
        ASSERT_EQ(int64_t(samples.size()), c.totalSamples) << c.text.toStdString();
        const auto firstSound =
            std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0; });
        const auto lastSound =
            std::find_if(samples.rbegin(), samples.rend(), [](float s) { return s != 0; });
        // The tone starts at phase 0, so its first sample is itself 0.
        const int64_t leading = firstSound - samples.begin();
        EXPECT_EQ(leading > 0 && firstSound != samples.end() ? leading - 1 : leading,
                  c.leadingZeros)
            << c.text.toStdString();
        // The tone may fade through samples that are exactly 0 just before it ends, so up to 29
        // zeros beyond the pause are accepted, but never fewer than the pause itself.
        EXPECT_EQ(int64_t(lastSound - samples.rbegin()) >= c.trailingZeros, true)
            << c.text.toStdString();
        EXPECT_LT(int64_t(lastSound - samples.rbegin()), c.trailingZeros + 30)
            << c.text.toStdString();
    }
}

// The parts keep the spaces around a tag, as in "Hello ", although the server is sent trimmed
// text. Adjacent tags give no empty text between them, and a longer word such as "pauses" is not a
// tag.
TEST(ProjectGeneration, splitsPauseTagsInAnyCaseAndSpacing)
{
    using Part = ProjectGenerationService::PauseAwareTextPart;
    EXPECT_EQ(ProjectGenerationService::pauseAwareParts("Hello [pause] world"),
              (std::vector<Part>{QStringLiteral("Hello "), 0.65, QStringLiteral(" world")}));
    EXPECT_EQ(ProjectGenerationService::pauseAwareParts("[short\t pause][Long Pause]"),
              (std::vector<Part>{0.35, 1.2}));
    EXPECT_EQ(ProjectGenerationService::pauseAwareParts("no [pauses] here"),
              (std::vector<Part>{QStringLiteral("no [pauses] here")}));
}

TEST(ProjectGeneration, cancelStopsBeforeTheNextSegmentAndLeavesUnreferencedTakes)
{
    GenerationFixture f;
    QString body;
    for (int i = 0; i < 5; ++i)
        body += pillText(kHost) + words(4 + i);
    const Script script = twoSpeakerScript(body);
    // The third request is held open, so the cancel arrives while a segment is in flight. Two
    // takes are already written by then, and the fourth and fifth requests must not be sent.
    f.server->holdRequest = 3;
    // The cancel is posted to the event loop instead of being called here, so it runs after the
    // server's callback has returned.
    f.server->onHeld = [&] { QTimer::singleShot(0, [&] { f.service->cancel(); }); };
    const QString error = failureText([&] { f.generate(script); });
    EXPECT_TRUE(error == "Generation cancelled." || error == "The generation was cancelled.")
        << error.toStdString();
    EXPECT_EQ(f.server->requests.size(), 3u);
    EXPECT_EQ(f.takeFiles().size(), 2);
    EXPECT_FALSE(f.service->isGenerating());
    EXPECT_EQ(f.service->currentSegment(), 0);
    EXPECT_EQ(f.service->totalSegments(), 0);
    EXPECT_FALSE(f.service->currentSegmentSpeakerName());

    // A cancel while idle does not carry over; the next run lists only its own takes.
    f.service->cancel();
    f.server->holdRequest = 0;
    const QStringList leftovers = f.takeFiles();
    const Script result = f.generate(script);
    ASSERT_EQ(result.timeline.clips.size(), 5u);
    for (const TimelineClip &clip : result.timeline.clips)
        EXPECT_FALSE(leftovers.contains(clip.activeTake().audioFilename));
    // The two takes of the cancelled run stay on disk beside the five new ones, 2 + 5 = 7.
    EXPECT_EQ(f.takeFiles().size(), 7);
}

TEST(ProjectGeneration, anotherTakeAndRegenerationFollowTheSegment)
{
    GenerationFixture f;
    Script script = twoSpeakerScript(pillText(kHost) + words(10) + pillText(kGuest) + words(12));
    script = f.generate(script);
    const TimelineClip first = script.timeline.clips[0];

    // The new take is appended and made active, while the earlier take and the clip's start stay
    // as they were.
    const TimelineClip twoTakes =
        awaitTask(f.service->generateAnotherTake(first, script, f.projectID));
    ASSERT_EQ(twoTakes.takes.size(), 2u);
    EXPECT_EQ(twoTakes.takes[0], first.takes[0]);
    EXPECT_EQ(twoTakes.activeTakeID, twoTakes.takes[1].id);
    EXPECT_EQ(twoTakes.startTime, first.startTime);

    // The text was edited: another take is refused, regeneration brings the clip back in line.
    Script edited = script;
    // Host's text grows from 10 to 14 letters. The clip still finds its segment, but its stored
    // text no longer matches. Adding a take would mix two wordings in one clip, whereas
    // regeneration replaces both takes with a single one of 14 * 0.05 = 0.7 s.
    edited.bodyMarkup = pillText(kHost) + words(14) + pillText(kGuest) + words(12);
    EXPECT_EQ(failureText([&] {
                  awaitTask(f.service->generateAnotherTake(twoTakes, edited, f.projectID));
              }),
              "This clip is out of sync with the script. Regenerate it first.");
    const TimelineClip fresh = awaitTask(f.service->regenerateClip(twoTakes, edited, f.projectID));
    ASSERT_EQ(fresh.takes.size(), 1u);
    EXPECT_EQ(fresh.activeTakeID, fresh.takes[0].id);
    EXPECT_EQ(fresh.sourceText, words(14));
    EXPECT_NEAR(fresh.takes[0].durationSeconds, 0.7, 1e-9);
    EXPECT_EQ(f.server->requests.back().text, words(14));

    // This clip's text still occurs in the script, yet it is refused: without a segment id the
    // text is not used to find a match.
    TimelineClip unlinked = first;
    unlinked.sourceSegmentID.reset();
    for (const TimelineClip &clip : {importedClip(0), unlinked}) {
        EXPECT_EQ(
            failureText([&] { awaitTask(f.service->regenerateClip(clip, script, f.projectID)); }),
            "This clip is no longer linked to a script segment.");
        EXPECT_EQ(failureText([&] {
                      awaitTask(f.service->generateAnotherTake(clip, script, f.projectID));
                  }),
                  "This clip is no longer linked to a script segment.");
    }
}

TEST(ProjectGeneration, clipsResolveToTheirSegmentByIdThenByUniqueText)
{
    GenerationFixture f;
    const Script script = twoSpeakerScript(pillText(kHost) + "Alpha" + pillText(kGuest) + "Beta" +
                                           pillText(kHost) + "Gamma");
    const auto segments =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode(script.bodyMarkup), script.id);
    // The clip's speaker is Guest while its id points to Host's segment, so text and id lead to
    // different answers. Text is tried first; when it is not found or not set, the id decides,
    // even though the speakers differ.
    TimelineClip clip = makeClip("x.wav", kGuest);
    clip.sourceSegmentID = segments[0].id;
    clip.sourceText = QStringLiteral("Beta");
    // The id names "Alpha", but "Beta" by the same speaker occurs once: the text wins.
    EXPECT_EQ(f.service->resolveSegment(clip, script), segments[1]);
    clip.sourceText = QStringLiteral("Gone");
    EXPECT_EQ(f.service->resolveSegment(clip, script), segments[0]);
    clip.sourceText.reset();
    EXPECT_EQ(f.service->resolveSegment(clip, script), segments[0]);
}

TEST(ProjectGeneration, previewCutsAtFiftyCharacters)
{
    // The two lengths lie on either side of the limit. Fifty characters are shown whole, including
    // the final accented letter; with 51, that letter is dropped and an ellipsis follows the first
    // 50.
    for (const int length : {50, 51}) {
        GenerationFixture f;
        QStringList previews;
        QObject::connect(f.service.get(),
                         &ProjectGenerationService::currentSegmentTextPreviewChanged, [&] {
                             if (auto preview = f.service->currentSegmentTextPreview())
                                 previews << *preview;
                         });
        const QString text = QString(length - 1, u'b') + QStringLiteral("\u00e9");
        f.generate(makeScript("s", {}, text, kPlainModel));
        const QString expected =
            length == 50 ? text : QString(length - 1, u'b').left(50) + u'\u2026';
        EXPECT_EQ(previews, QStringList{expected});
    }
}

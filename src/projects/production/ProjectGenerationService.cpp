/*
 * Renders script segments into WAV takes through a chain of coroutines. generate and renderClip
 * check voices, raise the progress fields and await renderTake, which awaits renderAudio for
 * samples and passes them to writeTake. request and resolveVoice turn a segment's speaker into
 * what the engine is asked for. beginGeneration must run before the first await because it clears
 * m_cancelRequested, which cancel sets and the loops poll. While the service lives, each way out
 * after that must reach endGeneration, so scope guards surround the awaits. A QPointer tells code
 * resumed after an await whether the service still exists.
 */
#include "projects/production/ProjectGenerationService.h"

#include "audio/AudioErrors.h"
#include "audio/WAVStreamWriter.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/VoiceSettings.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cmath>

namespace quenla {

namespace {

// Added between the end of one generated clip and the start of the next; nothing is added after
// the last.
constexpr double kClipSpacingSeconds = 0.2;
constexpr qsizetype kPreviewLength = 50;
// Used when a segment holds pauses but no words, so that no engine result has supplied a rate.
constexpr int kSilentTakeSampleRate = 24000;
constexpr double kSilentTakeSeconds = 0.65;
// Stands in for the speaker's name wherever a segment has none, both in errors and in the progress
// shown.
const QString kNarrator = QStringLiteral("Narrator");

QString quoted(const QString &name)
{
    return u'"' + name + u'"';
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Zero samples for `seconds`, rounded to the nearest frame and never fewer than one.
void appendSilence(std::vector<float> &samples, double seconds, int rate)
{
    // The negated comparison turns NaN away together with zero and negative values. Zero is an
    // ordinary input: renderAudio calls this before each spoken piece, whether or not a pause
    // precedes it.
    if (!(seconds > 0))
        return;
    // One float is one frame here, so 0.35 s at 24000 Hz gives 8400 samples.
    const auto count = std::max<int64_t>(1, std::llround(seconds * rate));
    samples.insert(samples.end(), size_t(count), 0.0f);
}

} // namespace

// The kind is handed to the base class as its code, and kind() casts that code back.
GenerationError::GenerationError(Kind kind, QString description)
    : QuenlaError(QStringLiteral("ProjectGenerationService"), kind, std::move(description))
{
}

// Also raised for text without a speaker, with kNarrator as the name, so the user then reads:
// Speaker "Narrator" has no voice assigned.
GenerationError GenerationError::makeSpeakerMissingVoice(const QString &speakerName)
{
    return {speakerMissingVoice, QStringLiteral("Speaker ") + quoted(speakerName) +
                                     QStringLiteral(" has no voice assigned.")};
}

GenerationError GenerationError::makeSpeakerMissingReferenceTranscript(const QString &speakerName)
{
    return {speakerMissingReferenceTranscript,
            QStringLiteral("Speaker ") + quoted(speakerName) +
                QStringLiteral(" needs a transcript for the assigned voice sample.")};
}

GenerationError GenerationError::makeNoSegments()
{
    return {noSegments, QStringLiteral("This script has no content to generate yet.")};
}

// renderClip throws this in two cases: the clip itself refuses another take, or no segment of the
// current script can be matched to it.
GenerationError GenerationError::makeClipDoesNotSupportRegeneration()
{
    return {clipDoesNotSupportRegeneration,
            QStringLiteral("This clip is no longer linked to a script segment.")};
}

GenerationError GenerationError::makeClipOutOfSync()
{
    return {clipOutOfSync,
            QStringLiteral("This clip is out of sync with the script. Regenerate it first.")};
}

// Thrown after a cancel request and also when the service was destroyed during an await, so
// callers see both as the same outcome.
GenerationError GenerationError::makeCancelled()
{
    return {cancelled, QStringLiteral("Generation cancelled.")};
}

ProjectGenerationService::ProjectGenerationService(SpeechEngineManager &speechEngineManager,
                                                   ProjectsService &projectsService,
                                                   QObject *parent)
    : QObject(parent)
    , m_speechEngineManager(speechEngineManager)
    , m_projectsService(projectsService)
{
}

// Segments are worked out from the markup on each call, not stored. generate and resolveSegment
// both come through here, so the ids kept in clips are compared with ids made from the same script
// id.
std::vector<ScriptSegmenter::Segment> ProjectGenerationService::segments(const Script &script) const
{
    return ScriptSegmenter::segmentMarkup(script.bodyMarkup, script.id);
}

std::vector<SpeechVoiceOption>
ProjectGenerationService::presetVoices(const Script &script,
                                       const SpeechModelDescriptor *descriptor) const
{
    // Kokoro's voices come from the engine manager instead of the descriptor. The test precedes
    // any use of the descriptor, so it also holds when that pointer is null.
    if (script.modelID == SpeechModelDescriptor::kokoro().id)
        return m_speechEngineManager.kokoroVoices();
    // A null descriptor yields an empty list, which resolveVoice takes as having no preset to fall
    // back on.
    return descriptor ? descriptor->voiceOptions : std::vector<SpeechVoiceOption>{};
}

// Throws at the first segment that cannot be voiced. Callers run it before beginGeneration, so a
// refused script never shows as generating.
void ProjectGenerationService::validateVoiceAssignments(
    const std::vector<ScriptSegmenter::Segment> &segments, const Script &script) const
{
    // Empty when the manager has no descriptor for the model. Then cloningOnly is false and there
    // is no policy, which leaves the voice label check as the one test that can still fail.
    const std::optional<SpeechModelDescriptor> descriptor =
        m_speechEngineManager.descriptor(script.modelID);
    // Text without a speaker is voiced by the model's first preset, as resolveVoice shows. A model
    // that only clones has none to offer, so such text cannot be spoken by it.
    const bool cloningOnly = descriptor && !descriptor->features.supportsPresetVoices &&
                             descriptor->features.supportsReferenceCloning;
    // This pass runs over the whole script first, so a narrator without a voice is reported ahead
    // of a speaker problem that occurs earlier in the text.
    for (const ScriptSegmenter::Segment &segment : segments) {
        if (!segment.speakerID && cloningOnly)
            throw GenerationError::makeSpeakerMissingVoice(kNarrator);
    }

    const std::vector<SpeechVoiceOption> presets =
        presetVoices(script, descriptor ? &*descriptor : nullptr);
    const std::vector<ReferenceVoiceProfile> &profiles = m_speechEngineManager.referenceProfiles();
    const std::optional<ReferenceSamplePolicy> policy =
        descriptor ? m_speechEngineManager.referenceSamplePolicy(*descriptor) : std::nullopt;
    for (const ScriptSegmenter::Segment &segment : segments) {
        if (!segment.speakerID)
            continue;
        const std::optional<Speaker> speaker = script.speaker(*segment.speakerID);
        // An id the script does not know is passed over; resolveVoice treats such a segment like
        // text without a speaker.
        if (!speaker)
            continue;
        if (!speaker->voiceAssignmentLabel(descriptor ? &*descriptor : nullptr, presets, profiles))
            throw GenerationError::makeSpeakerMissingVoice(speaker->name);
        // A transcript matters only if the speaker uses a reference profile, the model can clone,
        // and the model's sample policy asks for one. If one of these fails, the segment needs no
        // further check.
        if (!speaker->referenceProfileID || !descriptor ||
            !descriptor->features.supportsReferenceCloning || !policy ||
            !policy->requiresTranscript)
            continue;
        const auto profile =
            std::find_if(profiles.begin(), profiles.end(), [&](const ReferenceVoiceProfile &p) {
                return p.id == *speaker->referenceProfileID;
            });
        // A transcript of nothing but whitespace counts as missing. A profile that is not in the
        // list raises no transcript error, since there is nothing to judge.
        if (profile != profiles.end() && isBlank(profile->transcript))
            throw GenerationError::makeSpeakerMissingReferenceTranscript(speaker->name);
    }
}

// Example: a clip holds id A and "Hello". After an edit, segment A reads "Bye" and "Hello" stands
// once, under id B: the result is B. If "Hello" stands twice, the result is A, and renderClip then
// has to decide whether the clip is out of sync.
std::optional<ScriptSegmenter::Segment>
ProjectGenerationService::resolveSegment(const TimelineClip &clip, const Script &script) const
{
    const std::vector<ScriptSegmenter::Segment> all = segments(script);
    std::optional<ScriptSegmenter::Segment> idMatch;
    if (clip.sourceSegmentID) {
        for (const ScriptSegmenter::Segment &segment : all) {
            if (segment.id == *clip.sourceSegmentID) {
                idMatch = segment;
                break;
            }
        }
    }
    // With no stored text there is nothing to compare, so the id alone decides, and the result is
    // empty if it matches nothing.
    if (!clip.sourceText)
        return idMatch;
    if (idMatch && idMatch->text == *clip.sourceText && idMatch->speakerID == clip.speakerID)
        return idMatch;
    std::optional<ScriptSegmenter::Segment> textMatch;
    // Matches are counted instead of stopping at the first: with two identical lines by the same
    // speaker, nothing tells which one the clip came from.
    int textMatches = 0;
    for (const ScriptSegmenter::Segment &segment : all) {
        if (segment.text == *clip.sourceText && segment.speakerID == clip.speakerID) {
            ++textMatches;
            textMatch = segment;
        }
    }
    return textMatches == 1 ? textMatch : idMatch;
}

// At most one of the two fields is set. A reference profile is tried before a preset voice, and
// both stay empty when neither can be used.
ProjectGenerationService::ResolvedVoice
ProjectGenerationService::resolveVoice(const std::optional<QUuid> &speakerID,
                                       const Script &script) const
{
    const std::optional<SpeechModelDescriptor> descriptor =
        m_speechEngineManager.descriptor(script.modelID);
    const std::vector<SpeechVoiceOption> presets =
        presetVoices(script, descriptor ? &*descriptor : nullptr);
    const std::optional<Speaker> speaker =
        speakerID ? script.speaker(*speakerID) : std::optional<Speaker>{};
    if (speaker) {
        const std::vector<ReferenceVoiceProfile> &profiles =
            m_speechEngineManager.referenceProfiles();
        // The profile must still be in the manager's list; one that is gone falls through to the
        // preset test below. A missing descriptor does not rule cloning out.
        if (speaker->referenceProfileID &&
            (!descriptor || descriptor->features.supportsReferenceCloning) &&
            std::any_of(profiles.begin(), profiles.end(), [&](const ReferenceVoiceProfile &p) {
                return p.id == *speaker->referenceProfileID;
            }))
            return {std::nullopt, speaker->referenceProfileID};
        // The voice must be among the presets of this script's model, so an id left from another
        // model's list is not passed on.
        if (speaker->voiceID && (!descriptor || descriptor->features.supportsPresetVoices) &&
            std::any_of(presets.begin(), presets.end(),
                        [&](const SpeechVoiceOption &v) { return v.id == *speaker->voiceID; }))
            return {speaker->voiceID, std::nullopt};
        // A known speaker without a usable voice gets an empty result, not the default voice, so
        // their lines are not quietly given to the narrator's voice.
        return {};
    }
    // From here on there is no known speaker, and the first preset is the default voice.
    if ((descriptor && !descriptor->features.supportsPresetVoices) || presets.empty())
        return {};
    return {presets.front().id, std::nullopt};
}

SpeechGenerationRequest ProjectGenerationService::request(const ScriptSegmenter::Segment &segment,
                                                          const Script &script) const
{
    SpeechGenerationRequest request;
    // The engine gets spokenText, while clips and the preview keep segment.text; sync checks
    // compare the latter.
    request.text = segment.spokenText;
    request.modelID = script.modelID;
    const ResolvedVoice voice = resolveVoice(segment.speakerID, script);
    request.voiceID = voice.voiceID;
    request.referenceProfileID = voice.referenceProfileID;
    // Project segments always speak with the model's default settings, never the user's stored
    // per-model preferences: a project sounds the same on every machine.
    request.voiceSettings = VoiceSettings::defaults();
    return request;
}

// Splits at pause tags and keeps the order: "Hi [pause] there" becomes "Hi ", 0.65, " there". The
// words keep their surrounding spaces; renderAudio trims them.
std::vector<ProjectGenerationService::PauseAwareTextPart>
ProjectGenerationService::pauseAwareParts(const QString &text)
{
    // Case and the amount of whitespace between the two words do not matter, so "[Short   Pause]"
    // is a tag too. Whitespace next to the brackets is not accepted.
    static const QRegularExpression tag(QStringLiteral(R"(\[(short\s+pause|long\s+pause|pause)\])"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression whitespace(QStringLiteral(R"(\s+)"));
    std::vector<PauseAwareTextPart> parts;
    qsizetype cursor = 0;
    QRegularExpressionMatchIterator matches = tag.globalMatch(text);
    // Text without a tag comes back as one untouched part. renderAudio finds no pause in it and
    // sends the segment whole.
    if (!matches.hasNext())
        return {text};
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Skipped when a tag opens the text or directly follows another, so no empty strings enter
        // the list.
        if (match.capturedStart() > cursor)
            parts.emplace_back(text.mid(cursor, match.capturedStart() - cursor));
        // Runs of whitespace become one space and letters become lower case, so the comparisons
        // below need one spelling for each tag.
        const QString name = match.captured(1).replace(whitespace, QStringLiteral(" ")).toLower();
        if (name == u"short pause")
            parts.emplace_back(0.35);
        else if (name == u"long pause")
            parts.emplace_back(1.2);
        else
            parts.emplace_back(0.65);
        cursor = match.capturedEnd();
    }
    if (cursor < text.size())
        parts.emplace_back(text.mid(cursor));
    return parts;
}

// Renders the segments in order, one at a time, and changes its own copy of the script only after
// the last one succeeds. A failure or cancel on the way therefore yields no half-filled timeline.
QCoro::Task<Script> ProjectGenerationService::generate(Script script, QUuid projectID)
{
    const std::vector<ScriptSegmenter::Segment> all = segments(script);
    if (all.empty())
        throw GenerationError::makeNoSegments();
    validateVoiceAssignments(all, script);

    QPointer<ProjectGenerationService> self(this);
    // Cleared only after the checks have passed, so an operation refused by them leaves the
    // previous omissions readable.
    m_omissions.clear();
    beginGeneration(int(all.size()));
    std::vector<TimelineClip> newClips;
    newClips.reserve(all.size());
    double cursor = 0;
    for (size_t index = 0; index < all.size(); ++index) {
        const ScriptSegmenter::Segment &segment = all[index];
        // The guard below is not armed yet at this point, so progress has to be reset by hand
        // before throwing.
        if (m_cancelRequested) {
            endGeneration();
            throw GenerationError::makeCancelled();
        }
        setCurrentSegment(int(index) + 1);
        updateProgress(segment, script);
        TimelineClip::Take take;
        // Covers just the await. The test of self matters because the exception may be the one
        // renderTake throws when the service is gone, and endGeneration would then touch a dead
        // object.
        auto endOnFailure = qScopeGuard([&] {
            if (self)
                endGeneration();
        });
        take = co_await renderTake(segment, script, projectID);
        // Reaching this line means renderTake found the service alive. Without the dismissal,
        // progress would drop to idle after each segment.
        endOnFailure.dismiss();

        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.kind = TimelineClip::Kind::generated;
        // Id, speaker and text are stored together because resolveSegment and the sync check later
        // compare all three with the edited script.
        clip.sourceSegmentID = segment.id;
        clip.speakerID = segment.speakerID;
        clip.sourceText = segment.text;
        clip.takes = {take};
        clip.activeTakeID = take.id;
        clip.startTime = cursor;
        newClips.push_back(std::move(clip));
        if (index + 1 < all.size()) {
            const double duration = take.durationSeconds;
            // A length that is NaN or negative counts as zero, so start times never run backwards.
            // Takes of 2.0 s, 3.0 s and 1.0 s start at 0, 2.2 and 5.4.
            cursor += (std::isnan(duration) || duration < 0 ? 0 : duration) + kClipSpacingSeconds;
        }
    }

    std::vector<TimelineClip> clips;
    // Only imported clips survive, in their old order; clips of other kinds are dropped in favour
    // of the new ones.
    for (const TimelineClip &clip : script.timeline.clips) {
        if (clip.kind == TimelineClip::Kind::imported)
            clips.push_back(clip);
    }
    clips.insert(clips.end(), std::make_move_iterator(newClips.begin()),
                 std::make_move_iterator(newClips.end()));
    script.timeline.clips = std::move(clips);
    script.updatedAt = QDateTime::currentDateTimeUtc();
    endGeneration();
    co_return script;
}

QCoro::Task<TimelineClip>
ProjectGenerationService::generateAnotherTake(TimelineClip clip, Script script, QUuid projectID)
{
    co_return co_await renderClip(std::move(clip), std::move(script), projectID, false);
}

QCoro::Task<TimelineClip> ProjectGenerationService::regenerateClip(TimelineClip clip, Script script,
                                                                   QUuid projectID)
{
    co_return co_await renderClip(std::move(clip), std::move(script), projectID, true);
}

// Works on its own copy of the clip, so a failure leaves the caller's clip as it was. The checks
// come first and throw before progress is raised.
QCoro::Task<TimelineClip> ProjectGenerationService::renderClip(TimelineClip clip, Script script,
                                                               QUuid projectID, bool replaceTakes)
{
    if (!clip.canGenerateAnotherTake())
        throw GenerationError::makeClipDoesNotSupportRegeneration();
    const std::optional<ScriptSegmenter::Segment> segment = resolveSegment(clip, script);
    if (!segment)
        throw GenerationError::makeClipDoesNotSupportRegeneration();
    // Another take of stale text would mix two versions of the line; regenerating replaces them.
    if (!replaceTakes && clip.isOutOfSync(segment->text, segment->speakerID))
        throw GenerationError::makeClipOutOfSync();
    // Only this segment is checked, so another speaker who lacks a voice does not block the clip.
    validateVoiceAssignments({*segment}, script);

    QPointer<ProjectGenerationService> self(this);
    m_omissions.clear();
    beginGeneration(1);
    setCurrentSegment(1);
    updateProgress(*segment, script);
    // resolveSegment may have found the segment by its text under a different id. Storing the link
    // afresh lets the next lookup match by id.
    clip.speakerID = segment->speakerID;
    clip.sourceText = segment->text;
    clip.sourceSegmentID = segment->id;
    TimelineClip::Take take;
    auto endOnFailure = qScopeGuard([&] {
        if (self)
            endGeneration();
    });
    take = co_await renderTake(*segment, script, projectID);
    endOnFailure.dismiss();
    if (replaceTakes) {
        clip.replaceTakes({take});
    } else {
        clip.takes.push_back(take);
        clip.activeTakeID = take.id;
    }
    endGeneration();
    co_return clip;
}

// The label for omissions is built before the await, while the progress fields still describe this
// segment and the service is known to exist.
QCoro::Task<TimelineClip::Take>
ProjectGenerationService::renderTake(ScriptSegmenter::Segment segment, Script script,
                                     QUuid projectID)
{
    QPointer<ProjectGenerationService> self(this);
    // Named as the progress names it: the block's number and its speaker.
    const QString block = m_totalSegments > 1
                              ? QStringLiteral("Block %1 (%2): ")
                                    .arg(m_currentSegment)
                                    .arg(m_currentSpeakerName.value_or(kNarrator))
                              : m_currentSpeakerName.value_or(kNarrator) + QStringLiteral(": ");
    const RenderedAudio audio = co_await renderAudio(std::move(segment), std::move(script));
    // The service may have gone with its project editor while the engine spoke.
    if (!self)
        throw GenerationError::makeCancelled();
    // The line is added before the file is written, so it remains in m_omissions even if writeTake
    // throws.
    if (!audio.omittedSentences.empty())
        m_omissions << block + omittedSentencesText(audio.omittedSentences);
    co_return writeTake(audio, projectID);
}

TimelineClip::Take ProjectGenerationService::writeTake(const RenderedAudio &audio,
                                                       const QUuid &projectID) const
{
    // The folder is created on demand, and a project that already has one passes unchanged.
    const QString folder = m_projectsService.audioDirectory(projectID);
    if (!QDir().mkpath(folder))
        throw AudioFileError(folder, QStringLiteral("The folder could not be created."));
    TimelineClip::Take take;
    take.id = QUuid::createUuid();
    // The file is named after the take's new id, so another take gets its own file beside the
    // earlier ones.
    take.audioFilename = uuidText(take.id) + QStringLiteral(".wav");
    const WAVStreamWriter writer(QDir(folder).filePath(take.audioFilename), audio.sampleRate);
    writer.write({std::span<const float>(audio.samples)}, 0);
    // One channel is assumed: 36000 samples at 24000 Hz make 1.5 s. A rate of zero gives a length
    // of zero instead of a division by zero.
    take.durationSeconds =
        audio.sampleRate > 0 ? double(audio.samples.size()) / double(audio.sampleRate) : 0.0;
    take.sampleRate = audio.sampleRate;
    take.createdAt = QDateTime::currentDateTimeUtc();
    return take;
}

// Sends the text whole unless it contains pause tags the model is meant to honour. Otherwise it
// speaks the pieces one by one and joins them with silence of the requested length.
QCoro::Task<ProjectGenerationService::RenderedAudio>
ProjectGenerationService::renderAudio(ScriptSegmenter::Segment segment, Script script)
{
    const std::optional<SpeechModelDescriptor> descriptor =
        m_speechEngineManager.descriptor(script.modelID);
    std::vector<PauseAwareTextPart> parts;
    // For other models the list stays empty, so the spoken text goes to the engine as it stands,
    // tags included.
    if (descriptor && (descriptor->features.supportsChatterboxTurboTags ||
                       descriptor->features.supportsFishControls))
        parts = pauseAwareParts(segment.spokenText);
    const bool pauseAware = std::any_of(parts.begin(), parts.end(), [](const auto &part) {
        return std::holds_alternative<double>(part);
    });

    if (!pauseAware) {
        const SpeechGenerationRequest whole = request(segment, script);
        // A failure is the project editor's to show, not the Create Speech page's.
        SpeechGenerationResult result = co_await m_speechEngineManager.performGenerate(
            whole, SpeechEngineManager::FailureNotice::callerOnly);
        co_return RenderedAudio{std::move(result.samples), result.sampleRate,
                                std::move(result.omittedSentences)};
    }

    QPointer<ProjectGenerationService> self(this);
    RenderedAudio audio;
    std::optional<int> rate;
    // A pause is held back until the next words arrive, because the length of silence in samples
    // depends on the rate their result brings.
    double pendingPause = 0;
    for (const PauseAwareTextPart &part : parts) {
        // self is tested first, since reading m_cancelRequested needs a living service. This stops
        // the work between pieces, when the engine may have no request to cancel.
        if (!self || m_cancelRequested)
            throw GenerationError::makeCancelled();
        if (const double *pause = std::get_if<double>(&part)) {
            // Pauses in a row add up: "[pause][short pause]" gives 1.0 s.
            pendingPause += *pause;
            continue;
        }
        const QString words = std::get<QString>(part).trimmed();
        // Blank text between two tags is not spoken and does not reset the pending pause, so the
        // pauses on either side still add up.
        if (words.isEmpty())
            continue;
        // The copy keeps the speaker, so each piece resolves to the same voice as the whole
        // segment.
        ScriptSegmenter::Segment piece = segment;
        piece.text = words;
        piece.spokenText = words;
        const SpeechGenerationRequest pieceRequest = request(piece, script);
        SpeechGenerationResult result = co_await m_speechEngineManager.performGenerate(
            pieceRequest, SpeechEngineManager::FailureNotice::callerOnly);
        if (!self)
            throw GenerationError::makeCancelled();
        // The first spoken piece sets the rate used for all silence and for the finished take.
        if (!rate)
            rate = result.sampleRate;
        appendSilence(audio.samples, pendingPause, *rate);
        audio.samples.insert(audio.samples.end(), result.samples.begin(), result.samples.end());
        audio.omittedSentences.insert(audio.omittedSentences.end(), result.omittedSentences.begin(),
                                      result.omittedSentences.end());
        pendingPause = 0;
    }
    // With no words at all, "[long pause]" becomes 1.2 s at 24000 Hz, which is 28800 zero samples.
    audio.sampleRate = rate.value_or(kSilentTakeSampleRate);
    // Writes a pause that ends the text, which no later words have flushed.
    appendSilence(audio.samples, pendingPause, audio.sampleRate);
    if (audio.samples.empty())
        appendSilence(audio.samples, kSilentTakeSeconds, audio.sampleRate);
    co_return audio;
}

void ProjectGenerationService::cancel()
{
    // Set before the engine is told, so code that resumes because of the engine's cancel already
    // sees it. It stays set until the next beginGeneration.
    m_cancelRequested = true;
    m_speechEngineManager.cancelGeneration();
}

// Clears what the last operation left, including its cancel request. Callers set the first
// segment's number, speaker and preview right after it.
void ProjectGenerationService::beginGeneration(int totalSegments)
{
    setGenerating(true);
    m_cancelRequested = false;
    setCurrentSegment(0);
    setTotalSegments(totalSegments);
    setCurrentSpeakerName(std::nullopt);
    setCurrentTextPreview(std::nullopt);
}

void ProjectGenerationService::updateProgress(const ScriptSegmenter::Segment &segment,
                                              const Script &script)
{
    const std::optional<Speaker> speaker =
        segment.speakerID ? script.speaker(*segment.speakerID) : std::optional<Speaker>{};
    setCurrentSpeakerName(speaker ? speaker->name : kNarrator);
    QString preview = graphemePrefix(segment.text, kPreviewLength);
    // The ellipsis is added only if the prefix cut something off, so a text that fits is shown
    // unchanged.
    if (preview.size() < segment.text.size())
        preview += QChar(0x2026);
    setCurrentTextPreview(preview);
}

// Returns the progress fields to idle. m_omissions is left alone, since it is read after the
// operation ends.
void ProjectGenerationService::endGeneration()
{
    setGenerating(false);
    setCurrentSegment(0);
    setTotalSegments(0);
    setCurrentSpeakerName(std::nullopt);
    setCurrentTextPreview(std::nullopt);
}

// In this and the setters below the field is stored before the signal, so a connected slot reads
// the new value.
void ProjectGenerationService::setGenerating(bool generating)
{
    if (m_isGenerating == generating)
        return;
    m_isGenerating = generating;
    emit isGeneratingChanged();
}

void ProjectGenerationService::setCurrentSegment(int segment)
{
    if (m_currentSegment == segment)
        return;
    m_currentSegment = segment;
    emit currentSegmentChanged();
}

void ProjectGenerationService::setTotalSegments(int total)
{
    if (m_totalSegments == total)
        return;
    m_totalSegments = total;
    emit totalSegmentsChanged();
}

void ProjectGenerationService::setCurrentSpeakerName(std::optional<QString> name)
{
    // An absent name and an empty one are different values here, so a change between them is still
    // announced.
    if (m_currentSpeakerName == name)
        return;
    m_currentSpeakerName = std::move(name);
    emit currentSegmentSpeakerNameChanged();
}

void ProjectGenerationService::setCurrentTextPreview(std::optional<QString> preview)
{
    if (m_currentTextPreview == preview)
        return;
    m_currentTextPreview = std::move(preview);
    emit currentSegmentTextPreviewChanged();
}

} // namespace quenla

#pragma once

#include "domain/SpeechGenerationResult.h"
#include "foundation/QuenlaError.h"
#include "projects/Script.h"
#include "projects/ScriptSegmenter.h"
#include "projects/TimelineClip.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quenla {

class ProjectsService;
class SpeechEngineManager;
struct SpeechGenerationRequest;
struct SpeechModelDescriptor;
struct SpeechVoiceOption;

// The sentences a user reads when a project generation cannot run or stops.
class GenerationError : public QuenlaError {
public:
    enum Kind {
        speakerMissingVoice = 1,
        speakerMissingReferenceTranscript,
        noSegments,
        clipDoesNotSupportRegeneration,
        clipOutOfSync,
        cancelled,
    };

    static GenerationError makeSpeakerMissingVoice(const QString &speakerName);
    static GenerationError makeSpeakerMissingReferenceTranscript(const QString &speakerName);
    static GenerationError makeNoSegments();
    static GenerationError makeClipDoesNotSupportRegeneration();
    static GenerationError makeClipOutOfSync();
    static GenerationError makeCancelled();

    Kind kind() const { return Kind(code()); }

private:
    GenerationError(Kind kind, QString description);
};

// Turns a script into speech on its timeline: one take per speaker segment, rendered through the
// engine manager, written as "<UUID>.wav" into the project's audio folder and laid out as clips
// 0.2 s apart after the imported clips the timeline keeps. Lives on the GUI thread and suspends
// only while the engine speaks; the project itself is never written here: results are values
// that the caller stores. One operation at a time per service is the caller's responsibility.
class ProjectGenerationService : public QObject {
    Q_OBJECT

public:
    // One piece of a segment's spoken text for models that take pause tags: words to speak or a
    // pause in seconds.
    using PauseAwareTextPart = std::variant<QString, double>;

    struct ResolvedVoice {
        std::optional<QString> voiceID;
        std::optional<QUuid> referenceProfileID;
        bool operator==(const ResolvedVoice &) const = default;
    };

    ProjectGenerationService(SpeechEngineManager &speechEngineManager,
                             ProjectsService &projectsService, QObject *parent = nullptr);

    // Observable progress; each notifies only when its value changes.
    bool isGenerating() const { return m_isGenerating; }
    // 1-based number of the segment being rendered; 0 when idle.
    int currentSegment() const { return m_currentSegment; }
    int totalSegments() const { return m_totalSegments; }
    std::optional<QString> currentSegmentSpeakerName() const { return m_currentSpeakerName; }
    // The segment's first 50 characters, with "…" when it is longer.
    std::optional<QString> currentSegmentTextPreview() const { return m_currentTextPreview; }

    // The script with new generated clips in place of the old ones. Arguments are taken by value:
    // the task outlives the call.
    QCoro::Task<Script> generate(Script script, QUuid projectID);
    // The clip with one more take, made active.
    QCoro::Task<TimelineClip> generateAnotherTake(TimelineClip clip, Script script,
                                                  QUuid projectID);
    // The clip whose only take is a fresh one; this is how an out-of-sync clip is brought back.
    QCoro::Task<TimelineClip> regenerateClip(TimelineClip clip, Script script, QUuid projectID);
    // Stops the running operation at its next check and cancels the engine's running request.
    void cancel();
    // What the engine left out of the takes the last operation made, one line per block that
    // lacks a sentence: "Block 2 (Host): 1 sentence could not be spoken: “…” (why)". Empty when
    // every sentence was spoken.
    const QStringList &omissions() const { return m_omissions; }

    // Checks that every speaker of `segments` can be voiced by the script's model.
    void validateVoiceAssignments(const std::vector<ScriptSegmenter::Segment> &segments,
                                  const Script &script) const;
    // The segment `clip` was generated from: the id match while its text and speaker agree,
    // else the one segment with the clip's text and speaker, else the id match.
    std::optional<ScriptSegmenter::Segment> resolveSegment(const TimelineClip &clip,
                                                           const Script &script) const;
    ResolvedVoice resolveVoice(const std::optional<QUuid> &speakerID, const Script &script) const;
    SpeechGenerationRequest request(const ScriptSegmenter::Segment &segment,
                                    const Script &script) const;

    static std::vector<PauseAwareTextPart> pauseAwareParts(const QString &text);

signals:
    void isGeneratingChanged();
    void currentSegmentChanged();
    void totalSegmentsChanged();
    void currentSegmentSpeakerNameChanged();
    void currentSegmentTextPreviewChanged();

private:
    struct RenderedAudio {
        std::vector<float> samples;
        int sampleRate = 0;
        std::vector<OmittedSentence> omittedSentences;
    };

    std::vector<ScriptSegmenter::Segment> segments(const Script &script) const;
    std::vector<SpeechVoiceOption> presetVoices(const Script &script,
                                                const SpeechModelDescriptor *descriptor) const;
    QCoro::Task<TimelineClip> renderClip(TimelineClip clip, Script script, QUuid projectID,
                                         bool replaceTakes);
    QCoro::Task<TimelineClip::Take> renderTake(ScriptSegmenter::Segment segment, Script script,
                                               QUuid projectID);
    QCoro::Task<RenderedAudio> renderAudio(ScriptSegmenter::Segment segment, Script script);
    TimelineClip::Take writeTake(const RenderedAudio &audio, const QUuid &projectID) const;

    void beginGeneration(int totalSegments);
    void updateProgress(const ScriptSegmenter::Segment &segment, const Script &script);
    void endGeneration();
    void setGenerating(bool generating);
    void setCurrentSegment(int segment);
    void setTotalSegments(int total);
    void setCurrentSpeakerName(std::optional<QString> name);
    void setCurrentTextPreview(std::optional<QString> preview);

    SpeechEngineManager &m_speechEngineManager;
    ProjectsService &m_projectsService;
    bool m_isGenerating = false;
    int m_currentSegment = 0;
    int m_totalSegments = 0;
    std::optional<QString> m_currentSpeakerName;
    std::optional<QString> m_currentTextPreview;
    bool m_cancelRequested = false;
    QStringList m_omissions;
};

} // namespace quenla

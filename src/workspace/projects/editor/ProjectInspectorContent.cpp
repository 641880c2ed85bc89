/*
 * Turns the editor's current values into the finished strings, flags and rows that the inspector
 * draws. The editor overload of `state` gathers the inputs, passing on the segments and word count
 * the model already holds, and the other overload works out the result from those inputs alone.
 * Nothing is kept between calls. The pointers in the inputs need to stay valid only until the call
 * returns, because the result holds its own strings and rows.
 */
#include "workspace/projects/editor/ProjectInspectorContent.h"

#include "workspace/projects/editor/ProjectEditor.h"
#include "workspace/projects/home/ProjectKindPresentation.h"
#include "workspace/timeline/ClipControlsText.h"

#include <algorithm>
#include <cmath>

namespace quenla::ProjectInspectorContent {

namespace {

bool isBreak(QChar c)
{
    // QChar::isSpace covers Unicode white space with the line and paragraph separators, the
    // ASCII controls from tab to carriage return and U+0085.
    return c.isSpace();
}

// Plain digits without grouping, whatever the locale: 12500 gives "12500".
QString count(qsizetype value)
{
    return QString::number(value);
}

} // namespace

KindBadge kindBadge(const Project &project)
{
    if (const std::optional<ProjectKind> kind = effectiveProjectKind(project))
        return {projectKindSymbol(*kind), projectKindColorHex(*kind), projectKindTitle(*kind)};
    return {QString::fromUtf16(kindlessProjectSymbol), QStringLiteral("8B5CF6"),
            QStringLiteral("Project")};
}

// One pass that counts a word at its first character after a separator. "Hi [laugh]there" gives 2,
// since the tag ends one word and the next character starts another; "a[x]b" also gives 2, but
// "a[]b" is a single word.
qsizetype wordCount(QStringView text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool separator = isBreak(text[i]);
        if (text[i] == u'[') {
            // A "[" with at least one character before the next "]" is a tag, read as one space;
            // "[]" and an unclosed "[" are text.
            const qsizetype close = text.indexOf(u']', i + 1);
            // A missing "]" gives -1 and "[]" gives i + 1, so both fail this test. Moving `i` to
            // the "]" keeps the tag's own letters from being counted.
            if (close > i + 1) {
                i = close;
                separator = true;
            }
        }
        if (separator) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

// Each segment is counted from a fresh start, so a segment boundary always ends a word, even
// without white space there.
qsizetype wordCount(const std::vector<ScriptSegmenter::Segment> &segments)
{
    qsizetype words = 0;
    for (const ScriptSegmenter::Segment &segment : segments)
        words += wordCount(segment.text);
    return words;
}

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("0s");
    return ClipControlsText::formatClipDuration(seconds);
}

State state(const Inputs &inputs)
{
    State state;
    state.kind = kindBadge(inputs.project);
    state.projectName = inputs.project.name;
    state.modelName = inputs.modelName;
    state.ready = inputs.canGenerate;
    state.supportsTags = inputs.modelSupportsTags;
    const Script *script = inputs.script;
    state.scopeTitle = script ? script->name : QStringLiteral("No script selected");

    qsizetype speakers = 0;
    if (script) {
        // Declared outside the `if` because `segments` below may refer to it for the rest of the
        // block. Markup is decoded only when the caller passed no segments.
        std::vector<ScriptSegmenter::Segment> decoded;
        if (!inputs.segments)
            decoded = ScriptSegmenter::segmentMarkup(script->bodyMarkup, script->id);
        const auto &segments = inputs.segments ? *inputs.segments : decoded;
        state.words = count(inputs.words ? *inputs.words : wordCount(segments));
        state.segments = count(qsizetype(segments.size()));
        const auto &clips = script->timeline.clips;
        state.generated = count(std::count_if(clips.begin(), clips.end(), [](const auto &clip) {
            return clip.kind == TimelineClip::Kind::generated;
        }));
        const double total = script->timeline.totalDuration();
        // An empty timeline shows "--", so the "0s" of formatDuration is never reached from here.
        state.duration =
            std::isfinite(total) && total > 0 ? formatDuration(total) : QStringLiteral("--");
        // `speakers` and the voice rows come from the same list, so the summary, the checks and
        // the rows agree on who is in the cast.
        const std::vector<Speaker> &cast = inputs.cast ? *inputs.cast : script->speakers;
        speakers = qsizetype(cast.size());
        for (const Speaker &speaker : cast)
            state.voices.push_back({speaker.id, speaker.name, speaker.colorHex,
                                    inputs.assignedSpeakerIDs.contains(speaker.id)});
    } else {
        state.words = state.segments = state.generated = count(0);
        state.duration = QStringLiteral("--");
    }
    state.voiceSummary =
        speakers > 0 ? QStringLiteral("%1/%2 assigned").arg(inputs.assignedVoiceCount).arg(speakers)
                     : QStringLiteral("Single narrator");

    // Warnings are added independently, so several can show at once, in the order block reason,
    // tags, voices.
    if (inputs.generateBlockReason)
        state.checks.push_back({CheckRow::Kind::warning, *inputs.generateBlockReason});
    if (inputs.hasUnsupportedTags)
        state.checks.push_back({CheckRow::Kind::warning, QString::fromUtf16(kUnsupportedTagsText)});
    // With 3 speakers and 1 assigned voice the row reads "2 speakers still need voices."
    if (speakers > 0 && inputs.assignedVoiceCount < speakers) {
        const qsizetype missing = speakers - inputs.assignedVoiceCount;
        state.checks.push_back(
            {CheckRow::Kind::warning,
             QString::number(missing) +
                 (missing == 1 ? QStringLiteral(" speaker") : QStringLiteral(" speakers")) +
                 QStringLiteral(" still need voices.")});
    }
    // Added only when none of the three warnings above was. With no speakers at all, an assigned
    // count of 0 also passes, which is the single narrator case.
    if (!inputs.generateBlockReason && !inputs.hasUnsupportedTags &&
        inputs.assignedVoiceCount == speakers)
        state.checks.push_back({CheckRow::Kind::ready, QString::fromUtf16(kReadyText)});

    if (const TimelineClip *clip = inputs.selectedClip) {
        SelectedClip selected;
        selected.isMedia = clip->kind == TimelineClip::Kind::imported;
        selected.takeBadge = clip->takeBadgeLabel();
        if (clip->sourceText && !clip->sourceText->isEmpty())
            selected.sourceText = *clip->sourceText;
        selected.start = formatDuration(clip->startTime);
        selected.length = formatDuration(ClipControlsText::audibleLength(*clip));
        state.selectedClip = std::move(selected);
    }
    return state;
}

State state(const ProjectEditor &editor)
{
    const ProjectEditorModel &project = editor.model();
    // Asked after every key: the script is read where the project holds it, not copied with
    // its timeline.
    const Script *script = project.selectedScript();
    // This local copy backs the `selectedClip` pointer passed below, so it has to live until the
    // inner `state` has returned.
    const std::optional<TimelineClip> clip = editor.selectedTimelineClip();
    const std::optional<SpeechModelDescriptor> model = project.editorModel();
    const std::optional<QString> reason = editor.generation().generationBlockReason();
    const QSet<QUuid> assigned = project.assignedSpeakerIDs();
    // One of the three features is enough; without a model there is no tag support.
    const bool tags = model && (model->features.supportsFishControls ||
                                model->features.supportsChatterboxTurboTags ||
                                model->features.supportsBreezeControls);
    // `canGenerate` and `generateBlockReason` come from the same `reason`, so the ready flag and
    // the warning row cannot contradict each other. The assigned count is the size of a set, so a
    // speaker counts once.
    return state({.project = project.workingProject(),
                  .script = script,
                  .cast = &project.workingProject().speakers,
                  .segments = script ? &project.currentSegments() : nullptr,
                  .words = script ? std::optional(project.currentWordCount()) : std::nullopt,
                  .selectedClip = clip ? &*clip : nullptr,
                  .modelName = model ? model->displayName : QStringLiteral("Kokoro"),
                  .modelSupportsTags = tags,
                  .canGenerate = !reason,
                  .generateBlockReason = reason,
                  .hasUnsupportedTags = project.scriptHasUnsupportedTags(),
                  .assignedVoiceCount = int(assigned.size()),
                  .assignedSpeakerIDs = assigned});
}

} // namespace quenla::ProjectInspectorContent

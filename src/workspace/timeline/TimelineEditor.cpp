#include "workspace/timeline/TimelineEditor.h"

#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenla {

namespace {

// A short timeline's marks are worked out as the editor is made (well under a millisecond), a
// long one's in turns of the event loop of at most this many nanoseconds.
constexpr size_t kMarkedAtOnce = 2000;
constexpr qint64 kMarkTurn = 15'000'000;

} // namespace

TimelineEditor::TimelineEditor(ScriptBinding &binding, const QUuid &projectID,
                               ProjectsService &projectsService, TimelinePlayer &player,
                               TimelineEditingController &editingController, ToastManager &toasts,
                               Callbacks callbacks, ModifierSource modifiers, QObject *parent)
    : QObject(parent)
    , m_projectID(projectID)
    , m_audioDirectory(projectsService.audioDirectory(projectID))
    , m_player(player)
    , m_controller(editingController)
    , m_callbacks(std::move(callbacks))
    , m_document(binding, editingController, std::move(modifiers))
    , m_viewport(m_document, player, [this] { return laidOutLength(); })
    , m_gestures(m_document, player, m_viewport, [this](Aspects aspects) { emit changed(aspects); })
    , m_commands(m_document, player, toasts,
                 {.isStale = [this](const TimelineClip &clip) { return m_segments.isStale(clip); },
                  .onGenerateAnotherTake =
                      [this](const TimelineClip &clip) {
                          if (m_callbacks.onGenerateAnotherTake)
                              m_callbacks.onGenerateAnotherTake(clip);
                      }})
    , m_shuttle(m_document, player, projectID)
    , m_loopPoints(editingController, player, [this] { return m_scriptDuration; })
    , m_keys(m_document, player, m_commands, m_shuttle, m_loopPoints, projectID,
             m_callbacks.onShowKeyboardCheatsheet)
    , m_imports(m_document, projectID, projectsService, player, toasts)
{
    m_scriptDuration = script().timeline.totalDuration();
    m_seenRevision = binding.revision();
    refreshSegments();
    // What each clip shows of its segment is asked where a block is drawn; these marks only
    // tell later changes apart, so a long timeline's are worked out after the open, in turns.
    m_markTurns.setInterval(0);
    connect(&m_markTurns, &QTimer::timeout, this, [this] {
        if (markClipsForAWhile(kMarkTurn))
            m_markTurns.stop();
    });
    if (script().timeline.clips.size() <= kMarkedAtOnce)
        m_clipSync = clipSync();
    else
        m_markTurns.start();
    connectBinding();
    connect(&m_viewport, &TimelineViewport::changed, this, [this] { emit changed(Aspect::zoom); });
    connect(&m_controller, &TimelineEditingController::selectedClipIDsChanged, this,
            [this] { emit changed(Aspect::selection); });
    connect(&m_controller, &TimelineEditingController::selectedGapChanged, this,
            [this] { emit changed(Aspect::selection); });
    connect(&m_controller, &TimelineEditingController::selectedClipIDChanged, this, [this] {
        if (!m_controller.selectedClipID())
            setShowInspector(false);
        emit changed(Aspect::selection);
    });
    for (const auto signal : {&TimelineEditingController::loopInPointChanged,
                              &TimelineEditingController::loopOutPointChanged})
        connect(&m_controller, signal, this, [this] { m_loopPoints.onPointsChanged(); });
}

TimelineEditor::~TimelineEditor() = default;

void TimelineEditor::connectBinding()
{
    disconnect(m_bindingConnection);
    m_bindingConnection = connect(m_document.binding(), &ScriptBinding::changed, this,
                                  &TimelineEditor::onBindingChanged);
}

void TimelineEditor::setBinding(ScriptBinding &binding)
{
    m_document.setBinding(binding);
    // Nothing of the new binding has been seen yet.
    m_seenRevision.reset();
    connectBinding();
    // Gestures under way belong to the script that was shown.
    m_gestures.cancel();
    onBindingChanged();
}

void TimelineEditor::setGenerating(bool generating)
{
    if (m_isGenerating == generating)
        return;
    m_isGenerating = generating;
    emit changed(Aspect::clips);
}

void TimelineEditor::setRevealedClip(std::optional<QUuid> clipID, int pulseToken)
{
    if (m_revealedClipID == clipID && m_revealClipPulseToken == pulseToken)
        return;
    m_revealedClipID = clipID;
    m_revealClipPulseToken = pulseToken;
    // No clip changed: the lanes scroll to the clip and pulse it, nothing is laid out again.
    emit changed(Aspect::reveal);
}

void TimelineEditor::onBindingChanged()
{
    ScriptBinding *binding = m_document.binding();
    if (!binding)
        return;
    // A typed key writes the text alone: the script is not copied again with its timeline.
    const std::optional<int> seen = std::exchange(m_seenRevision, binding->revision());
    if (seen && binding->revision() == *seen + 1 && binding->lastWriteChangedOnlyText() &&
        binding->id() == script().id) {
        m_document.setText(binding->text());
        reactToText();
        return;
    }
    if (std::optional<Script> previous = m_document.reload())
        react(*previous);
}

void TimelineEditor::reactToText()
{
    if (!refreshSegments())
        return;
    std::vector<char> sync = clipSyncAfterTextEdit();
    if (sync == m_clipSync)
        return;
    m_clipSync = std::move(sync);
    emit changed(Aspect::clips);
    emit contentChanged();
}

void TimelineEditor::react(const Script &previous)
{
    const Script &current = script();
    const Timeline &timeline = current.timeline;
    const bool timelineChanged = timeline != previous.timeline;
    const double previousDuration = std::exchange(m_scriptDuration, timeline.totalDuration());
    if (m_scriptDuration != previousDuration)
        m_viewport.applyInitialFitIfNeeded();
    const bool textChanged = current.bodyMarkup != previous.bodyMarkup || current.id != previous.id;
    if (textChanged)
        refreshSegments();
    if (timelineChanged) {
        const std::optional<TimelineGap> gap = m_controller.selectedGap();
        std::vector<QUuid> ids;
        ids.reserve(timeline.clips.size());
        for (const TimelineClip &clip : timeline.clips)
            ids.push_back(clip.id);
        m_controller.normalizeSelection(ids);
        keepSelectedGap(gap);
        if (timeline.clips.empty()) {
            m_controller.setJklSpeed(0);
            m_player.stop();
            m_player.invalidate();
        }
        // The mix ignores markers: a marker edit needs no new render.
        if (timeline.clips != previous.timeline.clips ||
            timeline.mediaLanes != previous.timeline.mediaLanes || current.id != previous.id)
            m_player.noteTimelineChanged(current, m_projectID, true);
        m_loopPoints.synchronize();
    }
    // A typed key changes the text and nothing else: the lanes, the header and the bar are drawn
    // again only when it changed which clips are in sync with their segments or how many
    // segments there are.
    bool syncChanged = false;
    if (textChanged) {
        std::vector<char> sync = clipSync();
        syncChanged = sync != m_clipSync;
        m_clipSync = std::move(sync);
    }
    if (timelineChanged || current.speakers != previous.speakers || current.id != previous.id ||
        syncChanged) {
        if (!syncChanged)
            m_clipSync = clipSync();
        emit changed(Aspect::clips);
        emit contentChanged();
    }
}

void TimelineEditor::markClip(std::vector<char> &marks, size_t index)
{
    const TimelineSegmentIndex::Sync sync = m_segments.sync(script().timeline.clips[index]);
    marks[index] = char(int(sync.stale) | int(sync.outOfSyncWithItsID) << 1);
    m_linkedSegment[index] = sync.linkedSegment.value_or(-1);
    if (!sync.linkedSegment)
        m_clipsFoundByText.push_back(index);
}

namespace {

void appendSegmentCount(std::vector<char> &marks, qsizetype count)
{
    const char *bytes = reinterpret_cast<const char *>(&count);
    marks.insert(marks.end(), bytes, bytes + sizeof count);
}

} // namespace

std::vector<char> TimelineEditor::clipSync()
{
    // Whole marks now: any marks still being worked out in turns are of the text before.
    m_markTurns.stop();
    const size_t count = script().timeline.clips.size();
    std::vector<char> marks(count);
    marks.reserve(count + sizeof(qsizetype));
    m_linkedSegment.assign(count, -1);
    m_clipsFoundByText.clear();
    for (size_t i = 0; i < count; ++i)
        markClip(marks, i);
    appendSegmentCount(marks, qsizetype(m_segments.segments().size()));
    return marks;
}

bool TimelineEditor::markClipsForAWhile(qint64 budget)
{
    const size_t count = script().timeline.clips.size();
    if (m_clipSync.size() > count || m_linkedSegment.size() != count) {
        // Begun now, or for a timeline that has changed since (which is then marked whole and
        // told at once, so this is only the first marks).
        m_clipSync.clear();
        m_linkedSegment.assign(count, -1);
        m_clipsFoundByText.clear();
    }
    QElapsedTimer clock;
    clock.start();
    size_t next = m_clipSync.size();
    m_clipSync.resize(count);
    constexpr size_t kBetweenLooks = 256;
    while (next < count && clock.nsecsElapsed() < budget) {
        for (const size_t end = std::min(count, next + kBetweenLooks); next < end; ++next)
            markClip(m_clipSync, next);
    }
    m_clipSync.resize(next);
    if (next < count)
        return false;
    m_clipSync.reserve(count + sizeof(qsizetype));
    appendSegmentCount(m_clipSync, qsizetype(m_segments.segments().size()));
    return true;
}

std::vector<char> TimelineEditor::clipSyncAfterTextEdit()
{
    // Only the clips of the segments the edit cut again, and those that find their segment by
    // its text (any segment's text may now match theirs, or no longer), can have changed; while
    // no segment came or went, every other segment keeps its id and text. Otherwise all are
    // asked again.
    // The segments keep their places then, so a clip linked to one outside the cut range is
    // linked to the same segment as before.
    const size_t count = script().timeline.clips.size();
    const ScriptSegmenter::Segmentation::Change &change = m_segments.lastChange();
    if (change.added != change.removed || m_clipSync.size() != count + sizeof(qsizetype) ||
        m_linkedSegment.size() != count)
        return clipSync();
    std::vector<char> marks = m_clipSync;
    std::vector<size_t> asked = std::move(m_clipsFoundByText);
    m_clipsFoundByText.clear();
    const qsizetype end = change.first + change.added;
    for (size_t i = 0; i < count; ++i) {
        if (m_linkedSegment[i] >= change.first && m_linkedSegment[i] < end)
            asked.push_back(i);
    }
    for (const size_t i : asked)
        markClip(marks, i);
    return marks;
}

// A selected gap outlives a timeline change while the same two clips still border a gap; it is
// selected again with its new times, so repeated nudges keep moving it.
void TimelineEditor::keepSelectedGap(const std::optional<TimelineGap> &gap)
{
    if (!gap)
        return;
    std::optional<TimelineGap> kept;
    for (const TimelineGap &candidate : script().timeline.gaps(TimelineClip::Kind::generated)) {
        if (candidate.beforeClipID == gap->beforeClipID &&
            candidate.afterClipID == gap->afterClipID) {
            kept = candidate;
            break;
        }
    }
    if (m_controller.selectedGap() != kept)
        m_controller.setSelectedGap(kept);
}

void TimelineEditor::setShowInspector(bool shown)
{
    if (m_showInspector == shown)
        return;
    m_showInspector = shown;
    emit changed(Aspect::inspector);
}

double TimelineEditor::timelineDuration() const
{
    return std::max(m_scriptDuration, m_player.totalDuration());
}

double TimelineEditor::laidOutLength() const
{
    return std::max(TimelineGeometry::minimumLength, timelineDuration());
}

double TimelineEditor::contentWidth() const
{
    return std::max(TimelineGeometry::minimumContentWidth,
                    laidOutLength() * m_viewport.pixelsPerSecond() + TimelineGeometry::leftInset +
                        TimelineGeometry::trailingPad);
}

std::vector<TimelineClip> TimelineEditor::clipsOfKind(TimelineClip::Kind kind) const
{
    std::vector<TimelineClip> clips = allClips();
    std::erase_if(clips, [kind](const TimelineClip &clip) { return clip.kind != kind; });
    return clips;
}

std::vector<TimelineClip> TimelineEditor::dialogueClips() const
{
    return clipsOfKind(TimelineClip::Kind::generated);
}

std::vector<TimelineClip> TimelineEditor::mediaClips() const
{
    return clipsOfKind(TimelineClip::Kind::imported);
}

size_t TimelineEditor::clipCount(TimelineClip::Kind kind) const
{
    return size_t(std::ranges::count(script().timeline.clips, kind, &TimelineClip::kind));
}

QHash<QUuid, Speaker> TimelineEditor::speakerMap() const
{
    QHash<QUuid, Speaker> map;
    for (const Speaker &speaker : script().speakers) {
        if (!map.contains(speaker.id))
            map.insert(speaker.id, speaker);
    }
    return map;
}

std::optional<TimelineClip> TimelineEditor::selectedClip() const
{
    const std::optional<QUuid> id = m_controller.selectedClipID();
    if (!id)
        return std::nullopt;
    if (const TimelineClip *clip = m_document.find(*id))
        return *clip;
    return std::nullopt;
}

bool TimelineEditor::refreshSegments()
{
    // The binding's segmentation is the one the script text and the project's panes read: a key
    // is cut once for all of them.
    const ScriptBinding *binding = m_document.binding();
    return m_segments.refresh(script(), binding ? binding->segmentation() : nullptr);
}

void TimelineEditor::refreshSegmentCacheIfNeeded()
{
    if (!refreshSegments())
        return;
    m_clipSync = clipSync();
    emit changed(Aspect::clips);
}

void TimelineEditor::appear()
{
    refreshSegmentCacheIfNeeded();
    m_player.load(script(), m_projectID);
    m_loopPoints.synchronize();
    m_viewport.applyInitialFitIfNeeded();
}

void TimelineEditor::disappear()
{
    m_shuttle.halt();
}

QString TimelineEditor::GapBlock::label() const
{
    return QString::asprintf("%.1fs", gap.endTime - gap.startTime);
}

std::vector<TimelineEditor::GapBlock> TimelineEditor::gapBlocks() const
{
    std::vector<GapBlock> blocks;
    const double pps = m_viewport.pixelsPerSecond();
    const std::optional<TimelineGap> selected = m_controller.selectedGap();
    const std::vector<TimelineGap> gaps = script().timeline.gaps(TimelineClip::Kind::generated);
    blocks.reserve(gaps.size());
    for (const TimelineGap &gap : gaps)
        blocks.push_back(gapBlock(gap, pps, selected));
    return blocks;
}

TimelineEditor::GapBlock TimelineEditor::gapBlock(const TimelineGap &gap, double pixelsPerSecond,
                                                  const std::optional<TimelineGap> &selected)
{
    GapBlock block;
    block.gap = gap;
    block.width = std::max(2.0, (gap.endTime - gap.startTime) * pixelsPerSecond);
    block.centerX = TimelineGeometry::xForTime(gap.startTime, pixelsPerSecond) + block.width / 2;
    block.selected = selected == gap;
    block.labelVisible = block.selected || block.width >= 24;
    return block;
}

std::vector<Speaker> TimelineEditor::speakerDots() const
{
    std::vector<QUuid> ids;
    for (const TimelineClip *clip : m_document.startOrder()) {
        if (ids.size() == 3)
            break;
        if (clip->kind == TimelineClip::Kind::generated && clip->speakerID &&
            std::find(ids.begin(), ids.end(), *clip->speakerID) == ids.end())
            ids.push_back(*clip->speakerID);
    }
    const QHash<QUuid, Speaker> speakers = speakerMap();
    std::vector<Speaker> dots;
    for (const QUuid &id : ids) {
        const auto found = speakers.constFind(id);
        if (found != speakers.constEnd())
            dots.push_back(*found);
    }
    return dots;
}

bool TimelineEditor::mediaHintVisible() const
{
    bool dialogue = false;
    for (const TimelineClip &clip : script().timeline.clips) {
        if (clip.kind == TimelineClip::Kind::imported)
            return false;
        dialogue = true;
    }
    return dialogue;
}

std::optional<ClipBlockInput>
TimelineEditor::clipBlockInput(const QUuid &clipID, const QHash<QUuid, double> &positions) const
{
    const TimelineClip *stored = m_document.find(clipID);
    if (!stored)
        return std::nullopt;
    ClipBlockInput input;
    input.clip = m_gestures.effectiveClip(*stored);
    if (input.clip.speakerID) {
        for (const Speaker &speaker : script().speakers) {
            if (speaker.id == *input.clip.speakerID) {
                input.speaker = speaker;
                break;
            }
        }
    }
    input.pixelsPerSecond = m_viewport.pixelsPerSecond();
    input.isSelected = m_controller.isSelected(clipID);
    input.isStale = m_segments.isStale(*stored);
    input.isActionDisabled = m_isGenerating;
    input.pulseToken = m_revealedClipID == clipID ? m_revealClipPulseToken : 0;
    input.effectiveStartTime = positions.value(clipID, input.clip.startTime);
    input.isBeingDragged = m_gestures.activeDragClipID() == clipID;
    input.isDragActive = m_gestures.activeDragClipID().has_value();
    input.audioPath = audioFilePath(m_audioDirectory, input.clip.activeTake().audioFilename);
    return input;
}

ClipBlockCallbacks TimelineEditor::callbacksFor(const QUuid &clipID)
{
    const QPointer<TimelineEditor> self(this);
    // Every callback acts on the clip as stored at that moment, not on a preview.
    auto stored = [self, clipID]() -> std::optional<TimelineClip> {
        if (!self)
            return std::nullopt;
        if (const TimelineClip *clip = self->m_document.find(clipID))
            return *clip;
        return std::nullopt;
    };
    // A block's own button is a click on the block first.
    auto clicked = [self, stored](auto act) {
        return [self, stored, act] {
            if (const auto clip = stored()) {
                self->m_document.applyClickRule(clip->id);
                act(*self, *clip);
            }
        };
    };
    using Clip = const TimelineClip &;
    ClipBlockCallbacks callbacks;
    callbacks.onSelect = [self, stored] {
        if (const auto clip = stored())
            self->handleClipSelection(*clip, true);
    };
    callbacks.onDoubleClick = [self, stored] {
        if (const auto clip = stored()) {
            self->handleClipSelection(*clip, true);
            self->setShowInspector(true);
        }
    };
    callbacks.onDragUpdate = [self, clipID](double delta) {
        if (self)
            self->m_gestures.dragUpdate(clipID, delta);
    };
    callbacks.onDragCommit = [self, clipID](double delta) {
        if (self)
            self->m_gestures.commitDrag(clipID, delta);
    };
    callbacks.onTrimUpdate = [self, clipID](TrimEdge edge, double delta, bool ripple) {
        if (self)
            self->m_gestures.previewTrim(clipID, edge, delta, ripple);
    };
    callbacks.onTrimCommit = [self, clipID](TrimEdge edge, double delta, bool ripple) {
        if (self)
            self->m_gestures.commitTrim(clipID, edge, delta, ripple);
    };
    callbacks.onToggleMute =
        clicked([](TimelineEditor &editor, Clip clip) { editor.m_commands.toggleMute(clip.id); });
    callbacks.onGenerateAnotherTake = clicked([](TimelineEditor &editor, Clip clip) {
        if (editor.m_callbacks.onGenerateAnotherTake)
            editor.m_callbacks.onGenerateAnotherTake(clip);
    });
    callbacks.onRegenerate = clicked([](TimelineEditor &editor, Clip clip) {
        if (editor.m_callbacks.onRegenerateClip)
            editor.m_callbacks.onRegenerateClip(clip);
    });
    callbacks.onSelectPreviousTake = clicked(
        [](TimelineEditor &editor, Clip clip) { editor.m_commands.selectPreviousTake(clip.id); });
    callbacks.onSelectNextTake = clicked(
        [](TimelineEditor &editor, Clip clip) { editor.m_commands.selectNextTake(clip.id); });
    return callbacks;
}

void TimelineEditor::handleClipSelection(const TimelineClip &clip, bool revealSegment)
{
    m_document.applyClickRule(clip.id);
    if (revealSegment && m_controller.selectedClipID() == clip.id && m_callbacks.onRevealSegment)
        m_callbacks.onRevealSegment(clip.sourceSegmentID);
}

} // namespace quenla

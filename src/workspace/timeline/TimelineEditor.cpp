#include "workspace/timeline/TimelineEditor.h"

#include "foundation/BackgroundTask.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Text.h"
#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineEdits.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QGuiApplication>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenla {

namespace {

constexpr double kZoomTolerance = 0.0001;
Q_LOGGING_CATEGORY(lcTimelineEditor, "com.quenla.app.TimelineEditor")

} // namespace

TimelineEditor::TimelineEditor(ScriptBinding &binding, const QUuid &projectID,
                               ProjectsService &projectsService, TimelinePlayer &player,
                               TimelineEditingController &editingController, ToastManager &toasts,
                               Callbacks callbacks, ModifierSource modifiers, QObject *parent)
    : QObject(parent)
    , m_binding(&binding)
    , m_projectID(projectID)
    , m_projectsService(projectsService)
    , m_audioDirectory(projectsService.audioDirectory(projectID))
    , m_player(player)
    , m_controller(editingController)
    , m_toasts(toasts)
    , m_callbacks(std::move(callbacks))
    , m_modifiers(modifiers ? std::move(modifiers)
                            : ModifierSource(&QGuiApplication::queryKeyboardModifiers))
    , m_script(binding.value())
    , m_pixelsPerSecond(TimelineGeometry::defaultPixelsPerSecond)
    , m_lastLoopPair(std::pair(editingController.loopInPoint(), editingController.loopOutPoint()))
{
    m_scriptDuration = m_script.timeline.totalDuration();
    connectBinding();
    m_jklTimer.setTimerType(Qt::PreciseTimer);
    m_jklTimer.setInterval(1000 / kShuttleStepsPerSecond);
    connect(&m_jklTimer, &QTimer::timeout, this, &TimelineEditor::shuttleStep);
    connect(&m_controller, &TimelineEditingController::selectedClipIDsChanged, this,
            [this] { emit changed(Aspect::selection); });
    connect(&m_controller, &TimelineEditingController::selectedGapChanged, this,
            [this] { emit changed(Aspect::selection); });
    connect(&m_controller, &TimelineEditingController::selectedClipIDChanged, this, [this] {
        if (!m_controller.selectedClipID())
            setShowInspector(false);
        emit changed(Aspect::selection);
    });
    connect(&m_controller, &TimelineEditingController::jklSpeedChanged, this, [this] {
        if (m_controller.jklSpeed() == 0)
            m_jklTimer.stop();
    });
    connect(&m_controller, &TimelineEditingController::loopInPointChanged, this,
            &TimelineEditor::onLoopPointsChanged);
    connect(&m_controller, &TimelineEditingController::loopOutPointChanged, this,
            &TimelineEditor::onLoopPointsChanged);
    // What an import that a crash cut short left in the project's audio folder.
    runDetachedInBackground(lcTimelineEditor(), "Removing unfinished imports",
                            [folder = m_audioDirectory] { sweepHiddenTemporaryFiles(folder); });
}

TimelineEditor::~TimelineEditor() = default;

void TimelineEditor::connectBinding()
{
    disconnect(m_bindingConnection);
    m_bindingConnection =
        connect(m_binding, &ScriptBinding::changed, this, &TimelineEditor::onBindingChanged);
}

void TimelineEditor::setBinding(ScriptBinding &binding)
{
    m_binding = &binding;
    connectBinding();
    // Gestures under way belong to the script that was shown.
    const bool gestures = m_activeDragClipID || m_activeTrim || m_marqueeSelection;
    m_activeDragClipID.reset();
    m_activeDragDelta = 0;
    m_activeTrim.reset();
    m_marqueeSelection.reset();
    if (gestures)
        emit changed(Aspect::drag | Aspect::trim | Aspect::marquee);
    onBindingChanged();
}

void TimelineEditor::setScrollAnchor(ScrollAnchor anchor)
{
    m_scrollAnchor = std::move(anchor);
}

void TimelineEditor::setTextFocusSource(TextFocusSource source)
{
    m_textFocus = std::move(source);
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
    emit changed(Aspect::clips);
}

void TimelineEditor::setViewportWidth(double width)
{
    if (!std::isfinite(width) || width == m_viewportWidth)
        return;
    m_viewportWidth = width;
    emit changed(Aspect::zoom);
}

void TimelineEditor::setScrollOffset(double offset)
{
    if (!std::isfinite(offset) || offset == m_scrollOffset)
        return;
    m_scrollOffset = offset;
    emit changed(Aspect::zoom);
}

void TimelineEditor::onBindingChanged()
{
    if (!m_binding)
        return;
    Script previous = std::move(m_script);
    m_script = m_binding->value();
    react(previous);
}

void TimelineEditor::react(const Script &previous)
{
    const Timeline &timeline = m_script.timeline;
    const bool timelineChanged = timeline != previous.timeline;
    const double previousDuration = std::exchange(m_scriptDuration, timeline.totalDuration());
    if (m_scriptDuration != previousDuration)
        applyInitialFitIfNeeded();
    if (m_script.bodyMarkup != previous.bodyMarkup || m_script.id != previous.id)
        refreshSegmentCacheIfNeeded();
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
            timeline.mediaLanes != previous.timeline.mediaLanes || m_script.id != previous.id)
            m_player.noteTimelineChanged(m_script, m_projectID, true);
        synchronizeLoopRegion();
    }
    if (timelineChanged || m_script.speakers != previous.speakers ||
        m_script.bodyMarkup != previous.bodyMarkup || m_script.id != previous.id) {
        emit changed(Aspect::clips);
        emit contentChanged();
    }
}

// A selected gap outlives a timeline change while the same two clips still border a gap; it is
// selected again with its new times, so repeated nudges keep moving it.
void TimelineEditor::keepSelectedGap(const std::optional<TimelineGap> &gap)
{
    if (!gap)
        return;
    std::optional<TimelineGap> kept;
    for (const TimelineGap &candidate : m_script.timeline.gaps(TimelineClip::Kind::generated)) {
        if (candidate.beforeClipID == gap->beforeClipID &&
            candidate.afterClipID == gap->afterClipID) {
            kept = candidate;
            break;
        }
    }
    if (m_controller.selectedGap() != kept)
        m_controller.setSelectedGap(kept);
}

void TimelineEditor::onLoopPointsChanged()
{
    if (m_synchronizingLoop)
        return;
    const auto pair = std::pair(m_controller.loopInPoint(), m_controller.loopOutPoint());
    if (m_lastLoopPair == pair)
        return;
    synchronizeLoopRegion();
}

void TimelineEditor::synchronizeLoopRegion()
{
    {
        m_synchronizingLoop = true;
        auto done = qScopeGuard([this] { m_synchronizingLoop = false; });
        m_controller.normalizeLoopRegion(m_scriptDuration);
    }
    m_lastLoopPair = std::pair(m_controller.loopInPoint(), m_controller.loopOutPoint());
    m_player.setLoopRegion(m_controller.loopInPoint(), m_controller.loopOutPoint());
}

void TimelineEditor::commitEdit(Timeline edited)
{
    if (!m_binding)
        return;
    m_controller.pushUndoSnapshot(m_script.timeline);
    writeTimeline(std::move(edited));
}

void TimelineEditor::writeTimeline(Timeline timeline)
{
    // The rest of the script is copied without the timeline it is about to replace.
    Timeline current = std::move(m_script.timeline);
    Script script = m_script;
    m_script.timeline = std::move(current);
    script.timeline = std::move(timeline);
    if (m_binding)
        m_binding->write(script);
}

const TimelineClip *TimelineEditor::findClip(const QUuid &id) const
{
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (clip.id == id)
            return &clip;
    }
    return nullptr;
}

void TimelineEditor::setShowInspector(bool shown)
{
    if (m_showInspector == shown)
        return;
    m_showInspector = shown;
    emit changed(Aspect::inspector);
}

void TimelineEditor::anchor(double time, double oldPPS, double newPPS)
{
    if (m_scrollAnchor)
        m_scrollAnchor(time, oldPPS, newPPS);
}

// ---- Derived values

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
    return std::max(TimelineGeometry::minimumContentWidth, laidOutLength() * m_pixelsPerSecond +
                                                               TimelineGeometry::leftInset +
                                                               TimelineGeometry::trailingPad);
}

std::vector<TimelineClip> TimelineEditor::allClips() const
{
    std::vector<TimelineClip> clips = m_script.timeline.clips;
    std::stable_sort(clips.begin(), clips.end(), [](const TimelineClip &a, const TimelineClip &b) {
        return a.startTime < b.startTime;
    });
    return clips;
}

std::vector<TimelineClip> TimelineEditor::dialogueClips() const
{
    std::vector<TimelineClip> clips = allClips();
    std::erase_if(
        clips, [](const TimelineClip &clip) { return clip.kind != TimelineClip::Kind::generated; });
    return clips;
}

std::vector<TimelineClip> TimelineEditor::mediaClips() const
{
    std::vector<TimelineClip> clips = allClips();
    std::erase_if(
        clips, [](const TimelineClip &clip) { return clip.kind != TimelineClip::Kind::imported; });
    return clips;
}

QHash<QUuid, Speaker> TimelineEditor::speakerMap() const
{
    QHash<QUuid, Speaker> map;
    for (const Speaker &speaker : m_script.speakers) {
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
    if (const TimelineClip *clip = findClip(*id))
        return *clip;
    return std::nullopt;
}

std::vector<TimelineClip> TimelineEditor::selectedClips() const
{
    const auto &ids = m_controller.selectedClipIDs();
    const QSet<QUuid> selected(ids.begin(), ids.end());
    // Only the selected clips are copied, then put in the order allClips gives them.
    std::vector<TimelineClip> clips;
    clips.reserve(ids.size());
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (selected.contains(clip.id))
            clips.push_back(clip);
    }
    std::stable_sort(clips.begin(), clips.end(), [](const TimelineClip &a, const TimelineClip &b) {
        return a.startTime < b.startTime;
    });
    return clips;
}

std::vector<QUuid> TimelineEditor::orderedClipIDs() const
{
    std::vector<QUuid> ids;
    for (const TimelineClip &clip : allClips())
        ids.push_back(clip.id);
    return ids;
}

// ---- Zoom

void TimelineEditor::setPixelsPerSecond(double value)
{
    if (std::isnan(value))
        return;
    value = std::clamp(value, TimelineGeometry::minimumPixelsPerSecond,
                       TimelineGeometry::maximumPixelsPerSecond);
    if (std::abs(value - m_pixelsPerSecond) <= kZoomTolerance)
        return;
    const double playhead = m_player.playheadTime();
    const double old = m_pixelsPerSecond;
    m_pixelsPerSecond = value;
    anchor(playhead, old, value);
    emit changed(Aspect::zoom);
}

void TimelineEditor::zoomToFit()
{
    const double usable =
        std::max(TimelineGeometry::minimumFitWidth, m_viewportWidth - TimelineGeometry::fitChrome);
    setPixelsPerSecond(usable / laidOutLength());
    anchor(0, m_pixelsPerSecond, m_pixelsPerSecond);
}

void TimelineEditor::applyInitialFitIfNeeded()
{
    if (m_hasAppliedInitialFit || m_script.timeline.clips.empty() || !(m_viewportWidth > 210))
        return;
    m_hasAppliedInitialFit = true;
    QTimer::singleShot(0, this, [this] { zoomToFit(); });
}

void TimelineEditor::refreshSegmentCacheIfNeeded()
{
    // The segment ids derive from the script's id, so another script with the same text needs a
    // segmentation of its own.
    if (m_script.bodyMarkup == m_cachedSegmentationKey && m_script.id == m_cachedSegmentationScript)
        return;
    m_cachedSegments = ScriptSegmenter::segmentMarkup(m_script.bodyMarkup, m_script.id);
    m_cachedSegmentsByID.clear();
    for (qsizetype i = 0; i < qsizetype(m_cachedSegments.size()); ++i) {
        if (!m_cachedSegmentsByID.contains(m_cachedSegments[size_t(i)].id))
            m_cachedSegmentsByID.insert(m_cachedSegments[size_t(i)].id, i);
    }
    m_cachedSegmentationKey = m_script.bodyMarkup;
    m_cachedSegmentationScript = m_script.id;
    ++m_segmentationCount;
    emit changed(Aspect::clips);
}

// ---- Lifecycle

void TimelineEditor::appear()
{
    refreshSegmentCacheIfNeeded();
    m_player.load(m_script, m_projectID);
    synchronizeLoopRegion();
    applyInitialFitIfNeeded();
}

void TimelineEditor::disappear()
{
    m_controller.setJklSpeed(0);
    m_jklTimer.stop();
}

// ---- Lanes and blocks

QHash<QUuid, double> TimelineEditor::effectivePositions() const
{
    QHash<QUuid, double> positions;
    if (!m_activeDragClipID)
        return positions;
    const TimelineClip *dragged = findClip(*m_activeDragClipID);
    if (!dragged)
        return positions;
    const QSet<QUuid> moving = effectiveMovingClipIDs(dragged->id, dragged->kind);
    std::optional<double> earliest;
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (moving.contains(clip.id))
            earliest = std::min(earliest.value_or(clip.startTime), clip.startTime);
    }
    const double shift = std::max(m_activeDragDelta, -earliest.value_or(dragged->startTime));
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (moving.contains(clip.id))
            positions.insert(clip.id, clip.startTime + shift);
    }
    return positions;
}

TimelineClip TimelineEditor::effectiveClip(const TimelineClip &clip) const
{
    if (m_activeTrim && m_activeTrim->clipID == clip.id)
        return trimmedClipPreview(*m_activeTrim);
    return clip;
}

std::vector<TimelineEditor::GapBlock> TimelineEditor::gapBlocks() const
{
    std::vector<GapBlock> blocks;
    const std::optional<TimelineGap> selected = m_controller.selectedGap();
    for (const TimelineGap &gap : m_script.timeline.gaps(TimelineClip::Kind::generated)) {
        const double length = gap.endTime - gap.startTime;
        GapBlock block;
        block.gap = gap;
        block.width = std::max(2.0, length * m_pixelsPerSecond);
        block.centerX =
            TimelineGeometry::xForTime(gap.startTime, m_pixelsPerSecond) + block.width / 2;
        block.selected = selected == gap;
        block.label = QString::asprintf("%.1fs", length);
        block.labelVisible = block.selected || block.width >= 24;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::vector<Speaker> TimelineEditor::speakerDots() const
{
    std::vector<QUuid> ids;
    for (const TimelineClip &clip : dialogueClips()) {
        if (ids.size() == 3)
            break;
        if (clip.speakerID && std::find(ids.begin(), ids.end(), *clip.speakerID) == ids.end())
            ids.push_back(*clip.speakerID);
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
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (clip.kind == TimelineClip::Kind::imported)
            return false;
        dialogue = true;
    }
    return dialogue;
}

std::optional<ClipBlockInput>
TimelineEditor::clipBlockInput(const QUuid &clipID, const QHash<QUuid, double> &positions) const
{
    const TimelineClip *stored = findClip(clipID);
    if (!stored)
        return std::nullopt;
    ClipBlockInput input;
    input.clip = effectiveClip(*stored);
    if (input.clip.speakerID) {
        for (const Speaker &speaker : m_script.speakers) {
            if (speaker.id == *input.clip.speakerID) {
                input.speaker = speaker;
                break;
            }
        }
    }
    input.pixelsPerSecond = m_pixelsPerSecond;
    input.isSelected = m_controller.isSelected(clipID);
    input.isStale = isStale(*stored);
    input.isActionDisabled = m_isGenerating;
    input.pulseToken = m_revealedClipID == clipID ? m_revealClipPulseToken : 0;
    input.effectiveStartTime = positions.value(clipID, input.clip.startTime);
    input.isBeingDragged = m_activeDragClipID == clipID;
    input.isDragActive = m_activeDragClipID.has_value();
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
        if (const TimelineClip *clip = self->findClip(clipID))
            return *clip;
        return std::nullopt;
    };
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
            self->dragUpdate(clipID, delta);
    };
    callbacks.onDragCommit = [self, clipID](double delta) {
        if (self)
            self->commitDrag(clipID, delta);
    };
    callbacks.onTrimUpdate = [self, clipID](TrimEdge edge, double delta, bool ripple) {
        if (self)
            self->previewTrim(clipID, edge, delta, ripple);
    };
    callbacks.onTrimCommit = [self, clipID](TrimEdge edge, double delta, bool ripple) {
        if (self)
            self->commitTrim(clipID, edge, delta, ripple);
    };
    callbacks.onToggleMute = [self, stored, clipID] {
        if (!stored())
            return;
        self->applyClickRule(clipID);
        self->toggleMute(clipID);
    };
    callbacks.onGenerateAnotherTake = [self, stored, clipID] {
        const auto clip = stored();
        if (!clip)
            return;
        self->applyClickRule(clipID);
        if (self && self->m_callbacks.onGenerateAnotherTake)
            self->m_callbacks.onGenerateAnotherTake(*clip);
    };
    callbacks.onRegenerate = [self, stored, clipID] {
        const auto clip = stored();
        if (!clip)
            return;
        self->applyClickRule(clipID);
        if (self && self->m_callbacks.onRegenerateClip)
            self->m_callbacks.onRegenerateClip(*clip);
    };
    callbacks.onSelectPreviousTake = [self, stored, clipID] {
        if (!stored())
            return;
        self->applyClickRule(clipID);
        self->selectPreviousTake(clipID);
    };
    callbacks.onSelectNextTake = [self, stored, clipID] {
        if (!stored())
            return;
        self->applyClickRule(clipID);
        self->selectNextTake(clipID);
    };
    return callbacks;
}

// ---- Keys and selection

TimelineEditor::KeyResult TimelineEditor::handleKey(Qt::Key key, Qt::KeyboardModifiers modifiers,
                                                    const QString &text)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return KeyResult::ignored;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const double step = key == Qt::Key_Left ? -1 : 1;
        if (m_controller.selectedGap())
            nudgeSelectedGap(step * 0.05);
        else
            m_player.seek(m_player.playheadTime() + step);
        return KeyResult::handled;
    }
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelectedClips();
        return KeyResult::handled;
    case Qt::Key_Escape:
        m_controller.clearSelection();
        return KeyResult::handled;
    case Qt::Key_Home:
        m_player.seek(0);
        return KeyResult::handled;
    case Qt::Key_End:
        m_player.seek(m_player.totalDuration());
        return KeyResult::handled;
    case Qt::Key_Space:
        m_controller.setJklSpeed(0);
        if (m_script.timeline.clips.empty())
            return KeyResult::ignored;
        if (m_player.isPlaying() || m_player.resumePlaybackAfterLoad())
            m_player.pause();
        else
            m_player.play(m_script, m_projectID);
        return KeyResult::handled;
    default:
        break;
    }
    const QString typed = text.toLower();
    const std::vector<std::pair<QString, std::function<void()>>> commands{
        {QStringLiteral("s"), [this] { splitAtPlayhead(); }},
        {QStringLiteral("t"), [this] { generateAnotherTakeForSelectedClip(); }},
        {QStringLiteral("j"), [this] { jklRewind(); }},
        {QStringLiteral("k"), [this] { jklStop(); }},
        {QStringLiteral("l"), [this] { jklForward(); }},
        {QStringLiteral("i"), [this] { setLoopInPoint(); }},
        {QStringLiteral("o"), [this] { setLoopOutPoint(); }},
        {QStringLiteral("m"), [this] { addMarker(m_player.playheadTime()); }},
        {QStringLiteral("?"),
         [this] {
             if (m_callbacks.onShowKeyboardCheatsheet)
                 m_callbacks.onShowKeyboardCheatsheet();
         }},
    };
    for (const auto &[characters, command] : commands) {
        if (typed == characters) {
            command();
            return KeyResult::handled;
        }
    }
    return KeyResult::ignored;
}

void TimelineEditor::applyClickRule(const QUuid &clipID)
{
    const Qt::KeyboardModifiers modifiers = m_modifiers();
    if (modifiers & Qt::ShiftModifier)
        m_controller.extendSelection(clipID, orderedClipIDs());
    else if (modifiers & Qt::ControlModifier)
        m_controller.toggleSelection(clipID);
    else
        m_controller.selectOnly(clipID);
}

void TimelineEditor::handleClipSelection(const TimelineClip &clip, bool revealSegment)
{
    applyClickRule(clip.id);
    if (revealSegment && m_controller.selectedClipID() == clip.id && m_callbacks.onRevealSegment)
        m_callbacks.onRevealSegment(clip.sourceSegmentID);
}

std::optional<TimelineEditor::Segment>
TimelineEditor::resolveCurrentSegment(const TimelineClip &clip) const
{
    std::optional<Segment> candidate;
    if (clip.sourceSegmentID) {
        const auto found = m_cachedSegmentsByID.constFind(*clip.sourceSegmentID);
        if (found != m_cachedSegmentsByID.constEnd())
            candidate = m_cachedSegments[size_t(*found)];
    }
    if (!clip.sourceText)
        return candidate;
    const QString text = trimmedWhitespaceAndNewlines(*clip.sourceText);
    if (candidate && trimmedWhitespaceAndNewlines(candidate->text) == text &&
        candidate->speakerID == clip.speakerID)
        return candidate;
    const Segment *match = nullptr;
    int matches = 0;
    for (const Segment &segment : m_cachedSegments) {
        if (segment.speakerID == clip.speakerID &&
            trimmedWhitespaceAndNewlines(segment.text) == text) {
            match = &segment;
            if (++matches > 1)
                break;
        }
    }
    if (matches == 1)
        return *match;
    return candidate;
}

bool TimelineEditor::isStale(const TimelineClip &clip) const
{
    const std::optional<Segment> segment = resolveCurrentSegment(clip);
    if (!segment)
        return clip.isOutOfSync(std::nullopt, std::nullopt);
    return clip.isOutOfSync(segment->text, segment->speakerID);
}

} // namespace quenla

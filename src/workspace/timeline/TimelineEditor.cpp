#include "workspace/timeline/TimelineEditor.h"

#include "foundation/BackgroundTask.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineEdits.h"
#include "workspace/timeline/TimelineGeometry.h"
#include "workspace/timeline/TimelineMediaImport.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenla {

namespace {

constexpr double kZoomTolerance = 0.0001;
Q_LOGGING_CATEGORY(lcTimelineEditor, "com.quenla.app.TimelineEditor")

constexpr double kDragDeadZone = 0.001;
constexpr double kRippleTolerance = 0.0001;

constexpr double kSplitMargin = 0.01;
constexpr double kGapNudgeTolerance = 0.001;
constexpr double kShuttleTopSpeed = 4;
constexpr double kNudgeTolerance = 0.0001;
constexpr double kDuplicateSpacing = 0.1;
constexpr double kShortestZoomSpan = 0.1;
constexpr double kMessageSeconds = 3;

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

// ---- Drag, trim, marquee, scrub and pinch gestures

QSet<QUuid> TimelineEditor::effectiveMovingClipIDs(const QUuid &clipID,
                                                   TimelineClip::Kind kind) const
{
    if (m_controller.isSelected(clipID)) {
        const auto &ids = m_controller.selectedClipIDs();
        const QSet<QUuid> selected(ids.begin(), ids.end());
        QSet<QUuid> moving;
        for (const TimelineClip &clip : m_script.timeline.clips) {
            if (clip.kind == kind && selected.contains(clip.id))
                moving.insert(clip.id);
        }
        if (!moving.isEmpty())
            return moving;
    }
    return {clipID};
}

void TimelineEditor::dragUpdate(const QUuid &clipID, double delta)
{
    if (!findClip(clipID) || !std::isfinite(delta))
        return;
    if (!m_controller.isSelected(clipID))
        applyClickRule(clipID);
    m_activeDragClipID = clipID;
    m_activeDragDelta = delta;
    emit changed(Aspect::drag);
}

void TimelineEditor::commitDrag(const QUuid &clipID, double delta)
{
    auto idle = qScopeGuard([this] {
        if (!m_activeDragClipID && m_activeDragDelta == 0)
            return;
        m_activeDragClipID.reset();
        m_activeDragDelta = 0;
        emit changed(Aspect::drag);
    });
    const TimelineClip *dragged = findClip(clipID);
    if (!dragged || !std::isfinite(delta))
        return;
    const TimelineClip::Kind kind = dragged->kind;
    const double anchorStart = dragged->startTime;
    const QSet<QUuid> moving = effectiveMovingClipIDs(clipID, kind);

    std::optional<double> earliest;
    std::vector<double> targets{0, m_player.playheadTime()};
    targets.reserve(2 + 2 * m_script.timeline.clips.size());
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (moving.contains(clip.id)) {
            earliest = std::min(earliest.value_or(clip.startTime), clip.startTime);
        } else {
            targets.push_back(clip.startTime);
            targets.push_back(clip.endTime());
        }
    }
    delta = TimelineEdits::snappedDelta(delta, anchorStart, earliest.value_or(anchorStart), targets,
                                        TimelineGeometry::snapDistance / m_pixelsPerSecond);
    if (std::abs(delta) <= kDragDeadZone)
        return;

    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (moving.contains(clip.id))
            clip.startTime += delta;
    }
    TimelineEdits::resolveOverlaps(timeline, kind, moving);
    commitEdit(std::move(timeline));
}

void TimelineEditor::previewTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple)
{
    const TimelineClip *clip = findClip(clipID);
    if (!clip)
        return;
    const bool effectiveRipple = ripple || m_controller.rippleMode();
    if (m_activeTrim && m_activeTrim->clipID == clipID && m_activeTrim->edge == edge) {
        m_activeTrim->delta = delta;
        m_activeTrim->ripple = effectiveRipple;
    } else {
        m_activeTrim = ActiveTrim{clipID, edge, *clip, m_script.timeline, delta, effectiveRipple};
    }
    emit changed(Aspect::trim);
}

TimelineClip TimelineEditor::trimmedClipPreview(const ActiveTrim &trim)
{
    return TimelineEdits::trimmedClip(trim.baselineClip, trim.edge, trim.delta);
}

void TimelineEditor::commitTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple)
{
    std::optional<ActiveTrim> trim;
    if (m_activeTrim && m_activeTrim->clipID == clipID && m_activeTrim->edge == edge)
        trim = std::move(m_activeTrim);
    const bool wasTrimming = m_activeTrim.has_value() || trim.has_value();
    m_activeTrim.reset();
    auto idle = qScopeGuard([this, wasTrimming] {
        if (wasTrimming)
            emit changed(Aspect::trim);
    });

    const TimelineClip *current = findClip(clipID);
    if (!current)
        return;
    if (!trim)
        trim = ActiveTrim{clipID, edge, *current, m_script.timeline, 0, false};
    trim->delta = delta;
    trim->ripple = ripple || m_controller.rippleMode();
    const TimelineClip trimmed = trimmedClipPreview(*trim);
    if (trimmed == trim->baselineClip)
        return;

    // The trim lands on the timeline as it is now, so a take, a marker or an inspector edit made
    // while the edge was held survives it. Its undo step is the timeline before the commit: the
    // one from before the gesture unless something else changed it meanwhile.
    Timeline timeline = m_script.timeline;
    const size_t index = *TimelineEdits::indexOfClip(timeline, clipID);
    TimelineClip &clip = timeline.clips[index];
    const double oldEnd = clip.endTime();
    clip.startTime = trimmed.startTime;
    clip.inPointSeconds = trimmed.inPointSeconds;
    clip.outPointSeconds = trimmed.outPointSeconds;
    const TimelineClip::Kind kind = clip.kind;
    const double shift = clip.endTime() - oldEnd;

    if (trim->ripple && edge == TrimEdge::trailing && std::abs(shift) > kRippleTolerance) {
        for (TimelineClip &other : timeline.clips) {
            if (other.id != clipID && other.kind == kind &&
                other.startTime >= oldEnd - kRippleTolerance)
                other.startTime += shift;
        }
    }
    TimelineEdits::resolveOverlaps(timeline, kind, {clipID});
    commitEdit(std::move(timeline));
}

void TimelineEditor::resolveOverlaps(TimelineClip::Kind kind, const QSet<QUuid> &prioritized)
{
    Timeline timeline = m_script.timeline;
    TimelineEdits::resolveOverlaps(timeline, kind, prioritized);
    if (!(timeline == m_script.timeline))
        writeTimeline(std::move(timeline));
}

// ---- Lane and ruler gestures

void TimelineEditor::marqueeUpdate(TimelineClip::Kind kind, double startX, double currentX)
{
    m_marqueeSelection = MarqueeSelection{kind, startX, currentX};
    updateMarqueeSelection(kind, startX, currentX);
    emit changed(Aspect::marquee);
}

void TimelineEditor::marqueeEnd(TimelineClip::Kind kind, double startX, double currentX)
{
    updateMarqueeSelection(kind, startX, currentX);
    m_marqueeSelection.reset();
    emit changed(Aspect::marquee);
}

void TimelineEditor::updateMarqueeSelection(TimelineClip::Kind kind, double startX, double endX)
{
    const std::vector<QUuid> hits = TimelineEdits::marqueeHits(
        m_script.timeline, kind, std::min(startX, endX), std::max(startX, endX), m_pixelsPerSecond);
    std::optional<QUuid> primary;
    if (!hits.empty())
        primary = hits.back();
    m_controller.setSelection(hits, primary);
}

void TimelineEditor::scrubTo(double x)
{
    m_player.seek(TimelineGeometry::timeForX(x, m_pixelsPerSecond));
}

void TimelineEditor::laneTap(double x)
{
    m_player.seek(TimelineGeometry::timeForX(x, m_pixelsPerSecond));
    m_controller.clearSelection();
}

void TimelineEditor::gapTap(const TimelineGap &gap)
{
    m_controller.clearSelection();
    m_controller.setSelectedGap(gap);
}

void TimelineEditor::pinchChanged(double magnification)
{
    if (!m_pinchBaseline)
        m_pinchBaseline = m_pixelsPerSecond;
    setPixelsPerSecond(magnification * *m_pinchBaseline);
}

void TimelineEditor::pinchEnded()
{
    m_pinchBaseline.reset();
}

// ---- Commands on the selection, the playhead, the shuttle, the loop points and the markers

void TimelineEditor::nudgeSelectedGap(double delta)
{
    const std::optional<TimelineGap> gap = m_controller.selectedGap();
    if (!gap || !gap->afterClipID || !std::isfinite(delta))
        return;
    const TimelineClip *after = findClip(*gap->afterClipID);
    if (!after)
        return;
    const double width = gap->endTime - gap->startTime;
    const TimelineClip::Kind kind = after->kind;
    const double from = after->startTime - kGapNudgeTolerance;
    const double d = std::max(delta + width, 0.0) - width;
    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (clip.kind == kind && clip.startTime >= from)
            clip.startTime += d;
    }
    commitEdit(std::move(timeline));
    m_controller.setSelectedGap(
        TimelineGap{gap->beforeClipID, gap->afterClipID, gap->startTime, gap->endTime + d});
}

void TimelineEditor::splitAtPlayhead()
{
    const double playhead = m_player.playheadTime();
    const auto &selected = m_controller.selectedClipIDs();
    const QSet<QUuid> candidates(selected.begin(), selected.end());
    std::optional<size_t> index;
    for (size_t i = 0; i < m_script.timeline.clips.size(); ++i) {
        const TimelineClip &clip = m_script.timeline.clips[i];
        if (!candidates.isEmpty() && !candidates.contains(clip.id))
            continue;
        if (clip.startTime + kSplitMargin < playhead && playhead < clip.endTime() - kSplitMargin) {
            index = i;
            break;
        }
    }
    if (!index) {
        m_toasts.show(Toast(ToastType::info,
                            QStringLiteral("Move the playhead inside the selected clip, or clear "
                                           "the selection to split another clip."),
                            3));
        return;
    }
    Timeline timeline = m_script.timeline;
    TimelineClip &left = timeline.clips[*index];
    const double splitPoint = playhead - left.startTime + left.inPointSeconds;
    TimelineClip right = left;
    right.id = QUuid::createUuid();
    right.startTime = playhead;
    right.inPointSeconds = splitPoint;
    right.fadeInSeconds = 0;
    left.outPointSeconds = splitPoint;
    left.fadeOutSeconds = 0;
    const QUuid rightID = right.id;
    timeline.clips.insert(timeline.clips.begin() + std::ptrdiff_t(*index) + 1, std::move(right));
    commitEdit(std::move(timeline));
    m_controller.selectOnly(rightID);
}

void TimelineEditor::toggleMute(const QUuid &clipID)
{
    if (m_controller.isSelected(clipID)) {
        const auto &ids = m_controller.selectedClipIDs();
        toggleMuteOf(QSet<QUuid>(ids.begin(), ids.end()));
    } else {
        toggleMuteOf({clipID});
    }
}

void TimelineEditor::toggleMuteOfSelection()
{
    const auto &ids = m_controller.selectedClipIDs();
    toggleMuteOf(QSet<QUuid>(ids.begin(), ids.end()));
}

void TimelineEditor::toggleMuteOf(const QSet<QUuid> &targets)
{
    bool any = false;
    bool allMuted = true;
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (targets.contains(clip.id)) {
            any = true;
            allMuted = allMuted && clip.isMuted;
        }
    }
    if (!any)
        return;
    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (targets.contains(clip.id))
            clip.isMuted = !allMuted;
    }
    commitEdit(std::move(timeline));
}

void TimelineEditor::editSelectedClips(const std::function<void(TimelineClip &)> &change)
{
    const auto &ids = m_controller.selectedClipIDs();
    const QSet<QUuid> selected(ids.begin(), ids.end());
    Timeline timeline = m_script.timeline;
    bool any = false;
    for (TimelineClip &clip : timeline.clips) {
        if (selected.contains(clip.id)) {
            change(clip);
            any = true;
        }
    }
    if (any)
        commitEdit(std::move(timeline));
}

void TimelineEditor::setSelectedClipsVolume(double gain)
{
    editSelectedClips([gain](TimelineClip &clip) { clip.volume = gain; });
}

void TimelineEditor::setSelectedClipsFadeIn(double seconds)
{
    editSelectedClips([seconds](TimelineClip &clip) { clip.fadeInSeconds = seconds; });
}

void TimelineEditor::setSelectedClipsFadeOut(double seconds)
{
    editSelectedClips([seconds](TimelineClip &clip) { clip.fadeOutSeconds = seconds; });
}

void TimelineEditor::undo()
{
    if (m_binding && m_controller.canUndo())
        writeTimeline(m_controller.undo(m_script.timeline));
}

void TimelineEditor::redo()
{
    if (m_binding && m_controller.canRedo())
        writeTimeline(m_controller.redo(m_script.timeline));
}

void TimelineEditor::selectPreviousTake(const QUuid &clipID)
{
    cycleTake(clipID, false);
}

void TimelineEditor::selectNextTake(const QUuid &clipID)
{
    cycleTake(clipID, true);
}

void TimelineEditor::cycleTake(const QUuid &clipID, bool forward)
{
    const TimelineClip *clip = findClip(clipID);
    if (!clip || clip->takes.size() < 2)
        return;
    m_controller.selectOnly(clipID);
    Timeline timeline = m_script.timeline;
    TimelineClip &changed = timeline.clips[*TimelineEdits::indexOfClip(timeline, clipID)];
    if (forward)
        changed.selectNextTake();
    else
        changed.selectPreviousTake();
    commitEdit(std::move(timeline));
}

void TimelineEditor::deleteSelectedClips()
{
    const auto &selected = m_controller.selectedClipIDs();
    if (selected.empty())
        return;
    const QSet<QUuid> ids(selected.begin(), selected.end());
    // One pass parts the clips; each is copied once, to the side it goes.
    std::vector<TimelineClip> clips = std::move(m_script.timeline.clips);
    Timeline timeline = m_script.timeline;
    m_script.timeline.clips = std::move(clips);
    std::vector<TimelineClip> deleted;
    deleted.reserve(selected.size());
    timeline.clips.reserve(m_script.timeline.clips.size());
    for (const TimelineClip &clip : m_script.timeline.clips)
        (ids.contains(clip.id) ? deleted : timeline.clips).push_back(clip);
    if (deleted.empty())
        return;
    if (m_controller.rippleMode())
        TimelineEdits::rippleDelete(timeline, deleted);
    commitEdit(std::move(timeline));
    m_controller.clearSelection();
}

void TimelineEditor::generateAnotherTakeForSelectedClip()
{
    const std::optional<TimelineClip> clip = selectedClip();
    if (!clip || !clip->canGenerateAnotherTake())
        return;
    if (isStale(*clip)) {
        m_toasts.show(
            Toast(ToastType::info, QStringLiteral("Clip is out of sync. Regenerate it first."), 3));
        return;
    }
    m_controller.selectOnly(clip->id);
    if (m_callbacks.onGenerateAnotherTake)
        m_callbacks.onGenerateAnotherTake(*clip);
}

void TimelineEditor::jklRewind()
{
    const double speed = m_controller.jklSpeed();
    m_controller.setJklSpeed(speed >= 0 ? -1 : std::max(2 * speed, -kShuttleTopSpeed));
    startJKLTransport();
}

void TimelineEditor::jklForward()
{
    const double speed = m_controller.jklSpeed();
    m_controller.setJklSpeed(speed <= 0 ? 1 : std::min(2 * speed, kShuttleTopSpeed));
    startJKLTransport();
}

void TimelineEditor::jklStop()
{
    m_controller.setJklSpeed(0);
    m_jklTimer.stop();
    m_player.pause();
}

void TimelineEditor::startJKLTransport()
{
    m_jklTimer.stop();
    const double speed = m_controller.jklSpeed();
    if (speed == 0)
        return;
    if (speed == 1) {
        m_player.play(m_script, m_projectID);
        return;
    }
    m_player.pause();
    m_shuttleSpeed = speed;
    m_jklTimer.start();
}

void TimelineEditor::shuttleStep()
{
    const double total = m_player.totalDuration();
    const double target = m_player.playheadTime() + m_shuttleSpeed / kShuttleStepsPerSecond;
    m_player.seek(std::clamp(target, 0.0, std::max(total, 0.0)));
    if (target <= 0 || target >= total) {
        m_jklTimer.stop();
        m_controller.setJklSpeed(0);
    }
}

void TimelineEditor::setLoopInPoint()
{
    const double playhead = m_player.playheadTime();
    {
        // Both points settle before the loop is validated once.
        m_synchronizingLoop = true;
        auto done = qScopeGuard([this] { m_synchronizingLoop = false; });
        m_controller.setLoopInPoint(playhead);
        if (const auto out = m_controller.loopOutPoint(); out && *out < playhead)
            m_controller.setLoopOutPoint(std::nullopt);
    }
    onLoopPointsChanged();
}

void TimelineEditor::setLoopOutPoint()
{
    const double playhead = m_player.playheadTime();
    {
        m_synchronizingLoop = true;
        auto done = qScopeGuard([this] { m_synchronizingLoop = false; });
        m_controller.setLoopOutPoint(playhead);
        if (const auto in = m_controller.loopInPoint(); in && *in > playhead)
            m_controller.setLoopInPoint(std::nullopt);
    }
    onLoopPointsChanged();
}

void TimelineEditor::addMarker(double time)
{
    if (!std::isfinite(time))
        return;
    Timeline timeline = m_script.timeline;
    timeline.markers.push_back(TimelineMarker{
        QUuid::createUuid(), QStringLiteral("Chapter %1").arg(timeline.markers.size() + 1), time});
    std::stable_sort(
        timeline.markers.begin(), timeline.markers.end(),
        [](const TimelineMarker &a, const TimelineMarker &b) { return a.time < b.time; });
    commitEdit(std::move(timeline));
}

bool TimelineEditor::editClip(const QUuid &clipID,
                              const std::function<void(TimelineClip &)> &change, bool recordUndo)
{
    if (!m_binding)
        return false;
    Timeline timeline = m_script.timeline;
    const std::optional<size_t> index = TimelineEdits::indexOfClip(timeline, clipID);
    if (!index)
        return false;
    change(timeline.clips[*index]);
    if (recordUndo)
        commitEdit(std::move(timeline));
    else
        writeTimeline(std::move(timeline));
    return true;
}

bool TimelineEditor::renameMarker(const QUuid &markerID, const QString &name)
{
    return editMarker(markerID, [&](std::vector<TimelineMarker> &, TimelineMarker &marker) {
        marker.name = name;
    });
}

bool TimelineEditor::moveMarker(const QUuid &markerID, double time)
{
    if (!std::isfinite(time))
        return false;
    return editMarker(markerID, [&](std::vector<TimelineMarker> &, TimelineMarker &marker) {
        marker.time = time;
    });
}

bool TimelineEditor::removeMarker(const QUuid &markerID)
{
    return editMarker(markerID, [&](std::vector<TimelineMarker> &markers, TimelineMarker &marker) {
        markers.erase(markers.begin() + (&marker - markers.data()));
    });
}

// The stored list keeps its order: the strip sorts a copy for showing.
bool TimelineEditor::editMarker(
    const QUuid &markerID,
    const std::function<void(std::vector<TimelineMarker> &, TimelineMarker &)> &edit)
{
    if (!m_binding)
        return false;
    Timeline timeline = m_script.timeline;
    const auto found =
        std::find_if(timeline.markers.begin(), timeline.markers.end(),
                     [&](const TimelineMarker &marker) { return marker.id == markerID; });
    if (found == timeline.markers.end())
        return false;
    edit(timeline.markers, *found);
    commitEdit(std::move(timeline));
    return true;
}

TimelineEditor::TextFocus TimelineEditor::textFocus() const
{
    return m_textFocus ? m_textFocus() : TextFocus{};
}

// Runs the overlap resolution once for each kind among the clips `ids`.
void TimelineEditor::resolveOverlapsOfKinds(Timeline &timeline, const std::vector<QUuid> &ids,
                                            const QSet<QUuid> &prioritized) const
{
    const QSet<QUuid> moved(ids.begin(), ids.end());
    for (const TimelineClip::Kind kind :
         {TimelineClip::Kind::generated, TimelineClip::Kind::imported}) {
        const bool present =
            std::any_of(timeline.clips.begin(), timeline.clips.end(), [&](const TimelineClip &c) {
                return c.kind == kind && moved.contains(c.id);
            });
        if (present)
            TimelineEdits::resolveOverlaps(timeline, kind, prioritized);
    }
}

void TimelineEditor::nudgeSelectedClips(double delta)
{
    if (textFocus().editable || !std::isfinite(delta))
        return;
    const auto &ids = m_controller.selectedClipIDs();
    const QSet<QUuid> selected(ids.begin(), ids.end());
    std::optional<double> earliest;
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (selected.contains(clip.id))
            earliest = std::min(earliest.value_or(clip.startTime), clip.startTime);
    }
    if (!earliest)
        return;
    delta = std::max(delta, -*earliest);
    if (std::abs(delta) <= kNudgeTolerance)
        return;
    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (selected.contains(clip.id))
            clip.startTime += delta;
    }
    resolveOverlapsOfKinds(timeline, ids, selected);
    commitEdit(std::move(timeline));
}

void TimelineEditor::copySelection()
{
    if (const TextFocus focus = textFocus(); focus.editable) {
        if (focus.copy)
            focus.copy();
        return;
    }
    m_clipboardClips = selectedClips();
}

void TimelineEditor::paste()
{
    if (const TextFocus focus = textFocus(); focus.editable) {
        if (focus.paste)
            focus.paste();
        return;
    }
    pasteCopiedClips(std::nullopt);
}

TimelineClip TimelineEditor::duplicatedClip(const TimelineClip &clip, double startTime,
                                            const QUuid &id)
{
    TimelineClip copy = clip;
    copy.id = id;
    copy.startTime = startTime;
    return copy;
}

void TimelineEditor::pasteCopiedClips(std::optional<double> time)
{
    if (m_clipboardClips.empty())
        return;
    const double at = time.value_or(m_player.playheadTime());
    if (!std::isfinite(at))
        return;
    double base = m_clipboardClips.front().startTime;
    for (const TimelineClip &clip : m_clipboardClips)
        base = std::min(base, clip.startTime);
    Timeline timeline = m_script.timeline;
    timeline.clips.reserve(timeline.clips.size() + m_clipboardClips.size());
    const std::vector<QUuid> pasted = freshUuids(m_clipboardClips.size());
    for (size_t i = 0; i < m_clipboardClips.size(); ++i) {
        const TimelineClip &clip = m_clipboardClips[i];
        timeline.clips.push_back(duplicatedClip(clip, at + (clip.startTime - base), pasted[i]));
    }
    std::stable_sort(
        timeline.clips.begin(), timeline.clips.end(),
        [](const TimelineClip &a, const TimelineClip &b) { return a.startTime < b.startTime; });
    resolveOverlapsOfKinds(timeline, pasted, QSet<QUuid>(pasted.begin(), pasted.end()));
    commitEdit(std::move(timeline));
    m_controller.setSelection(pasted, pasted.back());
}

void TimelineEditor::duplicateSelectedClips()
{
    if (textFocus().editable)
        return;
    std::vector<TimelineClip> clips = selectedClips();
    if (clips.empty())
        return;
    double latestEnd = clips.front().endTime();
    for (const TimelineClip &clip : clips)
        latestEnd = std::max(latestEnd, clip.endTime());
    m_clipboardClips = std::move(clips);
    pasteCopiedClips(latestEnd + kDuplicateSpacing);
}

void TimelineEditor::zoomToSelection()
{
    const std::vector<TimelineClip> clips = selectedClips();
    if (clips.empty())
        return;
    double lo = clips.front().startTime;
    double hi = clips.front().endTime();
    for (const TimelineClip &clip : clips) {
        lo = std::min(lo, clip.startTime);
        hi = std::max(hi, clip.endTime());
    }
    const double usable =
        std::max(TimelineGeometry::minimumFitWidth, m_viewportWidth - TimelineGeometry::fitChrome);
    setPixelsPerSecond(usable / std::max(hi - lo, kShortestZoomSpan) * 0.9);
}

void TimelineEditor::tightenSilences()
{
    Timeline timeline = m_script.timeline;
    timeline.tightenSilences(0.5, 0.2, TimelineClip::Kind::generated);
    commitEdit(std::move(timeline));
}

void TimelineEditor::addBreathingRoom()
{
    Timeline timeline = m_script.timeline;
    timeline.addBreathingRoom(0.3, TimelineClip::Kind::generated);
    commitEdit(std::move(timeline));
}

// ---- Media import

void TimelineEditor::importClip(const QString &path, double startTime)
{
    ++m_runningImports;
    m_tasks.start(m_nextImportSlot++, [this, path, startTime](CancellationToken token) {
        return runImport(path, startTime, token);
    });
}

void TimelineEditor::importFromDialog(const QString &path)
{
    double end = 0;
    for (const TimelineClip &clip : mediaClips())
        end = std::max(end, clip.endTime());
    importClip(path, end);
}

void TimelineEditor::importDropped(const QList<QUrl> &urls, const QString &text)
{
    const auto dropped = TimelineMediaImport::droppedFile(urls, text);
    if (const auto *refused = std::get_if<TimelineMediaImport::DropRefused>(&dropped)) {
        m_toasts.show(Toast(ToastType::error,
                            TimelineMediaImport::failureMessage(refused->description),
                            kMessageSeconds));
        return;
    }
    importClip(std::get<TimelineMediaImport::DroppedFile>(dropped).path, m_player.playheadTime());
}

QCoro::Task<void> TimelineEditor::runImport(QString path, double startTime, CancellationToken token)
{
    const QString folder = m_projectsService.audioDirectory(m_projectID);
    std::optional<TimelineMediaImport::ImportedFile> imported;
    std::optional<QString> failure;
    try {
        auto copy = runInBackground(
            [path, folder] { return TimelineMediaImport::copyIntoAudioFolder(path, folder); });
        imported = co_await std::move(copy);
    } catch (const TimelineMediaImport::NotAudioError &error) {
        failure = error.description();
    } catch (const QuenlaError &error) {
        failure = TimelineMediaImport::failureMessage(error.description());
    } catch (const std::exception &error) {
        failure = TimelineMediaImport::failureMessage(userFacingDescription(error));
    }
    // The editor has gone (its tasks are cancelled with it): only the copy is ours to undo.
    if (token.isCancelled()) {
        if (imported)
            QFile::remove(imported->path);
        co_return;
    }
    auto finished = qScopeGuard([this] {
        --m_runningImports;
        emit importFinished();
    });
    if (failure) {
        m_toasts.show(Toast(ToastType::error, *failure, kMessageSeconds));
        co_return;
    }
    if (!m_binding) {
        QFile::remove(imported->path);
        co_return;
    }
    TimelineClip::Take take;
    take.id = QUuid::createUuid();
    take.audioFilename = imported->fileName;
    take.durationSeconds = double(imported->frames) / imported->sampleRate;
    take.sampleRate = imported->sampleRate;
    take.createdAt = QDateTime::currentDateTimeUtc();
    TimelineClip clip;
    clip.id = QUuid::createUuid();
    clip.kind = TimelineClip::Kind::imported;
    clip.takes = {take};
    clip.activeTakeID = take.id;
    clip.startTime = startTime;
    clip.volume = 1;

    Timeline timeline = m_script.timeline;
    timeline.clips.push_back(clip);
    std::stable_sort(
        timeline.clips.begin(), timeline.clips.end(),
        [](const TimelineClip &a, const TimelineClip &b) { return a.startTime < b.startTime; });
    commitEdit(std::move(timeline));
    m_controller.selectOnly(clip.id);
}

} // namespace quenla

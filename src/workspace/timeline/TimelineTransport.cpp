#include "workspace/timeline/TimelineTransport.h"

#include "foundation/BackgroundPool.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/ToastManager.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineRuler.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quenla {

namespace {

constexpr double kMessageSeconds = 3;

} // namespace

TimelineTransport::TimelineTransport(TimelineEditor &editor, ToastManager &toasts, QObject *parent)
    : QObject(parent)
    , m_editor(editor)
    , m_toasts(toasts)
{
    TimelinePlayer &player = editor.player();
    TimelineEditingController &controller = editor.editingController();
    const auto redraw = [this] { emit changed(); };
    for (auto signal : {&TimelinePlayer::isPlayingChanged, &TimelinePlayer::totalDurationChanged,
                        &TimelinePlayer::isRenderingChanged, &TimelinePlayer::errorMessageChanged,
                        &TimelinePlayer::resumePlaybackAfterLoadChanged})
        connect(&player, signal, this, redraw);
    for (auto signal : {&TimelineEditingController::selectedClipIDsChanged,
                        &TimelineEditingController::jklSpeedChanged,
                        &TimelineEditingController::loopInPointChanged,
                        &TimelineEditingController::loopOutPointChanged,
                        &TimelineEditingController::historyChanged,
                        &TimelineEditingController::rippleModeChanged})
        connect(&controller, signal, this, redraw);
    // The bar's status line holds a failure only as far as a narrow window lets it, so a failure
    // is also told once as a toast. Each press of Play clears the failure and sets it again in
    // one go: only what stands once that is over counts, so the same failure is not told again
    // until it has gone (playback worked, a new mix is being made) and come back.
    connect(&player, &TimelinePlayer::errorMessageChanged, this, [this] {
        if (m_errorCheckPending)
            return;
        m_errorCheckPending = true;
        QMetaObject::invokeMethod(this, &TimelineTransport::tellPlaybackError,
                                  Qt::QueuedConnection);
    });
    // Many times a second while playing: only the read-out follows it.
    connect(&player, &TimelinePlayer::playheadTimeChanged, this,
            &TimelineTransport::positionChanged);
    // Every installed mix is measured as it is written; the bar shows the latest.
    connect(&player, &TimelinePlayer::mixLevelsChanged, this,
            [this](const TimelineRenderer::FileRenderResult &levels) {
                m_metering.applyMeasurement(levels);
                emit changed();
            });
    connect(&editor, &TimelineEditor::contentChanged, this, [this] {
        if (m_projectCheckShown)
            runProjectCheckSilently();
    });
    // Which clip the script's caret shows is nothing the bar reads.
    connect(&editor, &TimelineEditor::changed, this, [this](TimelineEditor::Aspects aspects) {
        if (aspects & ~TimelineEditor::Aspects(TimelineEditor::Aspect::reveal))
            emit changed();
    });
}

void TimelineTransport::tellPlaybackError()
{
    m_errorCheckPending = false;
    const std::optional<QString> error = m_editor.player().errorMessage();
    if (error == m_toldError)
        return;
    m_toldError = error;
    if (error)
        m_toasts.showError(*error);
}

void TimelineTransport::setGeneration(Generation generation)
{
    // The project editor hands the generation over after every change of the project, a typed key
    // included; the bar is drawn again only when something it shows differs. The actions are
    // taken either way: they are what the buttons call from now on.
    const Generation &shown = m_generation;
    const bool same =
        shown.isGenerating == generation.isGenerating && shown.progress == generation.progress &&
        shown.speakerName == generation.speakerName &&
        shown.textPreview == generation.textPreview &&
        shown.canGenerate == generation.canGenerate &&
        shown.blockReason == generation.blockReason && shown.scopeName == generation.scopeName &&
        bool(shown.onGenerate) == bool(generation.onGenerate) &&
        bool(shown.onCancel) == bool(generation.onCancel);
    m_generation = std::move(generation);
    if (!same)
        emit changed();
}

bool TimelineTransport::hasClips() const
{
    return !m_editor.script().timeline.clips.empty();
}

std::vector<TimelineClip> TimelineTransport::selectedClips() const
{
    return m_editor.selectedClips();
}

bool TimelineTransport::playbackShowsPause() const
{
    const TimelinePlayer &player = m_editor.player();
    return player.isPlaying() || player.resumePlaybackAfterLoad();
}

double TimelineTransport::totalDuration() const
{
    return std::max(m_editor.script().timeline.totalDuration(), m_editor.player().totalDuration());
}

QString TimelineTransport::positionText() const
{
    return TimelineRuler::formatTime(m_editor.player().playheadTime());
}

QString TimelineTransport::totalText() const
{
    return TimelineRuler::formatTime(totalDuration());
}

QString TimelineTransport::shuttleText() const
{
    return TransportRules::shuttleText(m_editor.editingController().jklSpeed());
}

std::optional<QString> TimelineTransport::loopIndicatorText() const
{
    const auto region = m_editor.editingController().loopRegion();
    if (!region)
        return std::nullopt;
    return TimelineRuler::formatTime(region->first) + u'-' +
           TimelineRuler::formatTime(region->second);
}

bool TimelineTransport::editControlsVisible() const
{
    const TimelineEditingController &controller = m_editor.editingController();
    return hasClips() || controller.canUndo() || controller.canRedo();
}

TimelineTransport::Status TimelineTransport::status() const
{
    if (m_generation.progress)
        return Status::progress;
    if (m_generation.isGenerating)
        return Status::generating;
    // A mix that already sounds while its render finishes needs no preparing.
    if (m_editor.player().isRendering() && !m_editor.player().isStreaming())
        return Status::rendering;
    if (!m_editor.player().errorMessage())
        return Status::ready;
    return Status::error;
}

size_t TimelineTransport::segmentCount() const
{
    m_editor.refreshSegmentCacheIfNeeded();
    return m_editor.segments().segments().size();
}

void TimelineTransport::playPause()
{
    TimelinePlayer &player = m_editor.player();
    m_editor.editingController().setJklSpeed(0);
    // A pause while a render is pending drops the start that would follow it.
    if (player.isPlaying() || player.resumePlaybackAfterLoad())
        player.pause();
    else
        player.play(m_editor.script(), m_editor.projectID());
}

void TimelineTransport::stop()
{
    m_editor.editingController().setJklSpeed(0);
    m_editor.player().stop();
}

void TimelineTransport::previousClip()
{
    TimelinePlayer &player = m_editor.player();
    player.seek(
        TransportRules::previousClipTarget(m_editor.script().timeline, player.playheadTime()));
}

void TimelineTransport::nextClip()
{
    TimelinePlayer &player = m_editor.player();
    player.seek(TransportRules::nextClipTarget(m_editor.script().timeline, player.playheadTime(),
                                               player.totalDuration()));
}

void TimelineTransport::toggleLoop()
{
    TimelineEditingController &controller = m_editor.editingController();
    const TransportRules::LoopPoints points =
        TransportRules::loopStep(controller.loopRegion().has_value(), selectedClips(),
                                 m_editor.script().timeline, m_editor.player().totalDuration());
    controller.setLoopInPoint(points.in);
    controller.setLoopOutPoint(points.out);
}

QString TimelineTransport::beginTimecodeEntry()
{
    m_editingTimecode = true;
    emit changed();
    return positionText();
}

bool TimelineTransport::commitTimecode(const QString &text)
{
    const std::optional<double> seconds = TransportRules::parseTimelineTimecode(text);
    if (!seconds) {
        m_toasts.show(
            Toast(ToastType::info,
                  QStringLiteral("Enter a nonnegative time in seconds, m:ss, or h:mm:ss."),
                  kMessageSeconds));
        return false;
    }
    m_editor.player().seek(*seconds);
    m_editingTimecode = false;
    emit changed();
    return true;
}

void TimelineTransport::cancelTimecodeEntry()
{
    m_editingTimecode = false;
    emit changed();
}

void TimelineTransport::split()
{
    m_editor.commands().splitAtPlayhead();
}

void TimelineTransport::deleteSelected()
{
    m_editor.commands().deleteSelectedClips();
}

void TimelineTransport::undo()
{
    m_editor.commands().undo();
}

void TimelineTransport::redo()
{
    m_editor.commands().redo();
}

void TimelineTransport::setVolume(double gain)
{
    m_editor.commands().setSelectedClipsVolume(gain);
}

void TimelineTransport::setFadeIn(double seconds)
{
    m_editor.commands().setSelectedClipsFadeIn(seconds);
}

void TimelineTransport::setFadeOut(double seconds)
{
    m_editor.commands().setSelectedClipsFadeOut(seconds);
}

void TimelineTransport::toggleMute()
{
    m_editor.commands().toggleMuteOfSelection();
}

const std::vector<AudioMeteringService::PreflightIssue> &TimelineTransport::runProjectCheck()
{
    // Whatever a worker is still checking is older than this.
    ++m_checks;
    m_pendingCheck = 0;
    const Script &script = m_editor.script();
    m_editor.refreshSegmentCacheIfNeeded();
    m_preflightIssues = AudioMeteringService::preflightCheck(
        script, script.timeline, script.speakers, m_editor.segments().segments());
    emit preflightIssuesChanged();
    emit changed();
    return m_preflightIssues;
}

void TimelineTransport::takeProjectCheck(int check,
                                         std::vector<AudioMeteringService::PreflightIssue> issues)
{
    if (check != m_pendingCheck)
        return;
    m_pendingCheck = 0;
    m_preflightIssues = std::move(issues);
    emit preflightIssuesChanged();
    emit changed();
}

void TimelineTransport::setProjectCheckShown(bool shown)
{
    if (shown == m_projectCheckShown)
        return;
    m_projectCheckShown = shown;
    if (shown) {
        runProjectCheckSilently();
    } else {
        // A check still on its way is of no use to a badge that went.
        ++m_checks;
        m_pendingCheck = 0;
    }
}

void TimelineTransport::runProjectCheckSilently()
{
    const int check = ++m_checks;
    if (!hasClips()) {
        m_pendingCheck = 0;
        m_preflightIssues.clear();
        emit preflightIssuesChanged();
        return;
    }
    // The worker gets the state as it is now: the script shares its clips and text with the
    // editor's (an edit meanwhile makes the editor's own), the segments are copied.
    m_editor.refreshSegmentCacheIfNeeded();
    m_pendingCheck = check;
    auto work = [script = m_editor.script(), segments = m_editor.segments().segments()] {
        return AudioMeteringService::preflightCheck(script, script.timeline, script.speakers,
                                                    segments);
    };
    // The watcher goes with the transport: a check that ends after it is never taken.
    auto *watcher = new QFutureWatcher<std::vector<AudioMeteringService::PreflightIssue>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, check] {
        watcher->deleteLater();
        takeProjectCheck(check, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&backgroundPool(), std::move(work)));
}

} // namespace quenla

/*
 * Keeps one mix of one timeline current and playable, on the GUI thread. load(), play() and
 * noteTimelineChanged() record the wanted state in m_latestRequest, and startRender() runs a job
 * for it that ends in installRender() or failRender(), starts over when the wanted state has moved
 * on, or just removes its file when cancelled. m_loadedRequest names the state the output sounds,
 * and m_stale says that a new mix is needed. While a job writes, progress calls can put a
 * following output in place early, which finishStream() later adopts. m_resumePlaybackAfterLoad
 * carries the wish to play across a render until beginPlayback() takes it.
 */
#include "timeline/TimelinePlayer.h"

#include "foundation/AudioFocus.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "timeline/TimelineFileOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

namespace {

// Both the naming of new mixes and the search for leftovers use this prefix; if they differed,
// leftovers would not be found.
const QString kMixPrefix = QStringLiteral("quenla-timeline-");

} // namespace

bool TimelinePlayer::RenderRequest::operator==(const RenderRequest &other) const
{
    // Different pointers are followed to compare the values, so a request must hold a clip list,
    // if only an empty one, and not null.
    return scriptID == other.scriptID && projectID == other.projectID &&
           (clips == other.clips || *clips == *other.clips) && mediaLanes == other.mediaLanes;
}

double TimelinePlayer::RenderRequest::duration() const
{
    // Ends at 3, 7.5 and infinity give 7.5, and no clips give 0. An infinite end must be skipped
    // here: it would win the maximum, and updateDuration() would then turn the whole length into
    // 0.
    double longest = 0;
    for (const TimelineClip &clip : *clips) {
        const double end = clip.endTime();
        if (std::isfinite(end))
            longest = std::max(longest, end);
    }
    return longest;
}

// An empty `render` or `makePlayer` selects the default, so callers can replace either one alone.
TimelinePlayer::TimelinePlayer(ProjectsService &projectsService, RenderFunction render,
                               PlayerFactory makePlayer, QObject *parent)
    : QObject(parent)
    , m_projectsService(projectsService)
    , m_render(render ? std::move(render) : RenderFunction(&TimelinePlayer::renderAudio))
    , m_makePlayer(makePlayer ? std::move(makePlayer) : PlayerFactory([](const QString &path) {
        return std::shared_ptr<TimelineAudioPlayback>(std::make_shared<TimelineFileOutput>(path));
    }))
{
    // A 60 Hz tick; a QTimer keeps firing in the nested loops of drags and menus.
    m_progressTimer.setTimerType(Qt::PreciseTimer);
    m_progressTimer.setInterval(16);
    connect(&m_progressTimer, &QTimer::timeout, this, &TimelinePlayer::updatePlaybackProgress);
    // Queued: a stop posted while another component starts runs after that component's work.
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback, this,
            &TimelinePlayer::onFocusTaken, Qt::QueuedConnection);
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPreview, this,
            &TimelinePlayer::onFocusTaken, Qt::QueuedConnection);
}

TimelinePlayer::~TimelinePlayer()
{
    // The listener goes first, so that the render thread posts no more calls to this object. The
    // output is released before its file is removed. m_renderedFilePath names finished mixes only;
    // the file of a running render is left to its job.
    if (m_activeProgress)
        m_activeProgress->clearListener();
    // The render job only removes its file from here on.
    m_tasks.cancelAll();
    m_progressTimer.stop();
    if (m_audioPlayer)
        m_audioPlayer->stop();
    m_audioPlayer.reset();
    removeRenderedFile();
}

void TimelinePlayer::onFocusTaken(QObject *origin)
{
    // play() posts the stop with this player as its origin, and the queued signal comes back here
    // later. Without the test the player would stop the playback it has just begun.
    if (origin != this)
        stop();
}

TimelinePlayer::RenderRequest TimelinePlayer::makeRequest(const Script &script,
                                                          const QUuid &projectID)
{
    return RenderRequest{script.id, projectID, script.timeline.clips.shared(),
                         script.timeline.mediaLanes};
}

bool TimelinePlayer::isOtherTimeline(const QUuid &scriptID, const QUuid &projectID) const
{
    // Before the first request every timeline counts as another one. noteTimelineChanged() relies
    // on this: once past its check, m_latestRequest holds a value.
    return !m_latestRequest || m_latestRequest->scriptID != scriptID ||
           m_latestRequest->projectID != projectID;
}

QString TimelinePlayer::temporaryMixPath(const QUuid &renderID)
{
    return QDir(QDir::tempPath())
        .filePath(kMixPrefix + uuidText(renderID) + QStringLiteral(".wav"));
}

int TimelinePlayer::removeLeftoverMixes(const QString &folder, const QDateTime &before)
{
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList({kMixPrefix + QStringLiteral("*.wav")},
                                                             QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // lstat() describes a link itself, not its target, so a link fails the regular-file test
        // below.
        struct stat info {};
        const QByteArray native = QFile::encodeName(entry.absoluteFilePath());
        // Only plain files of this user, never through a link: the folder is shared.
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        // Seconds and nanoseconds become whole milliseconds: 12 s and 345678901 ns give 12345. A
        // file changed exactly at `before` is kept.
        const qint64 changed = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        if (QDateTime::fromMSecsSinceEpoch(changed) >= before)
            continue;
        // A file that cannot be removed is passed over and not counted; the sweep goes on with the
        // next one.
        if (::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

QCoro::Task<TimelineRenderer::FileRenderResult>
TimelinePlayer::renderAudio(SharedClips clips, QString audioDirectory, QString destination,
                            std::vector<MediaLane> lanes, CancellationToken cancel,
                            TimelineMixProgress progress)
{
    // Named before the co_await: GCC 12 destroys a capturing temporary there twice. The renderer
    // takes its own copy of the clips on the worker thread, not on this one.
    auto work = [clips = std::move(clips), audioDirectory, destination, lanes = std::move(lanes),
                 cancel, progress]() mutable {
        // This runs on the worker thread. The renderer polls the token through shouldCancel, and
        // the copy of `progress` shares its state with the player's, so each publish reaches the
        // listener set in startRender().
        return TimelineRenderer::renderToWAV(TimelineRenderer::RenderRequest{
            .clips = *clips,
            .audioDirectory = audioDirectory,
            .destination = destination,
            .mediaLanes = std::move(lanes),
            .shouldCancel = [cancel] { return cancel.isCancelled(); },
            .measureLevels = true,
            .ownerOnly = true,
            .onChunkWritten =
                [progress](int rate, int64_t written, int64_t total) mutable {
                    progress.publish(rate, written, total);
                }});
    };
    TimelineRenderer::FileRenderResult result = co_await runInBackground(std::move(work));
    co_return result;
}

// The new total is stored first, because the playhead and the loop are both fitted to it. A loop
// from 4 to 9 becomes 4 to 6 on a timeline of 6 seconds and is dropped on one of 4. The trimmed
// region replaces the old one, so it does not grow back when the timeline does.
void TimelinePlayer::updateDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    setTotalDuration(seconds);
    setPlayheadTime(std::min(m_playheadTime, m_totalDuration));
    if (m_loopRegion)
        setLoopRegionValue(TimelineLoopRegion::validated(m_loopRegion->inPoint,
                                                         m_loopRegion->outPoint, m_totalDuration));
}

void TimelinePlayer::load(const Script &script, const QUuid &projectID)
{
    // The project editor loads its script as it opens and the timeline view again as it shows:
    // a render of this very state under way, with nothing waiting on it, goes on (a load would
    // copy a long timeline's clips and render them again to the same end).
    if (isRenderRunning() && !m_streaming && !m_isPlaying && !m_resumePlaybackAfterLoad &&
        m_activeRequest && m_latestRequest && *m_latestRequest == *m_activeRequest &&
        !isOtherTimeline(script.id, projectID) &&
        m_activeRequest->mediaLanes == script.timeline.mediaLanes &&
        *m_activeRequest->clips == script.timeline.clips) {
        setCurrentScriptID(script.id);
        return;
    }
    RenderRequest request = makeRequest(script, projectID);
    // This must be asked before m_latestRequest is overwritten below. Loading the same timeline
    // again keeps its loop and playhead, as far as they fit the new duration; another timeline
    // starts at 0 without a loop.
    const bool other = isOtherTimeline(request.scriptID, request.projectID);
    invalidate();
    if (other) {
        setPlayheadTime(0);
        setLoopRegionValue(std::nullopt);
    }
    m_latestRequest = request;
    setCurrentScriptID(script.id);
    updateDuration(request.duration());
    if (!request.clips->empty())
        startRender(request);
}

void TimelinePlayer::play(const Script &script, const QUuid &projectID)
{
    if (script.timeline.clips.empty()) {
        stop();
        return;
    }
    AudioFocus::instance().postStopAllAudioPlayback(this);
    AudioFocus::instance().postStopAllAudioPreview(this);
    RenderRequest request = makeRequest(script, projectID);
    // For another timeline load() has already started a render, so the code below finds one
    // running and only adds the wish to play.
    if (isOtherTimeline(request.scriptID, request.projectID))
        load(script, projectID);
    m_latestRequest = request;
    updateDuration(request.duration());
    // The loaded mix is used again only if it was made from exactly this state. A render under way
    // rules that out, unless it is the one the output is following.
    if (m_audioPlayer && !m_stale && m_loadedRequest == request &&
        (!isRenderRunning() || m_streaming)) {
        beginPlayback();
        return;
    }
    // The wish is set before either branch, since startStreamIfReady() does nothing without it. A
    // running render is not restarted, even if it mixes an older state: runRenderJob() begins the
    // newest one when it ends. The direct call matters because enough of the file may be written
    // already, with no further progress call to come.
    setResumePlaybackAfterLoad(true);
    if (!isRenderRunning())
        startRender(request);
    else
        startStreamIfReady();
}

void TimelinePlayer::noteTimelineChanged(const Script &script, const QUuid &projectID,
                                         bool reloadIfPlaying)
{
    if (isOtherTimeline(script.id, projectID)) {
        load(script, projectID);
        return;
    }
    // Every edit of a long timeline passes here: the requests and the render that name this
    // state share the script's clips, which a later edit of the script leaves as they are.
    m_latestRequest->clips = script.timeline.clips.shared();
    m_latestRequest->mediaLanes = script.timeline.mediaLanes;
    updateDuration(m_latestRequest->duration());
    // The comparison is made anew at every edit, so taking an edit back to the loaded state makes
    // the old mix usable again without a render.
    m_stale = !m_loadedRequest || *m_loadedRequest != *m_latestRequest;
    // stop() returns the playhead to 0, which invalidate() does not do; invalidate() then drops
    // the output and its file.
    if (m_latestRequest->clips->empty()) {
        stop();
        invalidate();
        return;
    }
    if (m_stale && m_streaming) {
        // The stream sounds a state that is gone, and its file is not even finished: it goes
        // with its render, and a playing timeline goes on from here in a new one.
        const bool wasPlaying = m_isPlaying || m_resumePlaybackAfterLoad;
        // dropStream(), reached through this call, clears m_isPlaying, which is why it was read
        // above. It also moves the playhead to where the stream had got, so the new render takes
        // over from there.
        cancelRender();
        if (wasPlaying && reloadIfPlaying) {
            setResumePlaybackAfterLoad(true);
            startRender(*m_latestRequest);
        }
        return;
    }
    // A finished mix keeps sounding while its replacement renders, and the swap comes when the new
    // one can be heard. With a render already running nothing is started here; its job sees the
    // newer state when it ends.
    if (m_stale && !isRenderRunning() && reloadIfPlaying && m_isPlaying) {
        setResumePlaybackAfterLoad(true);
        startRender(*m_latestRequest);
    }
}

void TimelinePlayer::startRender(const RenderRequest &request)
{
    // This clears m_activeRequest, so `request` must not refer to it; m_latestRequest is left
    // alone and may be passed.
    cancelRender();
    setIsRendering(true);
    setErrorMessage(std::nullopt);
    const QString folder = m_projectsService.audioDirectory(request.projectID);
    const QString destination = temporaryMixPath(QUuid::createUuid());
    m_activeRequest = request;
    m_activeDestination = destination;
    TimelineMixProgress progress;
    m_activeProgress = progress;
    // The listener carries the token of its own render, so that a call still queued from an
    // earlier one is recognised and ignored in onRenderProgress().
    m_tasks.start(Task::render, [&](const CancellationToken &cancel) {
        progress.setListener(this, [this, cancel] { onRenderProgress(cancel); });
        return runRenderJob(m_render, request, folder, destination, cancel, progress);
    });
}

void TimelinePlayer::cancelRender()
{
    // Cancelling comes before the release, because releaseRender() gives up the token without
    // cancelling it. The job sees the cancelled token and removes its own file.
    m_tasks.cancel(Task::render);
    releaseRender();
}

bool TimelinePlayer::isRenderRunning() const
{
    return m_tasks.isRunning(Task::render);
}

bool TimelinePlayer::isCurrentRender(const CancellationToken &render) const
{
    // With no render in the scope the left side is empty and equals no token, so the answer is
    // false.
    return m_tasks.token(Task::render) == render;
}

void TimelinePlayer::releaseRender()
{
    // The job may still be removing its file: it is no longer the player's, and not cancelled.
    if (const std::optional<CancellationToken> render = m_tasks.token(Task::render))
        m_tasks.release(Task::render, *render);
    dropStream();
    if (m_activeProgress)
        m_activeProgress->clearListener();
    m_activeProgress.reset();
    m_activeRequest.reset();
    m_activeDestination.clear();
    setIsRendering(false);
}

void TimelinePlayer::dropStream()
{
    if (!m_streaming)
        return;
    m_streaming = false;
    stopProgressTimer();
    // The position is read before the output stops, so that a following render can continue from
    // it. A paused stream keeps the playhead it has.
    if (m_audioPlayer) {
        if (m_isPlaying)
            setPlayheadTime(std::clamp(m_audioPlayer->currentTime(), 0.0, m_totalDuration));
        m_audioPlayer->stop();
    }
    // The file is the render's until it is finished; the render job removes it.
    m_audioPlayer.reset();
    m_loadedRequest.reset();
    m_stale = true;
    setIsPlaying(false);
}

void TimelinePlayer::onRenderProgress(const CancellationToken &render)
{
    if (isCurrentRender(render))
        startStreamIfReady();
}

double TimelinePlayer::playbackStartTime() const
{
    // On 10 seconds a playhead at 4 stays, and one at 10 starts over from 0.
    if (!m_loopRegion)
        return m_playheadTime >= m_totalDuration ? 0 : m_playheadTime;
    // With a loop from 2 to 5, playheads at 1 and at 5 both start from 2, while 3.5 stays.
    if (m_playheadTime < m_loopRegion->inPoint || m_playheadTime >= m_loopRegion->outPoint)
        return m_loopRegion->inPoint;
    return m_playheadTime;
}

void TimelinePlayer::startStreamIfReady()
{
    if (!isRenderRunning() || m_streaming || !m_resumePlaybackAfterLoad || !m_activeProgress ||
        !m_activeRequest)
        return;
    // An overtaken render is not heard: when it ends, the newest state renders.
    if (m_latestRequest != m_activeRequest)
        return;
    const TimelineMixProgress &progress = *m_activeProgress;
    // A total of 0 means that nothing has been published yet, and the rate is not known either;
    // returning here keeps it out of the division below.
    const int64_t total = progress.totalFrames();
    if (total <= 0)
        return;
    const double rate = progress.sampleRate();
    // At 48000 Hz with 480000 frames, a start at 3 s wants 5 s, or 240000 frames. A start at 9.5 s
    // would want 11.5 s, which is cut to the 10 s there are.
    const auto wanted = int64_t(
        std::ceil(std::min(playbackStartTime() + kStreamLeadSeconds, double(total) / rate) * rate));
    // Rounding up can put `wanted` one frame above the total, a count the render would never
    // reach, hence the second limit.
    if (progress.writtenFrames() < std::min(wanted, total))
        return;
    // The new output is opened before the old one is touched, so a failure here leaves the old one
    // in place.
    std::shared_ptr<TimelineAudioPlayback> output;
    try {
        output = m_makePlayer(m_activeDestination);
        output->followRender(progress);
    } catch (const std::exception &error) {
        // A copy, since failRender() clears m_activeRequest while it still needs the request. The
        // token is cancelled as well, because failRender() only releases it; the job then ends
        // without reporting a second failure.
        const RenderRequest request = *m_activeRequest;
        if (const std::optional<CancellationToken> render = m_tasks.token(Task::render))
            render->cancel();
        failRender(request, userFacingDescription(error));
        return;
    }
    replaceOutput(std::move(output), *m_activeRequest);
    m_streaming = true;
    beginPlayback();
}

void TimelinePlayer::replaceOutput(std::shared_ptr<TimelineAudioPlayback> output,
                                   const RenderRequest &request)
{
    // One piece of GUI-thread work from the old output's stop to the new one's start: no tick and
    // no queued stop can see the swap half done.
    if (m_audioPlayer)
        m_audioPlayer->stop();
    // The old output has stopped by now, so its file can go. When a stream takes over,
    // m_renderedFilePath stays empty until the render finishes.
    removeRenderedFile();
    m_audioPlayer = std::move(output);
    m_loadedRequest = request;
    m_stale = false;
}

// The parameters are taken by value because the coroutine outlives the startRender() call that
// supplies them, and can outlive the player too.
QCoro::Task<> TimelinePlayer::runRenderJob(RenderFunction render, RenderRequest request,
                                           QString audioDirectory, QString destination,
                                           CancellationToken cancel, TimelineMixProgress progress)
{
    bool loaded = false;
    std::optional<TimelineRenderer::FileRenderResult> result;
    QString failure;
    try {
        // The call itself is inside the try, so a render function that throws before it returns a
        // task is handled like one that fails later.
        auto task = render(request.clips, audioDirectory, destination, request.mediaLanes, cancel,
                           progress);
        TimelineRenderer::FileRenderResult finished = co_await std::move(task);
        if (!cancel.isCancelled())
            result = finished;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    // A cancelled render is the player's no more, and the player may have gone: it only removes
    // its file.
    const bool current = !cancel.isCancelled() && isCurrentRender(cancel);
    if (result && current) {
        // The timeline changed during the render, so this mix is discarded unheard, or with its
        // stream, and the newest state is rendered. The wish to play stays set for that one.
        if (m_latestRequest && *m_latestRequest != request) {
            startRender(*m_latestRequest);
        } else {
            try {
                installRender(request, destination, *result, loaded);
            } catch (const std::exception &error) {
                // Without a result the code below treats a mix that could not be opened like a
                // failed render.
                result.reset();
                failure = userFacingDescription(error);
            }
        }
    }
    if (!result && current)
        failRender(request, failure);
    // Only installRender() and finishStream() take the file over. In all other cases it is removed
    // here, using nothing but the coroutine's own values, so this works after the player has gone.
    if (!loaded)
        QFile::remove(destination);
}

void TimelinePlayer::installRender(const RenderRequest &request, const QString &destination,
                                   const TimelineRenderer::FileRenderResult &result, bool &loaded)
{
    if (m_streaming) {
        finishStream(destination, result, loaded);
        return;
    }
    // The output is made before replaceOutput() runs: if opening throws, the old mix stays and
    // `loaded` is still false. The new path is recorded only afterwards, since replaceOutput()
    // removes whatever file m_renderedFilePath names.
    replaceOutput(m_makePlayer(destination), request);
    m_renderedFilePath = destination;
    loaded = true;
    releaseRender();
    // The length the renderer reports replaces the one computed from the clips.
    updateDuration(result.totalDurationSeconds);
    emit mixLevelsChanged(result);
    if (m_resumePlaybackAfterLoad) {
        beginPlayback();
    } else {
        // The previous output was stopped in the swap, so without a wish to play the new one
        // waits, silent, at the playhead.
        setIsPlaying(false);
        stopProgressTimer();
        m_audioPlayer->setCurrentTime(m_playheadTime);
    }
}

void TimelinePlayer::finishStream(const QString &destination,
                                  const TimelineRenderer::FileRenderResult &result, bool &loaded)
{
    // The output already sounds this file; it becomes the loaded mix, playing or not.
    m_streaming = false;
    m_renderedFilePath = destination;
    loaded = true;
    // m_streaming is already false, so dropStream() returns at once and the output survives this
    // release.
    releaseRender();
    updateDuration(result.totalDurationSeconds);
    emit mixLevelsChanged(result);
    if (m_resumePlaybackAfterLoad)
        beginPlayback();
}

void TimelinePlayer::failRender(const RenderRequest &request, const QString &description)
{
    // The failure of an overtaken render is not shown; the newest state gets its own attempt.
    if (m_latestRequest && *m_latestRequest != request) {
        startRender(*m_latestRequest);
        return;
    }
    // A stream stops with its render: what it has not written yet will never come.
    releaseRender();
    setResumePlaybackAfterLoad(false);
    // An older mix may still be loaded. Marking it stale makes the next play() render again
    // instead of sounding it.
    m_stale = true;
    stopProgressTimer();
    setIsPlaying(false);
    if (m_audioPlayer)
        m_audioPlayer->pause();
    setErrorMessage(QStringLiteral("Timeline playback could not be prepared. ") + description);
    qCCritical(lcTimelinePlayer, "Timeline render failed: %s", qUtf8Printable(description));
}

void TimelinePlayer::removeRenderedFile()
{
    if (m_renderedFilePath)
        QFile::remove(*m_renderedFilePath);
    m_renderedFilePath.reset();
}

// Starts the loaded output at the playhead, or at the place playbackStartTime() chooses instead.
// If the output refuses to start, it stays loaded, so another play() can retry without a render.
void TimelinePlayer::beginPlayback()
{
    setResumePlaybackAfterLoad(false);
    if (!m_audioPlayer)
        return;
    setErrorMessage(std::nullopt);
    setPlayheadTime(playbackStartTime());
    m_audioPlayer->setCurrentTime(m_playheadTime);
    setIsPlaying(m_audioPlayer->play());
    if (m_isPlaying) {
        startProgressTimer();
    } else {
        stopProgressTimer();
        setErrorMessage(QStringLiteral(
            "Playback couldn't start. Check your audio output and press Play to retry."));
    }
}

void TimelinePlayer::startProgressTimer()
{
    m_progressTimer.start();
}

void TimelinePlayer::stopProgressTimer()
{
    m_progressTimer.stop();
}

void TimelinePlayer::updatePlaybackProgress()
{
    if (!m_isPlaying || !m_audioPlayer) {
        stopProgressTimer();
        return;
    }
    const double t = m_audioPlayer->currentTime();
    const bool sounding = m_audioPlayer->isPlaying();
    // The second test covers a loop that ends with the file, where the output may stop before a
    // tick sees it reach the end point.
    if (m_loopRegion && (t >= m_loopRegion->outPoint || !sounding)) {
        const double in = m_loopRegion->inPoint;
        const double out = m_loopRegion->outPoint;
        // The overshoot is carried into the next round to keep the rhythm: in a loop from 2 to 5,
        // a time of 5.02 becomes 2.02, and 11.5 becomes 2.5. An output that stopped short of the
        // end gives 2.
        setPlayheadTime(in + std::fmod(std::max(0.0, t - out), out - in));
        m_audioPlayer->setCurrentTime(m_playheadTime);
        // A sounding output only needed the seek; one that ran out must be started again.
        if (sounding)
            return;
        setIsPlaying(m_audioPlayer->play());
        if (m_isPlaying)
            return;
        setErrorMessage(QStringLiteral(
            "Loop playback stopped. Check your audio output and press Play to retry."));
        stopProgressTimer();
        return;
    }
    setPlayheadTime(std::clamp(t, 0.0, m_totalDuration));
    if (sounding)
        return;
    // The output ran to its end. The playhead rests on the full duration, from which the next
    // start without a loop goes back to 0.
    setIsPlaying(false);
    setPlayheadTime(m_totalDuration);
    stopProgressTimer();
}

void TimelinePlayer::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    double t = std::clamp(seconds, 0.0, m_totalDuration);
    // With a loop from 2 to 5, a seek to 8 lands on 2 while playing. When paused it stays at 8,
    // and beginPlayback() applies the loop later.
    if (m_isPlaying && m_loopRegion && (t < m_loopRegion->inPoint || t >= m_loopRegion->outPoint))
        t = m_loopRegion->inPoint;
    setPlayheadTime(t);
    if (m_audioPlayer)
        m_audioPlayer->setCurrentTime(t);
}

void TimelinePlayer::setLoopRegion(std::optional<double> inPoint, std::optional<double> outPoint)
{
    setLoopRegionValue(TimelineLoopRegion::validated(inPoint, outPoint, m_totalDuration));
    // Seeking to the present playhead moves it to the loop's start if the new region leaves it
    // outside.
    if (m_isPlaying)
        seek(m_playheadTime);
}

void TimelinePlayer::pause()
{
    setResumePlaybackAfterLoad(false);
    // Progress stops first: a sound output may run the event loop while it lets go, and by then
    // it reads 0, which must not become the playhead.
    stopProgressTimer();
    setIsPlaying(false);
    if (m_audioPlayer)
        m_audioPlayer->pause();
}

void TimelinePlayer::stop()
{
    setResumePlaybackAfterLoad(false);
    // This is asked before the cancel, which ends the render. The mix it was to deliver will not
    // come, so the next play() has to render.
    if (isRenderRunning())
        m_stale = true;
    cancelRender();
    // The output stays loaded, so a mix that still matches can be played again at once.
    if (m_audioPlayer) {
        m_audioPlayer->stop();
        m_audioPlayer->setCurrentTime(0);
    }
    setIsPlaying(false);
    // Set after cancelRender(), which may have moved the playhead to the place a stream had
    // reached.
    setPlayheadTime(0);
    stopProgressTimer();
}

// Drops the mix, its output and any render, but keeps m_latestRequest, the loop and the playhead;
// load() builds on that. The output is let go before the file is removed.
void TimelinePlayer::invalidate()
{
    setErrorMessage(std::nullopt);
    setResumePlaybackAfterLoad(false);
    cancelRender();
    if (m_audioPlayer)
        m_audioPlayer->stop();
    m_audioPlayer.reset();
    m_loadedRequest.reset();
    m_stale = true;
    setIsPlaying(false);
    stopProgressTimer();
    removeRenderedFile();
}

// Setting an equal value emits nothing, so the tick and repeated resets stay quiet. The member
// changes before the signal, so a slot that reads it gets the new value; a directly connected slot
// runs before the setter returns.
#define QUENLA_PLAYER_SETTER(Name, member, Type, signal)                                           \
    void TimelinePlayer::Name(Type value)                                                          \
    {                                                                                              \
        if (member == value)                                                                       \
            return;                                                                                \
        member = std::move(value);                                                                 \
        emit signal();                                                                             \
    }

QUENLA_PLAYER_SETTER(setIsPlaying, m_isPlaying, bool, isPlayingChanged)
QUENLA_PLAYER_SETTER(setPlayheadTime, m_playheadTime, double, playheadTimeChanged)
QUENLA_PLAYER_SETTER(setTotalDuration, m_totalDuration, double, totalDurationChanged)
QUENLA_PLAYER_SETTER(setCurrentScriptID, m_currentScriptID, std::optional<QUuid>,
                     currentScriptIDChanged)
QUENLA_PLAYER_SETTER(setIsRendering, m_isRendering, bool, isRenderingChanged)
QUENLA_PLAYER_SETTER(setErrorMessage, m_errorMessage, std::optional<QString>, errorMessageChanged)
QUENLA_PLAYER_SETTER(setLoopRegionValue, m_loopRegion, std::optional<TimelineLoopRegion>,
                     loopRegionChanged)
QUENLA_PLAYER_SETTER(setResumePlaybackAfterLoad, m_resumePlaybackAfterLoad, bool,
                     resumePlaybackAfterLoadChanged)

#undef QUENLA_PLAYER_SETTER

} // namespace quenla

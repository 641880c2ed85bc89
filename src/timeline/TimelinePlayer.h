#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"
#include "projects/MediaLane.h"
#include "projects/Script.h"
#include "projects/TimelineClip.h"
#include "timeline/TimelineAudioPlayback.h"
#include "timeline/TimelineLoopRegion.h"
#include "timeline/TimelineMixProgress.h"
#include "timeline/TimelineRenderer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class ProjectsService;

// Plays the timeline of one script. It does not mix in real time: the renderer writes the whole
// timeline into one temporary WAV file, an output sounds that file, and a 60 Hz tick moves the
// playhead. Every edit is reported to it; it remembers which timeline state the loaded mix was
// made from and renders again when playback is asked for (or at once while playing) if the state
// changed. It takes part in "one audio source at a time" through AudioFocus.
//
// A start does not wait for the whole mix: once the render has written a few seconds past the
// playhead, an output follows the file while the rest is written (the mix streams). The mix is
// loaded when the render finishes; a render that fails, is cancelled or is overtaken by an edit
// takes its stream with it.
//
// Lives on the GUI thread; only the rendering runs elsewhere.
class TimelinePlayer : public QObject {
    Q_OBJECT

public:
    // Writes the mix of `clips` and `lanes` into `destination`; must stop soon after `cancel` is
    // cancelled. A render that publishes to `progress` as it writes can be heard before it ends;
    // one that does not is heard when it has finished. The default runs
    // TimelineRenderer::renderToWAV on the thread pool.
    // The clips of one state of the timeline, shared by the requests and renders that name it:
    // a long timeline is copied once when the player takes it, not once for each of them.
    using SharedClips = std::shared_ptr<const std::vector<TimelineClip>>;
    using RenderFunction = std::function<QCoro::Task<TimelineRenderer::FileRenderResult>(
        SharedClips clips, QString audioDirectory, QString destination,
        std::vector<MediaLane> lanes, CancellationToken cancel, TimelineMixProgress progress)>;
    // Opens a mix file for playback, or throws. The default streams it to the sound device.
    using PlayerFactory =
        std::function<std::shared_ptr<TimelineAudioPlayback>(const QString &path)>;

    explicit TimelinePlayer(ProjectsService &projectsService, RenderFunction render = {},
                            PlayerFactory makePlayer = {}, QObject *parent = nullptr);
    ~TimelinePlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    double playheadTime() const { return m_playheadTime; }
    double totalDuration() const { return m_totalDuration; }
    std::optional<QUuid> currentScriptID() const { return m_currentScriptID; }
    bool isRendering() const { return m_isRendering; }
    // The output sounds (or holds, paused) the mix that the active render is still writing.
    bool isStreaming() const { return m_streaming; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    std::optional<TimelineLoopRegion> loopRegion() const { return m_loopRegion; }
    // A start was asked for and follows as soon as the pending mix is loaded.
    bool resumePlaybackAfterLoad() const { return m_resumePlaybackAfterLoad; }

    void load(const Script &script, const QUuid &projectID);
    void noteTimelineChanged(const Script &script, const QUuid &projectID,
                             bool reloadIfPlaying = true);
    void play(const Script &script, const QUuid &projectID);
    void pause();
    void stop();
    void seek(double seconds);
    void setLoopRegion(std::optional<double> inPoint, std::optional<double> outPoint);
    void invalidate();

    // "quenla-timeline-<UUID>.wav" in the temporary folder.
    static QString temporaryMixPath(const QUuid &renderID);
    // Removes the temporary mixes of this user in `folder` last changed before `before`: the
    // leftovers of a run that ended without cleaning up. Returns how many went.
    static int removeLeftoverMixes(const QString &folder, const QDateTime &before);
    // The default render: renderToWAV on the thread pool, levels measured, owner-only file, each
    // chunk published as it reaches the file.
    static QCoro::Task<TimelineRenderer::FileRenderResult>
    renderAudio(SharedClips clips, QString audioDirectory, QString destination,
                std::vector<MediaLane> lanes, CancellationToken cancel,
                TimelineMixProgress progress);
    // How far past the playhead a render must have written before its mix starts sounding.
    static constexpr double kStreamLeadSeconds = 2.0;

signals:
    void isPlayingChanged();
    void playheadTimeChanged();
    void totalDurationChanged();
    void currentScriptIDChanged();
    void isRenderingChanged();
    void errorMessageChanged();
    void loopRegionChanged();
    void resumePlaybackAfterLoadChanged();
    // The levels of every newly installed mix, for the transport's meters (a render that measured
    // nothing clears them).
    void mixLevelsChanged(const TimelineRenderer::FileRenderResult &levels);

private:
    struct RenderRequest {
        QUuid scriptID;
        QUuid projectID;
        SharedClips clips = std::make_shared<const std::vector<TimelineClip>>();
        std::vector<MediaLane> mediaLanes;

        // Clips compare by their values; the same shared clips need no look.
        bool operator==(const RenderRequest &other) const;
        double duration() const;
    };

    static RenderRequest makeRequest(const Script &script, const QUuid &projectID);
    bool isOtherTimeline(const QUuid &scriptID, const QUuid &projectID) const;

    void updateDuration(double seconds);
    void startRender(const RenderRequest &request);
    void cancelRender();
    // Forgets the active render (and a stream of it) without cancelling it.
    void releaseRender();
    void onRenderProgress(const CancellationToken &render);
    bool isRenderRunning() const;
    // Whether the render of this token is the player's current one.
    bool isCurrentRender(const CancellationToken &render) const;
    void startStreamIfReady();
    void dropStream();
    // Where beginPlayback() starts from: the playhead, or the start of the timeline or loop.
    double playbackStartTime() const;
    void removeRenderedFile();
    void beginPlayback();
    void startProgressTimer();
    void stopProgressTimer();
    void updatePlaybackProgress();
    void onFocusTaken(QObject *origin);

    QCoro::Task<> runRenderJob(RenderFunction render, RenderRequest request, QString audioDirectory,
                               QString destination, CancellationToken cancel,
                               TimelineMixProgress progress);
    void installRender(const RenderRequest &request, const QString &destination,
                       const TimelineRenderer::FileRenderResult &result, bool &loaded);
    // Stops the old output and puts `output`, which sounds the mix of `request`, in its place.
    void replaceOutput(std::shared_ptr<TimelineAudioPlayback> output, const RenderRequest &request);
    void finishStream(const QString &destination, const TimelineRenderer::FileRenderResult &result,
                      bool &loaded);
    void failRender(const RenderRequest &request, const QString &description);

    void setIsPlaying(bool value);
    void setPlayheadTime(double value);
    void setTotalDuration(double value);
    void setCurrentScriptID(std::optional<QUuid> value);
    void setIsRendering(bool value);
    void setErrorMessage(std::optional<QString> value);
    void setLoopRegionValue(std::optional<TimelineLoopRegion> value);
    void setResumePlaybackAfterLoad(bool value);

    bool m_isPlaying = false;
    double m_playheadTime = 0;
    double m_totalDuration = 0;
    std::optional<QUuid> m_currentScriptID;
    bool m_isRendering = false;
    std::optional<QString> m_errorMessage;
    std::optional<TimelineLoopRegion> m_loopRegion;
    ProjectsService &m_projectsService;
    RenderFunction m_render;
    PlayerFactory m_makePlayer;
    std::shared_ptr<TimelineAudioPlayback> m_audioPlayer;
    std::optional<QString> m_renderedFilePath;
    QTimer m_progressTimer;
    // What the active render mixes, where, and how far it has got.
    std::optional<RenderRequest> m_activeRequest;
    QString m_activeDestination;
    std::optional<TimelineMixProgress> m_activeProgress;
    // The output follows the active render's file, which is not finished yet.
    bool m_streaming = false;
    std::optional<RenderRequest> m_latestRequest;
    std::optional<RenderRequest> m_loadedRequest;
    bool m_stale = false;
    bool m_resumePlaybackAfterLoad = false;
    // The render job under way, whose token the player's edits and end cancel.
    enum class Task { render };
    TaskScope m_tasks;
};

} // namespace quenla

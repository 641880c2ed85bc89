#pragma once

#include "audio/PlaybackEngine.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"
#include "voices/community/CommunityVoice.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class ToastManager;
class VoiceExplorerService;

// The application's one player of short voice auditions: a sample of My Voices, a preset voice's
// sample, the composer's reference recording, a community voice's sample (fetched first). One
// preview at a time, at most a caller-given number of seconds from the start of the file. Starting
// one silences the track and timeline players; either of them starting silences the preview. Every
// failure is shown once as a toast and kept in errorMessage/failedVoiceID until the next preview
// begins. GUI thread only.
class VoicePreviewService : public QObject {
    Q_OBJECT

public:
    // Opens the decoded excerpt for playback; throws when no output can take it.
    using EngineFactory =
        std::function<std::unique_ptr<PlaybackEngine>(std::vector<float> samples, int sampleRate)>;

    // The process's player, made on first use with the default output and the process's toasts.
    static VoicePreviewService &shared();

    // Plays on `engines` (the default output device, or a silent clock without one, when empty)
    // and shows failures through `toasts`.
    VoicePreviewService(EngineFactory engines, ToastManager &toasts, QObject *parent = nullptr);
    ~VoicePreviewService() override;

    // Where its failures show; a screen beside the player reports its own there too.
    ToastManager &toasts() const { return m_toasts; }

    const std::optional<QString> &currentlyPlayingVoiceId() const
    {
        return m_currentlyPlayingVoiceId;
    }
    bool isPlaying() const { return m_isPlaying; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &failedVoiceID() const { return m_failedVoiceID; }

    // Starts a new preview of the file, always, also when `identifier` is already playing.
    // Returns at once; decoding runs off the GUI thread.
    void play(const QString &path, const QString &identifier, double previewDuration);
    // Stops the community voice's preview while it downloads, loads or plays; otherwise fetches
    // its sample through `explorer` and plays its first 15 seconds. A community preview is known
    // by the voice's modelId.
    void toggleCommunityVoice(const CommunityVoice &voice, VoiceExplorerService &explorer);
    // Ends any preview, download or load at once. The last failure stays readable.
    void stop();
    // True while `identifier` is loading or playing: a toggling row stops instead of playing.
    bool isActive(const QString &identifier) const;

    // The engine of the sounding preview, for tests that check what it was given.
    PlaybackEngine *engineForTesting() const { return m_engine.get(); }

signals:
    void currentlyPlayingVoiceIdChanged();
    void isPlayingChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void failedVoiceIDChanged();
    // After any of the values above changed: for views that redraw as a whole.
    void stateChanged();

private:
    QUuid beginPlayback(const QString &identifier);
    void startLoad(const QString &path, const QString &identifier, double previewDuration,
                   QUuid playbackToken);
    QCoro::Task<void> loadAndPlay(QString path, QString identifier, double previewDuration,
                                  QUuid playbackToken, CancellationToken load);
    QCoro::Task<void> downloadAndPlay(CommunityVoice voice, QPointer<VoiceExplorerService> explorer,
                                      QUuid playbackToken, CancellationToken download);
    void startPlayback(std::vector<float> samples, int sampleRate, const QString &identifier,
                       QUuid playbackToken);
    void finishPlayback();
    void reportFailure(const QString &message, const QString &identifier);
    void releaseEngine();

    void setCurrentlyPlayingVoiceId(std::optional<QString> value);
    void setPlaying(bool value);
    void setLoading(bool value);
    void setErrorMessage(std::optional<QString> value);
    void setFailedVoiceID(std::optional<QString> value);

    EngineFactory m_engines;
    ToastManager &m_toasts;
    std::unique_ptr<PlaybackEngine> m_engine;
    QUuid m_activePlaybackToken = QUuid::createUuid();
    // The pending community-sample download and the sample's load; cancelled by stop() and with
    // the service.
    TaskScope m_tasks;
    std::optional<QString> m_currentlyPlayingVoiceId;
    bool m_isPlaying = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_failedVoiceID;
};

} // namespace quenla

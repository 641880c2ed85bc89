/*
 * Takes one voice sample at a time from request to sound: an optional download, a decode in the
 * background, then playback on a fresh engine. play() and toggleCommunityVoice() both go through
 * beginPlayback(), which ends the previous preview and issues a token. Work that resumes after a
 * wait goes on only while its token is still m_activePlaybackToken. stop() is the common way out
 * for the user, the end of the sample, audio focus and failures: it replaces the token, cancels
 * both tasks and drops the engine.
 */
#include "workspace/voicelibrary/VoicePreviewService.h"

#include "audio/FFmpegPlaybackEngine.h"
#include "audio/NullPlaybackEngine.h"
#include "foundation/AudioFocus.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "foundation/NetworkReplyError.h"
#include "voices/community/VoiceExplorerService.h"
#include "voices/VoicePreviewLoading.h"
#include "workspace/ToastManager.h"

#include <QMediaDevices>
#include <QPointer>

namespace quenla {

namespace {

// The download task starts the load before it has itself returned, so the two need separate slots.
enum class Slot { download, load };

std::unique_ptr<PlaybackEngine> openDefaultOutput(std::vector<float> samples, int sampleRate)
{
    // Without a device the silent engine gets the length in seconds: 48000 samples at 24000 per
    // second last 2. The cast to double keeps fractions that integer division would drop.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return std::make_unique<NullPlaybackEngine>(double(samples.size()) / sampleRate);
    return std::make_unique<FFmpegPlaybackEngine>(std::move(samples), sampleRate, device);
}

} // namespace

VoicePreviewService &VoicePreviewService::shared()
{
    // Allocated once and never deleted, so it is not torn down among the static objects when the
    // process exits.
    static auto *service = new VoicePreviewService({}, ToastManager::shared());
    return *service;
}

VoicePreviewService::VoicePreviewService(EngineFactory engines, ToastManager &toasts,
                                         QObject *parent)
    : QObject(parent)
    , m_engines(engines ? std::move(engines) : EngineFactory(openDefaultOutput))
    , m_toasts(toasts)
{
    // The track and timeline players post this when they start; the stop runs on the next turn
    // of the loop, as a notification delivered on the main queue would.
    connect(
        &AudioFocus::instance(), &AudioFocus::stopAllAudioPreview, this,
        [this](QObject *) { stop(); }, Qt::QueuedConnection);
}

VoicePreviewService::~VoicePreviewService()
{
    // A download that ends from here on finds its token cancelled and leaves the service alone.
    m_tasks.cancelAll();
    // Unlike stop(), this emits no change signals, so no listener is called while the service is
    // being destroyed.
    releaseEngine();
}

bool VoicePreviewService::isActive(const QString &identifier) const
{
    // An unset id equals no string, not even an empty one, so an idle service is active for
    // nobody.
    return m_currentlyPlayingVoiceId == identifier && (m_isPlaying || m_isLoading);
}

void VoicePreviewService::play(const QString &path, const QString &identifier,
                               double previewDuration)
{
    // Must come before the load: it retires the previous preview and makes the token that the load
    // is checked against.
    const QUuid token = beginPlayback(identifier);
    startLoad(path, identifier, previewDuration, token);
}

void VoicePreviewService::startLoad(const QString &path, const QString &identifier,
                                    double previewDuration, QUuid playbackToken)
{
    // The token comes from the caller, so a community preview keeps the same one from its download
    // through to its playback.
    m_tasks.start(Slot::load, [&](CancellationToken load) {
        return loadAndPlay(path, identifier, previewDuration, playbackToken, load);
    });
}

void VoicePreviewService::toggleCommunityVoice(const CommunityVoice &voice,
                                               VoiceExplorerService &explorer)
{
    if (isActive(voice.modelId)) {
        stop();
        return;
    }
    // Checked before beginPlayback(), so nothing enters the loading state. reportFailure() calls
    // stop(), so a different preview that is running ends all the same.
    if (!voice.hasAudio()) {
        reportFailure(voice.name + QStringLiteral(" doesn't have a sample available right now."),
                      voice.modelId);
        return;
    }
    const QUuid token = beginPlayback(voice.modelId);
    m_tasks.start(Slot::download, [&](CancellationToken download) {
        return downloadAndPlay(voice, &explorer, token, download);
    });
}

// The voice is taken by value because the coroutine outlives the call that started it. The
// QPointer turns null if the explorer is destroyed first.
QCoro::Task<void> VoicePreviewService::downloadAndPlay(CommunityVoice voice,
                                                       QPointer<VoiceExplorerService> explorer,
                                                       QUuid playbackToken,
                                                       CancellationToken download)
{
    QString path;
    std::exception_ptr failure;
    try {
        // A vanished explorer counts as a cancellation, which ends the preview below without a
        // toast.
        if (!explorer)
            throw CancellationError();
        auto task = explorer->downloadAudio(voice, download);
        path = co_await task;
        download.throwIfCancelled();
    } catch (...) {
        // Kept rather than reported here, so the staleness check runs first and an overtaken
        // download shows no toast. In that check isCancelled() has to come first: once the service
        // is gone it ends the test before a member is read.
        failure = std::current_exception();
    }
    // A stopped or newer preview owns the player now, or the service has gone: this download's
    // end changes nothing.
    if (download.isCancelled() || m_activePlaybackToken != playbackToken)
        co_return;
    if (!failure) {
        startLoad(path, voice.modelId, 15, playbackToken);
        co_return;
    }
    // Cancelled while still the current preview: stop() clears the loading state, and no failure
    // is recorded.
    if (isCancellation(failure)) {
        stop();
        co_return;
    }
    // Stays empty for an exception not derived from std::exception; the message then ends after
    // the voice's name.
    QString description;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        description = userFacingDescription(error);
    } catch (...) {
    }
    reportFailure(QStringLiteral("Couldn't preview ") + voice.name + QStringLiteral(". ") +
                      description,
                  voice.modelId);
}

void VoicePreviewService::stop()
{
    // Every outstanding load and end-of-playback of earlier requests is stale from here on.
    m_activePlaybackToken = QUuid::createUuid();
    // The token has already changed, so a task that resumes because of the cancel finds itself
    // stale. Calling stop() when idle is harmless: there is no engine to release and the setters
    // emit nothing for unchanged values.
    m_tasks.cancel(Slot::download);
    m_tasks.cancel(Slot::load);
    releaseEngine();
    finishPlayback();
}

QUuid VoicePreviewService::beginPlayback(const QString &identifier)
{
    // Clears the current id too, so restarting the same voice announces the id as gone and then as
    // set again.
    stop();
    setErrorMessage(std::nullopt);
    setFailedVoiceID(std::nullopt);
    AudioFocus::instance().postStopAllAudioPlayback(this);
    // stop() has already made a token to retire the old work; this second one belongs to the new
    // preview and is handed to its tasks.
    m_activePlaybackToken = QUuid::createUuid();
    setCurrentlyPlayingVoiceId(identifier);
    // From here isActive() is true for the identifier, so a second toggle during the download or
    // decode stops it.
    setLoading(true);
    return m_activePlaybackToken;
}

QCoro::Task<void> VoicePreviewService::loadAndPlay(QString path, QString identifier,
                                                   double previewDuration, QUuid playbackToken,
                                                   CancellationToken load)
{
    std::optional<VoicePreviewBuffer> buffer;
    QString failure;
    try {
        // This lambda hides the `load` parameter only inside the try block; the check after it
        // reads the cancellation token again. It captures copies and not `this`, so the background
        // thread never touches the service.
        auto load = [path, previewDuration] { return loadPreviewBuffer(path, previewDuration); };
        auto task = runInBackground(std::move(load));
        buffer = co_await task;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    // Stopped, overtaken, or the service has gone.
    if (load.isCancelled() || m_activePlaybackToken != playbackToken)
        co_return;
    if (!buffer) {
        qCWarning(lcVoicePreview, "Failed to load voice sample: %s", qUtf8Printable(failure));
        reportFailure(QStringLiteral("Couldn't load this preview. ") + failure, identifier);
        co_return;
    }
    // Opening the output can fail after a good decode. The failure is caught here so that the
    // loading state ends and the user is told.
    try {
        startPlayback(std::move(buffer->samples), buffer->sampleRate, identifier, playbackToken);
    } catch (const std::exception &error) {
        const QString description = userFacingDescription(error);
        qCWarning(lcVoicePreview, "Failed to play voice sample: %s", qUtf8Printable(description));
        reportFailure(QStringLiteral("Couldn't play this preview. ") + description, identifier);
    }
}

void VoicePreviewService::startPlayback(std::vector<float> samples, int sampleRate,
                                        const QString &identifier, QUuid playbackToken)
{
    releaseEngine();
    // A new engine for every preview, opened in the excerpt's own rate and channel count.
    m_engine = m_engines(std::move(samples), sampleRate);
    // A factory may return null instead of throwing; both end in the handler of loadAndPlay().
    if (!m_engine)
        throw VoicePreviewError(VoicePreviewError::bufferUnavailable);
    // The engine reports the end once the last sample has been played out, not handed over.
    connect(
        m_engine.get(), &PlaybackEngine::finished, this,
        [this, playbackToken](bool) {
            // Queued delivery lets the engine leave its own signal before stop() destroys it. An
            // end that was queued just before a new preview began carries the old token and is
            // ignored.
            if (m_activePlaybackToken == playbackToken)
                stop();
        },
        Qt::QueuedConnection);
    // Connected before it starts, so even a very short sample's end is noticed. If play() throws,
    // isPlaying has not been set yet.
    m_engine->play();
    setCurrentlyPlayingVoiceId(identifier);
    setLoading(false);
    setPlaying(true);
    qCInfo(lcVoicePreview, "Playing voice sample: %s", qUtf8Printable(identifier));
}

void VoicePreviewService::releaseEngine()
{
    if (!m_engine)
        return;
    // Disconnected first, so that a finished signal sent while the engine stops does not come back
    // into this service.
    m_engine->disconnect(this);
    m_engine->stop();
    m_engine.reset();
}

void VoicePreviewService::finishPlayback()
{
    // The flags fall before the id is cleared, so a slot reacting to them can still read which
    // voice has ended.
    setPlaying(false);
    setLoading(false);
    setCurrentlyPlayingVoiceId(std::nullopt);
}

void VoicePreviewService::reportFailure(const QString &message, const QString &identifier)
{
    // stop() leaves the error fields alone, so they are set after it. The id goes first: a slot on
    // errorMessageChanged already finds the matching voice. Repeating the same failure without a
    // new preview in between emits neither signal again but still shows the toast.
    stop();
    setFailedVoiceID(identifier);
    setErrorMessage(message);
    m_toasts.show(Toast(ToastType::error, message, 5.0));
}

void VoicePreviewService::setCurrentlyPlayingVoiceId(std::optional<QString> value)
{
    // All five setters work this way: an equal value is silent, and a new one is stored before the
    // signals, so slots read the new state. The specific signal comes before stateChanged.
    if (m_currentlyPlayingVoiceId == value)
        return;
    m_currentlyPlayingVoiceId = std::move(value);
    emit currentlyPlayingVoiceIdChanged();
    emit stateChanged();
}

void VoicePreviewService::setPlaying(bool value)
{
    if (m_isPlaying == value)
        return;
    m_isPlaying = value;
    emit isPlayingChanged();
    emit stateChanged();
}

void VoicePreviewService::setLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
    emit stateChanged();
}

void VoicePreviewService::setErrorMessage(std::optional<QString> value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = std::move(value);
    emit errorMessageChanged();
    emit stateChanged();
}

void VoicePreviewService::setFailedVoiceID(std::optional<QString> value)
{
    if (m_failedVoiceID == value)
        return;
    m_failedVoiceID = std::move(value);
    emit failedVoiceIDChanged();
    emit stateChanged();
}

} // namespace quenla

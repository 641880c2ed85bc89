/*
 * Holds one playback engine at a time and mirrors its position, duration and state into members
 * whose setters emit a signal on a change. Both ways of opening a track end in configureTrack(),
 * which swaps the engine, keeps what an export will need and fills in the texts and ids. Position
 * flows from the engine through a timer that runs only while a track plays and currentTimeChanged
 * has a listener. An export reads the kept source, either samples or a file path, not the engine.
 * File copies are written under a temporary name first and then renamed over the destination.
 */
#include "audio/AudioPlayerManager.h"

#include "audio/AudioErrors.h"
#include "audio/AudioExportService.h"
#include "audio/ExportSavePanel.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "audio/WAVStreamWriter.h"
#include "domain/AudioExportFormat.h"
#include "foundation/AtomicFile.h"
#include "foundation/AudioFocus.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "reporting/AnalyticsService.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenla {

TrackMetadata trackMetadata(const GenerationRecord &record)
{
    return TrackMetadata{.text = record.text,
                         .voiceName = record.voiceLabel,
                         .modelName = record.modelName,
                         .generationDuration = record.generationTimeSeconds,
                         .suggestedExportFilename = record.audioFilename};
}

namespace {

// The extension comes without its dot, because it is compared with QFileInfo::suffix() as well as
// used to build names. Every format other than m4a gets "wav".
QString extensionOf(AudioExportFormat format)
{
    return format == AudioExportFormat::m4a ? QStringLiteral("m4a") : QStringLiteral("wav");
}

// The in-memory header's sizes are 32-bit: beyond these the WAV could not describe itself.
constexpr uint64_t kMaxInMemorySamples = 1073741805ull;
constexpr int64_t kMaxInMemoryRate = 1073741823;

} // namespace

AudioPlayerManager::AudioPlayerManager(std::shared_ptr<PlaybackEngineFactory> engines,
                                       QObject *parent)
    : QObject(parent)
    , m_engines(engines ? std::move(engines) : std::make_shared<DefaultPlaybackEngineFactory>())
    , m_usageEvents([](const QString &name, const std::map<QString, QString> &parameters) {
        AnalyticsService::track(name, parameters);
    })
{
    // Integer division makes this 33 ms, slightly more than 30 ticks a second.
    m_progressTimer.setInterval(1000 / 30);
    m_progressTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_engine)
            setCurrentTime(m_engine->currentTime());
        // Each tick checks again whether the timer is still wanted, so it stops by itself once
        // playback has ended or the last listener is gone.
        updateProgressTimer();
    });
    // Voice previews post this when they start; the stop runs on the next turn of the loop, as a
    // notification from another thread would.
    connect(
        &AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback, this,
        [this](QObject *) { stop(); }, Qt::QueuedConnection);
}

AudioPlayerManager::~AudioPlayerManager() = default;

QString AudioPlayerManager::subtitleText() const
{
    // A blank voice or model name is left out before joining, so the separator appears only
    // between two real names: a voice "Nova " with an empty model gives just "Nova".
    QStringList parts;
    for (const QString &name : {m_trackVoiceName, m_trackModelName}) {
        const QString trimmed = trimmedWhitespaceAndNewlines(name);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QCoro::Task<void> AudioPlayerManager::play(std::vector<float> samples, int sampleRate,
                                           TrackMetadata metadata, std::optional<QUuid> recordId,
                                           std::optional<QUuid> queueBlockId, bool autoplay)
{
    // The samples move into shared, read-only storage, so that the background conversion and the
    // later export use the same buffer without copying it. The parameters are taken by value
    // because they must outlive the suspension below.
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    QPointer<AudioPlayerManager> self(this);
    // Named before the co_await: GCC 12 destroys a capturing temporary there twice.
    auto build = [shared, sampleRate] { return createWAVData(*shared, sampleRate); };
    const QByteArray wav = co_await runInBackground(std::move(build));
    // The manager may have been destroyed during the conversion; from here on members are touched
    // only if it still exists.
    if (!self)
        co_return;
    // The engine is opened while the arguments are evaluated, so a throw happens before
    // configureTrack() has changed anything.
    configureTrack(m_engines->openData(wav), SampleSource{shared, sampleRate}, metadata, recordId,
                   queueBlockId, autoplay);
}

void AudioPlayerManager::play(const QString &path, const TrackMetadata &metadata,
                              std::optional<QUuid> recordId, std::optional<QUuid> queueBlockId,
                              bool autoplay)
{
    configureTrack(m_engines->openFile(path), path, metadata, recordId, queueBlockId, autoplay);
}

// Makes an opened engine the current track. The order matters: the old engine is silenced first,
// the texts are set before a file name is derived from them, and playback starts last, since
// play() needs both the engine and the ready flag.
void AudioPlayerManager::configureTrack(std::unique_ptr<PlaybackEngine> engine, ExportSource source,
                                        const TrackMetadata &metadata,
                                        std::optional<QUuid> recordId,
                                        std::optional<QUuid> queueBlockId, bool autoplay)
{
    stopProgressTimer();
    if (m_engine) {
        // Disconnected before it is stopped, so that nothing the old engine emits while stopping
        // is taken for news of the new track.
        m_engine->disconnect(this);
        m_engine->stop();
    }
    m_engine = std::move(engine);
    m_exportSource = std::move(source);

    PlaybackEngine *current = m_engine.get();
    // A replaced engine's late end-of-track must not end the new track: the sender is checked.
    connect(
        current, &PlaybackEngine::finished, this,
        [this, current](bool) { onEngineFinished(current); }, Qt::QueuedConnection);
    // Speed and volume belong to the manager and outlast a track, so each new engine is given the
    // current values.
    m_engine->setRate(m_speed);
    m_engine->setVolume(m_volume);

    setDuration(m_engine->duration());
    setCurrentTime(0);
    setIsPlaying(false);
    setIsReady(true);
    setTrackTexts(metadata.text, metadata.voiceName, metadata.modelName);
    setTrackGenerationDuration(metadata.generationDuration);
    // exportFilenameBase() builds the name from m_trackText, so this has to come after
    // setTrackTexts().
    setSuggestedExportFilename(metadata.suggestedExportFilename ? *metadata.suggestedExportFilename
                                                                : exportFilenameBase());
    setIds(recordId, queueBlockId);
    if (autoplay)
        play();
}

void AudioPlayerManager::prepareOutput()
{
    if (m_engines)
        m_engines->prepare();
}

void AudioPlayerManager::play()
{
    if (!m_engine || !m_isReady)
        return;
    AudioFocus::instance().postStopAllAudioPreview(nullptr);
    // A track that has ended stands at its full duration, where onEngineFinished() put it, and so
    // starts over. With a duration of 12.5 and a position of 12.5 it seeks to 0; at 12.4 it
    // continues. A duration of 0 is left alone.
    if (m_duration > 0 && m_currentTime >= m_duration)
        seek(0);
    m_engine->setRate(m_speed);
    m_engine->setVolume(m_volume);
    m_engine->play();
    setIsPlaying(true);
    updateProgressTimer();
}

void AudioPlayerManager::pause()
{
    if (m_engine) {
        // The engine is paused before its position is read, so the value no longer moves. The read
        // is limited to a playing track: after the end of a track the published position is the
        // duration and must stay so for play() to start over.
        m_engine->pause();
        // Exactly where it stopped, whether or not the position was being published.
        if (m_isPlaying)
            setCurrentTime(std::clamp(m_engine->currentTime(), 0.0, std::max(0.0, m_duration)));
    }
    setIsPlaying(false);
    stopProgressTimer();
}

void AudioPlayerManager::togglePlayPause()
{
    if (m_isPlaying)
        pause();
    else
        play();
}

void AudioPlayerManager::stop()
{
    // The engine is kept and only rewound, so the track stays ready and play() starts it from the
    // beginning.
    if (m_engine) {
        m_engine->stop();
        m_engine->setCurrentTime(0);
    }
    setCurrentTime(0);
    setIsPlaying(false);
    stopProgressTimer();
}

void AudioPlayerManager::seek(double seconds)
{
    if (!m_engine)
        return;
    // std::clamp would hand a NaN straight through, so it is turned into 0 first. The inner
    // std::max keeps the upper bound from falling below the lower one, which std::clamp requires.
    // With a duration of 10, a seek to 12 lands on 10 and one to -3 on 0.
    double target = std::isnan(seconds) ? 0.0 : seconds;
    target = std::clamp(target, 0.0, std::max(0.0, m_duration));
    m_engine->setCurrentTime(target);
    setCurrentTime(target);
}

// Returns to the state without a track; speed and volume are kept for the next one.
void AudioPlayerManager::dismiss()
{
    stop();
    stopProgressTimer();
    if (m_engine)
        m_engine->disconnect(this);
    m_engine.reset();
    // With no source, exportCurrentTrack() returns false at once.
    m_exportSource = std::monostate{};
    // Cleared before the texts, so hasTrack() turns false here and emptying the texts does not
    // report it a second time.
    setIsReady(false);
    setDuration(0);
    setTrackTexts({}, {}, {});
    setTrackGenerationDuration(std::nullopt);
    setSuggestedExportFilename(QStringLiteral("quenla_audio.wav"));
    setIds(std::nullopt, std::nullopt);
}

void AudioPlayerManager::setSpeed(float speed)
{
    // NaN becomes normal speed. The comparison uses the clamped value, so asking for 3.0 twice
    // gives 2.0 and emits at most one change.
    const float clamped = std::isnan(speed) ? 1.0f : std::clamp(speed, 0.5f, 2.0f);
    if (clamped != m_speed) {
        m_speed = clamped;
        emit speedChanged(m_speed);
    }
    if (m_engine)
        m_engine->setRate(m_speed);
}

void AudioPlayerManager::setVolume(float volume)
{
    // NaN becomes silence here, not full volume.
    const float clamped = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (clamped != m_volume) {
        m_volume = clamped;
        emit volumeChanged(m_volume);
    }
    if (m_engine)
        m_engine->setVolume(m_volume);
}

void AudioPlayerManager::onEngineFinished(PlaybackEngine *engine)
{
    // The call is queued, so the engine may be gone by now; the pointer is only compared, never
    // dereferenced. After dismiss() the current engine is null and a late signal is dropped too.
    if (engine != m_engine.get())
        return;
    setIsPlaying(false);
    // Publishes the exact duration, since the last tick may have come shortly before the end.
    // play() recognises a finished track by this value.
    setCurrentTime(m_duration > 0 ? m_duration : 0.0);
    stopProgressTimer();
}

double AudioPlayerManager::currentTime() const
{
    // Unpublished while nothing follows it: read from the track, so that it is never stale.
    if (m_isPlaying && m_engine && !m_progressTimer.isActive())
        return std::clamp(m_engine->currentTime(), 0.0, std::max(0.0, m_duration));
    return m_currentTime;
}

void AudioPlayerManager::updateProgressTimer()
{
    static const QMetaMethod published =
        QMetaMethod::fromSignal(&AudioPlayerManager::currentTimeChanged);
    // The one place that decides whether the timer runs. play(), each tick and a change of
    // listeners all lead here, so a new condition belongs here and not with the callers.
    if (!m_isPlaying || !m_engine || !isSignalConnected(published)) {
        m_progressTimer.stop();
        return;
    }
    if (!m_progressTimer.isActive()) {
        // While nobody was listening the stored position stood still, so it is refreshed at once
        // and a new listener need not wait for the first tick.
        setCurrentTime(m_engine->currentTime());
        m_progressTimer.start();
    }
}

void AudioPlayerManager::connectNotify(const QMetaMethod &signal)
{
    // Queued, because Qt may call this from whichever thread makes the connection, while the timer
    // must be handled on the manager's own thread.
    if (signal == QMetaMethod::fromSignal(&AudioPlayerManager::currentTimeChanged))
        QMetaObject::invokeMethod(this, &AudioPlayerManager::updateProgressTimer,
                                  Qt::QueuedConnection);
}

void AudioPlayerManager::disconnectNotify(const QMetaMethod &signal)
{
    // Queued for another reason as well: Qt may hold an internal lock during this call, so
    // isSignalConnected(), which updateProgressTimer() uses, must not be called from here
    // directly.
    if (signal == QMetaMethod::fromSignal(&AudioPlayerManager::currentTimeChanged))
        QMetaObject::invokeMethod(this, &AudioPlayerManager::updateProgressTimer,
                                  Qt::QueuedConnection);
}

void AudioPlayerManager::stopProgressTimer()
{
    m_progressTimer.stop();
}

QCoro::Task<bool> AudioPlayerManager::exportCurrentTrack(
    AudioExportFormat format, std::optional<QString> defaultDirectory, WorkProgress progress,
    std::function<void(const QString &destination)> started)
{
    if (std::holds_alternative<std::monostate>(m_exportSource))
        co_return false;
    if (!m_savePanel) {
        qCWarning(lcAudio) << "export asked for without a save panel";
        co_return false;
    }
    // The source, sink and panel are copied before the first suspension. The user may change or
    // dismiss the track while the panel is open, and the export still writes the track it was
    // asked for. After the panel returns, only locals and parameters are used; keep it so, since
    // the manager may be gone.
    const ExportSource source = m_exportSource;
    const UsageEventSink usageEvents = m_usageEvents;
    const std::shared_ptr<ExportSavePanel> panel = m_savePanel;
    const std::optional<QString> chosen =
        co_await panel->chooseDestination(format, defaultDirectory, exportFilename(format));
    if (!chosen || chosen->isEmpty())
        co_return false;
    const QString destination = *chosen;
    // The name the user typed wins over the format the panel offered.
    const AudioExportFormat written = exportFormatForDestination(destination, format);
    if (started)
        started(destination);

    // The pointer refers to the local `source`, which lives in the coroutine frame until the
    // export is done.
    if (const auto *samples = std::get_if<SampleSource>(&source)) {
        co_await AudioExportService(samples->sampleRate)
            .exportAudio(*samples->samples, written, destination, &progress);
    } else {
        auto exporting = exportAudioFile(std::get<QString>(source), written, destination, progress);
        co_await std::move(exporting);
    }
    // Reached only after a finished write, because failures and cancellation throw. The format
    // reported is the one written, not the one first offered.
    if (usageEvents)
        usageEvents(QStringLiteral("Audio.exported"),
                    {{QStringLiteral("format"), rawValue(written)}});
    co_return true;
}

QCoro::Task<> AudioPlayerManager::exportAudioFile(QString file, AudioExportFormat format,
                                                  QString destination,
                                                  std::optional<WorkProgress> progress)
{
    // The choice rests on the suffix, ignoring case: "take.WAV" asked for as wav is copied byte
    // for byte, and asked for as m4a it is decoded and encoded.
    if (QFileInfo(file).suffix().toLower() == extensionOf(format)) {
        // Captures by value, so the progress pointer refers to the lambda's own copy and stays
        // valid on the background thread.
        auto copy = [file, destination, progress] {
            copyAudioFile(file, destination, progress ? &*progress : nullptr);
        };
        co_await runInBackground(std::move(copy));
        co_return;
    }
    auto decode = [file] { return decodeAudioSamples(file); };
    DecodedAudio decoded = co_await runInBackground(std::move(decode));
    // Decoding is not given the progress object, so a cancellation made meanwhile takes effect
    // here, before any encoding starts.
    if (progress)
        progress->throwIfCancelled();
    const AudioExportService service(decoded.sampleRate);
    auto writing = service.exportAudio(std::move(decoded.samples), format, destination,
                                       progress ? &*progress : nullptr);
    co_await std::move(writing);
}

DecodedAudio AudioPlayerManager::decodeAudioSamples(const QString &path)
{
    DecodedAudio audio = decodeAudioFile(path);
    if (audio.sampleRate < 1)
        throw AudioDecodeError(QStringLiteral("no sample rate"));
    return audio;
}

// Tags go before white space is folded, so the blanks on both sides of a tag merge: "Well [sigh]
// yes" becomes "Well  yes" and then "Well yes". An empty "[]" stays, as the pattern needs at least
// one character inside.
QString AudioPlayerManager::sanitizedPreview(const QString &text)
{
    static const QRegularExpression tags(QStringLiteral("\\[[^\\]]+\\]"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    cleaned.remove(tags);
    cleaned.replace(spaces, QStringLiteral(" "));
    return trimmedWhitespaceAndNewlines(cleaned);
}

QByteArray AudioPlayerManager::createWAVData(const std::vector<float> &samples, int sampleRate)
{
    // Checked before the casts below, which would otherwise cut off large values silently. The
    // largest accepted count, 1073741805 samples, makes 2147483610 bytes of data and fits in 32
    // bits.
    if (samples.size() > kMaxInMemorySamples || sampleRate < 1 || sampleRate > kMaxInMemoryRate)
        throw AudioExportService::ExportError::saveFailed(
            QStringLiteral("The exported audio is too large for WAV."));
    const auto dataSize = uint32_t(samples.size() * 2);
    QByteArray data = makeWAVHeader(dataSize, uint32_t(sampleRate));
    // The header takes the first 44 bytes and each sample two more: 24000 samples give 48000 bytes
    // of data and an array of 48044. No samples leave the header alone.
    data.resize(44 + qsizetype(dataSize));
    convertToPCM16(samples, reinterpret_cast<int16_t *>(data.data() + 44));
    return data;
}

namespace {

// Copies the bytes of `from` into the new file `staging`, which gets the mode the umask gives
// rather than the source's: a copy of a private recording that the user exports is an ordinary
// file. Errors name `destination`; what was written is removed.
void copyContents(const QString &from, const QString &staging, const QString &destination,
                  const WorkProgress *progress)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw AudioFileError(destination, source.errorString());
    QFile target(staging);
    // NewOnly refuses a name that already exists. Nothing is removed on this failure, because the
    // file found there was not made by this copy.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw AudioFileError(destination, target.errorString());
    // Callers pass the error text as a finished string, so closing the file cannot change the
    // reason. The file is closed before removal, since some systems refuse to delete an open one.
    auto fail = [&](const QString &reason) {
        target.close();
        QFile::remove(staging);
        throw AudioFileError(destination, reason);
    };
    // Cancellation and progress are handled once per block of 1 MiB. A file of 2.5 MiB takes three
    // rounds, reporting 0, 1 and 2 MiB before the final 1.0.
    constexpr qint64 kBlock = 1 << 20;
    const qint64 size = source.size();
    while (!source.atEnd()) {
        if (progress) {
            if (progress->isCancelled()) {
                // The partial file has to go first, because throwIfCancelled() leaves the
                // function.
                target.close();
                QFile::remove(staging);
                progress->throwIfCancelled();
            }
            progress->report(source.pos(), size);
        }
        const QByteArray block = source.read(kBlock);
        if (block.isEmpty() && source.error() != QFileDevice::NoError)
            fail(source.errorString());
        // A short write counts as a failure, so a truncated copy is never passed on for renaming.
        if (target.write(block) != block.size())
            fail(target.errorString());
    }
    // QFile buffers its writes, so a full disk may show only now. close() returns no result, which
    // is why the flush is checked before it.
    if (!target.flush())
        fail(target.errorString());
    target.close();
    if (progress)
        progress->report(1.0);
}

} // namespace

void AudioPlayerManager::copyAudioFile(const QString &from, const QString &to,
                                       const WorkProgress *progress)
{
    const QString destination = QFileInfo(to).absoluteFilePath();
    rememberExportFolder(QFileInfo(destination).absolutePath());
    // A sibling is in the destination's own folder, so the final rename does not have to cross
    // file systems.
    const QString temporary = hiddenTemporarySibling(destination);
    // Runs before the scope guard exists, since copyContents() removes its own partial file. It
    // gets `to` so that errors name the path as the caller wrote it.
    copyContents(from, temporary, to, progress);
    // Done on the temporary file, so the destination name never shows a copy that is yet to be
    // adjusted.
    matchFolderPrivacy(temporary);
    // Removes the copy if the replacement throws; after a successful one the guard is dismissed,
    // as the temporary name is no longer in use.
    auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
    replaceFileAtomically(temporary, destination);
    removeTemporary.dismiss();
}

// Turns the track's text into a file name, extension included: "[happy] Hello, World!" is stripped
// to "Hello, World!", lowered, folded to "hello_world_", trimmed and returned as
// "hello_world.wav".
QString AudioPlayerManager::exportFilenameBase() const
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    QString base = sanitizedPreview(m_trackText);
    if (base.isEmpty())
        base = QStringLiteral("quenla_audio");
    // Lowered before the replacement, because the pattern keeps only a-z and 0-9 and would turn
    // capitals into underscores.
    base = base.toLower();
    base.replace(outside, QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('_')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('_')))
        base.chop(1);
    // A second fallback for text without a single letter a-z or digit, such as one written wholly
    // in Chinese: it shrinks to one underscore, which the trimming removes.
    if (base.isEmpty())
        base = QStringLiteral("quenla_audio");
    return base + QStringLiteral(".wav");
}

QString AudioPlayerManager::exportFilename(AudioExportFormat format) const
{
    static const QRegularExpression lastExtension(QStringLiteral("\\.[^.]+$"));
    const QString extension = extensionOf(format);
    QString name = m_suggestedExportFilename;
    // The wanted extension is removed by exact case, then whatever last extension remains.
    // "take.wav" becomes "take.m4a" for m4a, and "take.WAV" becomes "take.wav" for wav. A name
    // without a dot just gains the extension.
    name.replace(QLatin1Char('.') + extension, QString(), Qt::CaseSensitive);
    name.remove(lastExtension);
    return name + QLatin1Char('.') + extension;
}

void AudioPlayerManager::setIsPlaying(bool value)
{
    if (value != m_isPlaying) {
        // Stored before the signal, as in the setters below, so a slot that asks the manager sees
        // the new value. Unchanged values emit nothing.
        m_isPlaying = value;
        emit isPlayingChanged(value);
    }
}

void AudioPlayerManager::setCurrentTime(double value)
{
    if (value != m_currentTime) {
        m_currentTime = value;
        emit currentTimeChanged(value);
    }
}

void AudioPlayerManager::setDuration(double value)
{
    if (value != m_duration) {
        m_duration = value;
        emit durationChanged(value);
    }
}

void AudioPlayerManager::setIsReady(bool value)
{
    // hasTrack() depends on both the ready flag and the text, so the two setters that can change
    // it compare it before and after, and report only a real change.
    const bool hadTrack = hasTrack();
    if (value != m_isReady) {
        m_isReady = value;
        emit isReadyChanged(value);
    }
    if (hadTrack != hasTrack())
        emit hasTrackChanged(hasTrack());
}

void AudioPlayerManager::setTrackTexts(const QString &text, const QString &voice,
                                       const QString &model)
{
    const bool hadTrack = hasTrack();
    // The texts are stored and announced one by one: a slot on trackTextChanged still reads the
    // previous voice and model names.
    if (text != m_trackText) {
        m_trackText = text;
        emit trackTextChanged(text);
    }
    if (voice != m_trackVoiceName) {
        m_trackVoiceName = voice;
        emit trackVoiceNameChanged(voice);
    }
    if (model != m_trackModelName) {
        m_trackModelName = model;
        emit trackModelNameChanged(model);
    }
    if (hadTrack != hasTrack())
        emit hasTrackChanged(hasTrack());
}

void AudioPlayerManager::setTrackGenerationDuration(std::optional<double> value)
{
    if (value != m_trackGenerationDuration) {
        m_trackGenerationDuration = value;
        emit trackGenerationDurationChanged();
    }
}

void AudioPlayerManager::setSuggestedExportFilename(const QString &value)
{
    if (value != m_suggestedExportFilename) {
        m_suggestedExportFilename = value;
        emit suggestedExportFilenameChanged(value);
    }
}

void AudioPlayerManager::setIds(std::optional<QUuid> recordId, std::optional<QUuid> queueBlockId)
{
    // The record id is announced before the queue block id is stored, so a slot that needs both
    // should listen to both signals.
    if (recordId != m_playingRecordId) {
        m_playingRecordId = recordId;
        emit playingRecordIdChanged();
    }
    if (queueBlockId != m_playingQueueBlockId) {
        m_playingQueueBlockId = queueBlockId;
        emit playingQueueBlockIdChanged();
    }
}

} // namespace quenla

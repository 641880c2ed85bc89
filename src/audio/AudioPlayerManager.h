#pragma once

#include "audio/AudioDecoder.h"
#include "audio/PlaybackEngine.h"
#include "domain/GenerationRecord.h"
#include "foundation/WorkProgress.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quenla {

enum class AudioExportFormat;
class ExportSavePanel;

// What a caller says about a new track. Every field has a default, so that a designated
// initializer names only what it sets: TrackMetadata{.text = ..., .voiceName = ...}.
struct TrackMetadata {
    QString text{};
    QString voiceName{};
    QString modelName{};
    std::optional<double> generationDuration{};
    std::optional<QString> suggestedExportFilename{};
};

// A history recording as the current track: its text, voice, model, generation time, and its own
// file name as the export suggestion.
TrackMetadata trackMetadata(const GenerationRecord &record);

// The one application-wide player of the current track: the last generation, a history
// recording, a queue block or the queue's mix. Publishes its state for the player bar, the
// sidebar, the menus and the workspaces; copies the position 30 times a second while playing;
// exports the current track through a save panel. Lives on the GUI thread.
class AudioPlayerManager : public QObject {
    Q_OBJECT

public:
    // Usage events after an export ("Audio.exported", {"format": ...}); AnalyticsService unless
    // replaced.
    using UsageEventSink = std::function<void(const QString &, const std::map<QString, QString> &)>;

    explicit AudioPlayerManager(std::shared_ptr<PlaybackEngineFactory> engines = {},
                                QObject *parent = nullptr);
    ~AudioPlayerManager() override;

    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const;
    double duration() const { return m_duration; }
    bool isReady() const { return m_isReady; }
    const QString &trackText() const { return m_trackText; }
    const QString &trackVoiceName() const { return m_trackVoiceName; }
    const QString &trackModelName() const { return m_trackModelName; }
    std::optional<double> trackGenerationDuration() const { return m_trackGenerationDuration; }
    const QString &suggestedExportFilename() const { return m_suggestedExportFilename; }
    std::optional<QUuid> playingRecordId() const { return m_playingRecordId; }
    std::optional<QUuid> playingQueueBlockId() const { return m_playingQueueBlockId; }
    float speed() const { return m_speed; }
    float volume() const { return m_volume; }

    double progress() const { return m_duration > 0 ? m_currentTime / m_duration : 0.0; }
    bool hasTrack() const { return m_isReady && !m_trackText.isEmpty(); }
    QString subtitleText() const;

    // A result held only in memory. Builds a 16-bit WAV of it off the GUI thread and opens it; an
    // open that fails throws and leaves the current track as it was.
    QCoro::Task<void> play(std::vector<float> samples, int sampleRate, TrackMetadata metadata,
                           std::optional<QUuid> recordId, std::optional<QUuid> queueBlockId,
                           bool autoplay);
    // A track that is a file. Throws when the file cannot be opened; the current track stays.
    void play(const QString &path, const TrackMetadata &metadata, std::optional<QUuid> recordId,
              std::optional<QUuid> queueBlockId, bool autoplay);

    // Readies the audio output for the first track; the program calls it once its window is up.
    void prepareOutput();

    void play();
    void pause();
    // Pauses while playing, otherwise plays.
    void togglePlayPause();
    void stop();
    void seek(double seconds);
    void dismiss();
    void setSpeed(float speed);
    void setVolume(float volume);

    // True when a file was written, false without a track or when the panel was cancelled.
    // Errors of the copy, decode or export are thrown. Once a destination is chosen, `started`
    // hears it, and the writing reports to `progress`; cancelling `progress` ends the export
    // with CancellationError and leaves no file of it behind.
    QCoro::Task<bool>
    exportCurrentTrack(AudioExportFormat format, std::optional<QString> defaultDirectory,
                       WorkProgress progress = {},
                       std::function<void(const QString &destination)> started = {});
    void setSavePanel(std::shared_ptr<ExportSavePanel> panel) { m_savePanel = std::move(panel); }
    // The window's save panel, for the other exports it offers.
    const std::shared_ptr<ExportSavePanel> &savePanel() const { return m_savePanel; }
    void setUsageEventSink(UsageEventSink sink) { m_usageEvents = std::move(sink); }

    static DecodedAudio decodeAudioSamples(const QString &path);
    // Expression tags removed, white space runs folded to one blank, trimmed.
    static QString sanitizedPreview(const QString &text);
    // The in-memory WAV of the samples, in the layout of every WAV file of the system.
    static QByteArray createWAVData(const std::vector<float> &samples, int sampleRate);
    // Copies through a hidden sibling and one rename, so that the destination is never
    // half-written.
    static void copyAudioFile(const QString &from, const QString &to,
                              const WorkProgress *progress = nullptr);
    // The audio file as `format` at `destination`: a copy when it already is that format,
    // decoded and encoded again otherwise. Runs off the calling thread.
    static QCoro::Task<> exportAudioFile(QString file, AudioExportFormat format,
                                         QString destination,
                                         std::optional<WorkProgress> progress = std::nullopt);

    QString exportFilenameBase() const;
    QString exportFilename(AudioExportFormat format) const;

signals:
    void isPlayingChanged(bool isPlaying);
    void currentTimeChanged(double currentTime);
    void durationChanged(double duration);
    void isReadyChanged(bool isReady);
    void trackTextChanged(const QString &text);
    void trackVoiceNameChanged(const QString &name);
    void trackModelNameChanged(const QString &name);
    void trackGenerationDurationChanged();
    void suggestedExportFilenameChanged(const QString &name);
    void playingRecordIdChanged();
    void playingQueueBlockIdChanged();
    void speedChanged(float speed);
    void volumeChanged(float volume);
    void hasTrackChanged(bool hasTrack);

private:
    struct SampleSource {
        std::shared_ptr<const std::vector<float>> samples;
        int sampleRate = 0;
    };
    using ExportSource = std::variant<std::monostate, QString, SampleSource>;

    void configureTrack(std::unique_ptr<PlaybackEngine> engine, ExportSource source,
                        const TrackMetadata &metadata, std::optional<QUuid> recordId,
                        std::optional<QUuid> queueBlockId, bool autoplay);
    void onEngineFinished(PlaybackEngine *engine);
    // The position is published thirty times a second while playing and something follows it
    // (the player bar, while it is shown); otherwise it is read from the track when asked.
    void updateProgressTimer();
    void stopProgressTimer();
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

    void setIsPlaying(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void setIsReady(bool value);
    void setTrackTexts(const QString &text, const QString &voice, const QString &model);
    void setTrackGenerationDuration(std::optional<double> value);
    void setSuggestedExportFilename(const QString &value);
    void setIds(std::optional<QUuid> recordId, std::optional<QUuid> queueBlockId);

    std::shared_ptr<PlaybackEngineFactory> m_engines;
    std::unique_ptr<PlaybackEngine> m_engine;
    ExportSource m_exportSource;
    std::shared_ptr<ExportSavePanel> m_savePanel;
    UsageEventSink m_usageEvents;
    QTimer m_progressTimer;

    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_isReady = false;
    QString m_trackText;
    QString m_trackVoiceName;
    QString m_trackModelName;
    std::optional<double> m_trackGenerationDuration;
    QString m_suggestedExportFilename = QStringLiteral("quenla_audio.wav");
    std::optional<QUuid> m_playingRecordId;
    std::optional<QUuid> m_playingQueueBlockId;
    float m_speed = 1.0f;
    float m_volume = 1.0f;
};

} // namespace quenla

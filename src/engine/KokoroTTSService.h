#pragma once

#include "domain/KokoroVoice.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechLanguage.h"
#include "domain/Voice.h"
#include "domain/VoiceSettings.h"
#include "engine/kokoro/AsyncSemaphore.h"
#include "engine/kokoro/KokoroBackend.h"
#include "engine/kokoro/KokoroTTSError.h"
#include "foundation/CancellationToken.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// The text of one Kokoro voice in the voice table.
struct KokoroVoiceDefinition {
    QString id;
    QString name;
    QString gender;
    QString accent;
    QString description;
};

// One generation's audio and the sentences it left out, in text order.
struct KokoroSpeech {
    std::vector<float> samples;
    std::vector<OmittedSentence> omittedSentences;
};

// The in-process speech service of the shipped Kokoro model. Loads the model through its
// backend, speaks whole texts sentence by sentence (one generation at a time) and lists of chunks
// with pauses, drops the engine's error tone and fades out the end. Lives on the main thread.
class KokoroTTSService : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds semaphoreTimeout{120000};
        std::chrono::milliseconds loadSettlePause{200};
    };

    explicit KokoroTTSService(std::shared_ptr<KokoroBackend> backend, QObject *parent = nullptr);
    KokoroTTSService(std::shared_ptr<KokoroBackend> backend, Options options,
                     QObject *parent = nullptr);

    bool isModelLoaded() const { return m_isModelLoaded; }
    bool isLoading() const { return m_isLoading; }
    double loadingProgress() const { return m_loadingProgress; }
    QString loadingMessage() const { return m_loadingMessage; }
    bool isGenerating() const { return m_isGenerating; }
    std::optional<KokoroTTSError> lastError() const { return m_lastError; }
    QString serverDevice() const { return m_serverDevice; }
    QString selectedVoiceId() const { return m_selectedVoiceId; }
    void setSelectedVoiceId(const QString &id);
    const std::vector<KokoroVoice> &kokoroVoices() const { return m_kokoroVoices; }

    // Loads the shipped model. A call while a load runs waits for that load and shares its
    // outcome, so a generation started during loading does not fail.
    QCoro::Task<void> loadModel();

    // One text, cut into sentences; mono samples at 24,000 Hz. `speed` is not used: the pace is
    // the settings' `pacing`. Cancelled through cancelGeneration() or `cancellation`, checked
    // before each sentence. A sentence that fails or carries the error tone is left out and
    // named in the result; the others go on.
    QCoro::Task<KokoroSpeech> generate(QString text, std::optional<Voice> voice, float speed,
                                       VoiceSettings voiceSettings,
                                       CancellationToken cancellation = {});
    // Caller-made chunks joined with `interChunkPause` seconds of silence; `onProgress` gets
    // (chunk index, chunk count) before each chunk and (count, count) at the end.
    QCoro::Task<KokoroSpeech>
    generateChunked(std::vector<QString> chunks, std::optional<Voice> voice, float speed,
                    VoiceSettings voiceSettings, std::function<void(int, int)> onProgress,
                    double interChunkPause, CancellationToken cancellation = {});
    // Cancels every generation running or waiting now; a running sentence finishes first.
    void cancelGeneration();

    std::vector<KokoroVoice> nativeVoices(SpeechLanguage language) const;
    std::optional<KokoroVoice> defaultNativeVoice(SpeechLanguage language) const;
    void populateVoiceList();

    static const std::vector<KokoroVoiceDefinition> &voiceDefinitions();
    static QString preprocessTextForTTS(const QString &text);
    static QStringList splitIntoSentences(const QString &text);
    static QStringList splitLongSentence(const QString &sentence, int maxLength);
    static bool containsErrorTone(const std::vector<float> &samples, qsizetype originalTextLength);
    static std::vector<float> applyFadeOut(std::vector<float> samples, float fadeLength,
                                           int sampleRate);

signals:
    void isModelLoadedChanged(bool loaded);
    void isLoadingChanged(bool loading);
    void loadingProgressChanged(double progress);
    void loadingMessageChanged(const QString &message);
    void isGeneratingChanged(bool generating);
    void selectedVoiceIdChanged(const QString &id);
    void kokoroVoicesChanged(const std::vector<KokoroVoice> &voices);
    // The end of one load attempt, for callers that joined it.
    void loadAttemptFinished();

private:
    void setModelLoaded(bool value);
    void setLoading(bool value);
    void setLoadingProgress(double value);
    void setLoadingMessage(const QString &value);
    void setGenerating(bool value);
    void scheduleGeneratingReset();
    QCoro::Task<void> runLoad();

    std::shared_ptr<KokoroBackend> m_backend;
    Options m_options;
    AsyncSemaphore m_semaphore{1};
    std::vector<CancellationToken> m_activeGenerations;

    bool m_isModelLoaded = false;
    bool m_isLoading = false;
    double m_loadingProgress = 0;
    QString m_loadingMessage;
    bool m_isGenerating = false;
    std::optional<KokoroTTSError> m_lastError;
    QString m_serverDevice;
    QString m_selectedVoiceId = QStringLiteral("af_bella");
    std::vector<KokoroVoice> m_kokoroVoices;
};

} // namespace quenla

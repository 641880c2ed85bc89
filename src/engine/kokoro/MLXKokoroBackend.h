#pragma once

#include "engine/kokoro/KokoroBackend.h"
#include "engine/kokoro/KokoroInferenceEngine.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace quenla {

struct KokoroBackendTimings {
    // For engines without an end signal: how long after the latest chunk a call counts as done.
    std::chrono::milliseconds quietPeriod{1500};
    // After the engine call returned, how long to wait for a first chunk.
    std::chrono::milliseconds noCallbackTimeout{30000};
    // From the start of the call, how long it may run at all.
    std::chrono::milliseconds safetyTimeout{90000};
};

// The Kokoro backend on the in-process engine. Every engine call runs on one serial queue shared
// by all backends; the engine's chunks are gathered per call and the caller resumes on the main
// thread once the engine signals its end (or, for an engine that cannot, after a quiet period).
class MLXKokoroBackend : public KokoroBackend {
public:
    // Without a provider the backend runs on the espeak-ng engine layer.
    explicit MLXKokoroBackend(std::shared_ptr<const KokoroEngineProvider> provider = nullptr,
                              KokoroBackendTimings timings = {});
    ~MLXKokoroBackend() override;

    QString deviceName() const override { return m_deviceName; }
    bool isModelAvailable() const override;
    void load() override;
    QCoro::Task<std::vector<float>> generate(QString text, QString voiceID, float speed) override;
    void stopSentencesInFlight() override;
    bool canEmitErrorTone() const override { return m_provider->emitsErrorTone(); }

    // The engine voice a Kokoro voice id selects: the voice of the same name, or "af_bella".
    QString engineVoice(const QString &voiceID) const;
    bool hasLoadedEngine() const { return m_kokoroEngine != nullptr; }

private:
    QCoro::Task<std::vector<float>>
    generateWithEngine(std::shared_ptr<KokoroInferenceEngine> engine, QString ttsVoice,
                       QString text, float speed);

    QString m_deviceName;
    std::shared_ptr<const KokoroEngineProvider> m_provider;
    KokoroBackendTimings m_timings;
    std::shared_ptr<KokoroInferenceEngine> m_kokoroEngine;
    // Counts the stops; a call started before the latest one is asked to end. Shared with the
    // calls, which the engine's thread may still run after the backend has gone.
    std::shared_ptr<std::atomic<quint64>> m_stops = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace quenla

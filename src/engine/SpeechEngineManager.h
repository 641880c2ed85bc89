#pragma once

#include "bridges/SpeechServerEngine.h"
#include "domain/BridgeInstallProgress.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"
#include "engine/InstallAvailability.h"
#include "engine/SpeechEngineDependencies.h"
#include "engine/SpeechEngineRoutes.h"
#include "engine/SpeechGenerationRun.h"
#include "engine/SpeechModelInstalls.h"
#include "foundation/CancellationToken.h"
#include "voices/ReferenceAudioValidator.h"
#include "voices/ReferenceVoiceProfileStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;
class ManagedPythonRuntime;

class KokoroBackend;
class KokoroTTSService;
class NativeKokoroEngine;

// The one object through which the application turns text into speech, installs and removes
// models and learns which models are ready. Owns every engine: the in-process Kokoro engine, the
// MLX-audio, MLX-speech and OmniVoice bridges, one Torch bridge per Torch profile and the Fish
// Audio S2 Pro service (the last two made on first use), and the reference-voice store. Lives on
// the GUI thread; every published value has its own change signal. The engines and which one
// serves a model are its SpeechEngineRoutes, the installs and install states its
// SpeechModelInstalls, and the steps of one generation its SpeechGenerationRun.
//
// Errors raised here are QuenlaError with the domain "SpeechEngineManager": 1 and 3 "Unknown
// speech model.", 2 a model not installed or without a Torch runtime, 4 a voice sample refused by
// the model's policy, 5 the memory refusal, 6 a voice profile that no longer exists, 7 a missing
// voice sample, 8 an install or removal asked for while the other one runs.
class SpeechEngineManager : public QObject {
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(int done, int count)>;

    // Everything the manager makes at set-up: see SpeechEngineDependencies.
    using Dependencies = SpeechEngineDependencies;

    // `settings` are the user's defaults, which the manager and every engine it makes read.
    explicit SpeechEngineManager(const DefaultsStore &settings, QObject *parent = nullptr);
    SpeechEngineManager(const DefaultsStore &settings, Dependencies dependencies,
                        QObject *parent = nullptr);
    ~SpeechEngineManager() override;

    // Published state.
    const std::vector<SpeechModelDescriptor> &catalog() const { return m_catalog; }
    const std::vector<SpeechVoiceOption> &kokoroVoices() const { return m_kokoroVoices; }
    void setKokoroVoices(std::vector<SpeechVoiceOption> voices);
    const std::vector<ReferenceVoiceProfile> &referenceProfiles() const
    {
        return m_referenceProfiles;
    }
    // Import and edit paths assign the store's list right after changing it.
    void setReferenceProfiles(std::vector<ReferenceVoiceProfile> profiles);
    const QHash<QString, SpeechModelInstallState> &installStates() const { return m_installStates; }
    const QHash<QString, BridgeInstallProgress> &installProgressByModelID() const
    {
        return m_installProgressByModelID;
    }
    bool bundledModelLoaded() const { return m_bundledModelLoaded; }
    bool bundledModelLoading() const { return m_bundledModelLoading; }
    double bundledModelLoadingProgress() const { return m_bundledModelLoadingProgress; }
    QString bundledModelLoadingMessage() const { return m_bundledModelLoadingMessage; }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    // The model the last failure was about (an install, a removal or a generation); none when it
    // was about no one model.
    std::optional<QString> lastErrorModelID() const { return m_lastErrorModelID; }
    bool isBridgeRunning() const { return m_isBridgeRunning; }
    // One line naming running work ("Generating with Kokoro…"); empty when idle.
    QString statusMessage() const { return m_statusMessage; }

    NativeKokoroEngine &nativeKokoro() const { return *m_nativeKokoro; }
    KokoroTTSService &kokoroService() const { return *m_kokoroService; }
    ReferenceVoiceProfileStore &profileStore() const { return *m_profileStore; }

    // Lookups.
    std::optional<SpeechModelDescriptor> descriptor(const QString &modelID) const;
    std::optional<ReferenceVoiceProfile> profile(const QUuid &id) const;
    SpeechModelInstallState installState(const QString &modelID) const;
    std::optional<BridgeInstallProgress> installProgress(const QString &modelID) const;
    // Why a model that is not installed cannot be installed on this installation ("This build
    // does not include …"); nothing for a model that can be, or that is installed already.
    // Changes come with installStatesChanged.
    std::optional<QString> unavailableReason(const QString &modelID) const;
    const InstallRoads &installRoads() const { return m_installRoads; }
    SpeechModelPreferences defaultPreferences(const QString &modelID) const;
    // The download a model uses on this machine: its low-memory variant where the model's rule
    // picks that one, with the repository it comes from (none for a model that downloads
    // nothing) and its estimated size in bytes (none when unknown).
    struct ModelVariant {
        bool lowMemory = false;
        std::optional<QString> repository;
        std::optional<qint64> estimatedDownloadBytes;
    };
    ModelVariant variantInUse(const SpeechModelDescriptor &descriptor) const;
    // The model's reference-sample rules under the manager's settings and memory.
    std::optional<ReferenceSamplePolicy>
    referenceSamplePolicy(const SpeechModelDescriptor &descriptor) const;

    // Who is told of a failed generation (see GenerationFailureNotice).
    using FailureNotice = GenerationFailureNotice;

    // Generation. Arguments are taken by value: the tasks start at once and outlive the call.
    QCoro::Task<SpeechGenerationResult>
    performGenerate(SpeechGenerationRequest request, FailureNotice notice = FailureNotice::shared);
    QCoro::Task<SpeechGenerationResult>
    performGenerateChunked(std::vector<QString> chunks, SpeechGenerationRequest request,
                           ProgressCallback onProgress, double interChunkPause,
                           FailureNotice notice = FailureNotice::shared);
    // Stops whatever generation runs on any engine; the interrupted generation then fails.
    void cancelGeneration();
    static SpeechGenerationResult applyFadeOutIfNeeded(SpeechGenerationResult result,
                                                       const SpeechGenerationRequest &request)
    {
        return SpeechGenerationRun::applyFadeOutIfNeeded(std::move(result), request);
    }

    // Models.
    QCoro::Task<void> install(QString modelID, BridgeInstallProgressHandler progress = {});
    QCoro::Task<void> remove(QString modelID);
    void refreshInstallStates();
    QCoro::Task<void> prepareBundledModel();

signals:
    void kokoroVoicesChanged();
    void referenceProfilesChanged();
    void installStatesChanged();
    void installProgressByModelIDChanged();
    void bundledModelLoadedChanged();
    void bundledModelLoadingChanged();
    void bundledModelLoadingProgressChanged();
    void bundledModelLoadingMessageChanged();
    void lastErrorMessageChanged();
    void isBridgeRunningChanged();
    void statusMessageChanged();

private:
    // The parts publish through the manager and read its lookups.
    friend class SpeechGenerationRun;
    friend class SpeechModelInstalls;

    void bindNativeKokoro();
    void bindProfiles();
    void setInstallState(const QString &modelID, SpeechModelInstallState state);
    void setInstallProgress(const QString &modelID, std::optional<BridgeInstallProgress> progress);
    void setLastErrorMessage(std::optional<QString> message,
                             std::optional<QString> modelID = std::nullopt);
    void setStatusMessage(const QString &message);
    void setBridgeRunning(bool running);
    void setBundledModelLoaded(bool loaded);

    // Physical memory in whole GiB, as the dependencies report it.
    int systemMemoryGB() const;
    bool prefersLowMemoryVariant(const SpeechModelDescriptor &descriptor) const;
    std::optional<QString> effectiveRepository(const SpeechModelDescriptor &descriptor) const;
    CancellationToken beginGeneration();
    void endGeneration(const CancellationToken &token);

    const DefaultsStore &m_settings;
    Dependencies m_dependencies;
    // The interpreter installer every bridge of the manager shares, so that concurrent installs
    // share one download (the Torch bridges' conda one is their routes').
    std::unique_ptr<ManagedPythonRuntime> m_managedPython;
    std::vector<SpeechModelDescriptor> m_catalog;
    std::vector<SpeechVoiceOption> m_kokoroVoices;
    std::vector<ReferenceVoiceProfile> m_referenceProfiles;
    QHash<QString, SpeechModelInstallState> m_installStates;
    QHash<QString, BridgeInstallProgress> m_installProgressByModelID;
    bool m_bundledModelLoaded = false;
    bool m_bundledModelLoading = false;
    double m_bundledModelLoadingProgress = 0;
    QString m_bundledModelLoadingMessage;
    std::optional<QString> m_lastErrorMessage;
    std::optional<QString> m_lastErrorModelID;
    InstallRoads m_installRoads;
    bool m_isBridgeRunning = false;
    QString m_statusMessage;

    std::shared_ptr<KokoroBackend> m_kokoroBackend;
    std::unique_ptr<KokoroTTSService> m_kokoroService;
    std::unique_ptr<NativeKokoroEngine> m_nativeKokoro;
    std::unique_ptr<SpeechEngineRoutes> m_routes;
    std::unique_ptr<ReferenceVoiceProfileStore> m_profileStore;
    std::vector<CancellationToken> m_activeGenerations;
    std::unique_ptr<SpeechModelInstalls> m_installs;
    std::unique_ptr<SpeechGenerationRun> m_run;
};

} // namespace quenla

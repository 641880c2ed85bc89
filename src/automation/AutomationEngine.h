/*
 * Defines the port through which automation commands reach the speech engine, and the adapter that
 * puts SpeechEngineManager behind it. Commands receive the port by reference in
 * AutomationCommandServices, so they depend on the interface alone. Queries return plain values or
 * references, while generation, installs and removals return tasks whose end or failure is learned
 * by awaiting them.
 */
#pragma once

#include "domain/BridgeInstallProgress.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quenla {

// A forward declaration is enough because the adapter stores only a reference; the full type is
// needed in the source file alone.
class SpeechEngineManager;

// What the automation service uses of the engine manager: the catalogue and its install states,
// the voices, installs, removals and the stop of a running generation.
class AutomationEngine {
public:
    virtual ~AutomationEngine() = default;

    // Returned by reference, not as a snapshot: copy what must stay unchanged across a co_await,
    // during which the engine may go on working.
    virtual const std::vector<SpeechModelDescriptor> &catalog() const = 0;
    virtual std::optional<SpeechModelDescriptor> descriptor(const QString &modelID) const = 0;
    virtual const QHash<QString, SpeechModelInstallState> &installStates() const = 0;
    virtual std::optional<BridgeInstallProgress> installProgress(const QString &modelID) const = 0;
    virtual const std::vector<SpeechVoiceOption> &kokoroVoices() const = 0;
    virtual const std::vector<ReferenceVoiceProfile> &referenceProfiles() const = 0;
    // performSetDefaultModel() stores these in the settings when the new default model has no
    // preferences there yet.
    virtual SpeechModelPreferences defaultPreferences(const QString &modelID) const = 0;
    // The repository the model downloads on this machine (none for one that downloads nothing)
    // and the estimated size of that download.
    virtual std::optional<QString> repositoryInUse(const SpeechModelDescriptor &model) const = 0;
    virtual std::optional<qint64>
    estimatedDownloadBytes(const SpeechModelDescriptor &model) const = 0;

    virtual std::optional<ReferenceVoiceProfile> profile(const QUuid &id) const = 0;

    virtual QCoro::Task<SpeechGenerationResult>
    performGenerate(SpeechGenerationRequest request) = 0;
    // The task can outlast the job that started it, because untilCancelled() stops waiting on
    // cancellation and lets the work go on. A handler must therefore not refer to the job;
    // performInstallModel() gives it a shared snapshot copy and a guard on the service's lifetime.
    virtual QCoro::Task<void> install(QString modelID, BridgeInstallProgressHandler progress) = 0;
    // Takes the identifier by value, so a coroutine implementing it keeps its own copy after the
    // caller's string has gone.
    virtual QCoro::Task<void> remove(QString modelID) = 0;
    // Takes no identifier, so a caller cannot say which generation it means.
    virtual void cancelGeneration() = 0;
};

// The application's engine manager behind the port.
class EngineManagerAutomationEngine : public AutomationEngine {
public:
    explicit EngineManagerAutomationEngine(SpeechEngineManager &manager);

    const std::vector<SpeechModelDescriptor> &catalog() const override;
    std::optional<SpeechModelDescriptor> descriptor(const QString &modelID) const override;
    const QHash<QString, SpeechModelInstallState> &installStates() const override;
    std::optional<BridgeInstallProgress> installProgress(const QString &modelID) const override;
    const std::vector<SpeechVoiceOption> &kokoroVoices() const override;
    const std::vector<ReferenceVoiceProfile> &referenceProfiles() const override;
    SpeechModelPreferences defaultPreferences(const QString &modelID) const override;
    std::optional<QString> repositoryInUse(const SpeechModelDescriptor &model) const override;
    std::optional<qint64> estimatedDownloadBytes(const SpeechModelDescriptor &model) const override;
    std::optional<ReferenceVoiceProfile> profile(const QUuid &id) const override;
    QCoro::Task<SpeechGenerationResult> performGenerate(SpeechGenerationRequest request) override;
    QCoro::Task<void> install(QString modelID, BridgeInstallProgressHandler progress) override;
    QCoro::Task<void> remove(QString modelID) override;
    void cancelGeneration() override;

private:
    // Not owned: the manager must outlive this adapter.
    SpeechEngineManager &m_manager;
};

} // namespace quenla

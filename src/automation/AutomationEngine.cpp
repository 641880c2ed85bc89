/*
 * Implements the automation port by forwarding each call to one SpeechEngineManager. The adapter
 * keeps no state besides that reference, so what it answers is whatever the manager holds at the
 * time of the call. Generation, installs and removals hand back the manager's own task, and the
 * caller awaits that directly.
 */
#include "automation/AutomationEngine.h"

#include "engine/SpeechEngineManager.h"

namespace quenla {

EngineManagerAutomationEngine::EngineManagerAutomationEngine(SpeechEngineManager &manager)
    : m_manager(manager)
{
}

const std::vector<SpeechModelDescriptor> &EngineManagerAutomationEngine::catalog() const
{
    return m_manager.catalog();
}

std::optional<SpeechModelDescriptor>
EngineManagerAutomationEngine::descriptor(const QString &modelID) const
{
    return m_manager.descriptor(modelID);
}

const QHash<QString, SpeechModelInstallState> &EngineManagerAutomationEngine::installStates() const
{
    return m_manager.installStates();
}

std::optional<BridgeInstallProgress>
EngineManagerAutomationEngine::installProgress(const QString &modelID) const
{
    return m_manager.installProgress(modelID);
}

const std::vector<SpeechVoiceOption> &EngineManagerAutomationEngine::kokoroVoices() const
{
    return m_manager.kokoroVoices();
}

const std::vector<ReferenceVoiceProfile> &EngineManagerAutomationEngine::referenceProfiles() const
{
    return m_manager.referenceProfiles();
}

SpeechModelPreferences
EngineManagerAutomationEngine::defaultPreferences(const QString &modelID) const
{
    return m_manager.defaultPreferences(modelID);
}

std::optional<QString>
EngineManagerAutomationEngine::repositoryInUse(const SpeechModelDescriptor &model) const
{
    // Taken from the variant the manager picks for this model, not from the descriptor itself.
    // estimatedDownloadBytes() asks the same way, so size and repository come from the same
    // choice.
    return m_manager.variantInUse(model).repository;
}

std::optional<qint64>
EngineManagerAutomationEngine::estimatedDownloadBytes(const SpeechModelDescriptor &model) const
{
    return m_manager.variantInUse(model).estimatedDownloadBytes;
}

std::optional<ReferenceVoiceProfile> EngineManagerAutomationEngine::profile(const QUuid &id) const
{
    return m_manager.profile(id);
}

QCoro::Task<SpeechGenerationResult>
EngineManagerAutomationEngine::performGenerate(SpeechGenerationRequest request)
{
    // Returns the task without awaiting it, so this is an ordinary function and adds no coroutine
    // frame. A failure inside the task surfaces where the caller awaits it.
    return m_manager.performGenerate(std::move(request));
}

QCoro::Task<void> EngineManagerAutomationEngine::install(QString modelID,
                                                         BridgeInstallProgressHandler progress)
{
    // Both arguments are moved on, so the handler's captures travel with it into the manager's
    // call.
    return m_manager.install(std::move(modelID), std::move(progress));
}

QCoro::Task<void> EngineManagerAutomationEngine::remove(QString modelID)
{
    return m_manager.remove(std::move(modelID));
}

void EngineManagerAutomationEngine::cancelGeneration()
{
    m_manager.cancelGeneration();
}

} // namespace quenla

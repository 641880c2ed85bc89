/*
 * Forwards the window's speech calls to one SpeechEngineManager, held by reference, and keeps no
 * state of its own, so each answer reflects the manager at the moment of the call. News travels
 * the other way: the constructor ties the manager's change signals to the single changed() signal.
 * The few methods that do more than forward only change the form of a value, such as install
 * progress into a line of text or an empty voice name into nullopt. The coroutines finish when the
 * manager's own task does.
 */
#include "workspace/window/adapters/EngineManagerWindowEngine.h"

#include "engine/KokoroTTSService.h"
#include "engine/NativeKokoroEngine.h"
#include "engine/SpeechEngineManager.h"

#include <cmath>

namespace quenla {

EngineManagerWindowEngine::EngineManagerWindowEngine(SpeechEngineManager &manager, QObject *parent)
    : WindowSpeechEngine(parent)
    , m_manager(manager)
{
    // The list is deduced from its elements, so all these signals must share one pointer type,
    // that is, one signature. A manager signal left out of the list would not reach the window
    // through changed().
    for (auto signal :
         {&SpeechEngineManager::kokoroVoicesChanged, &SpeechEngineManager::referenceProfilesChanged,
          &SpeechEngineManager::installStatesChanged,
          &SpeechEngineManager::installProgressByModelIDChanged,
          &SpeechEngineManager::bundledModelLoadedChanged,
          &SpeechEngineManager::lastErrorMessageChanged,
          &SpeechEngineManager::statusMessageChanged})
        connect(&m_manager, signal, this, &WindowSpeechEngine::changed);
}

std::vector<SpeechModelDescriptor> EngineManagerWindowEngine::catalog() const
{
    return m_manager.catalog();
}

std::optional<SpeechModelDescriptor>
EngineManagerWindowEngine::descriptor(const QString &modelID) const
{
    return m_manager.descriptor(modelID);
}

std::map<QString, SpeechModelInstallState> EngineManagerWindowEngine::installStates() const
{
    std::map<QString, SpeechModelInstallState> states;
    const auto &published = m_manager.installStates();
    // Qt's iterator gives key() and value() separately, so the entries are copied one by one into
    // the std::map that the interface asks for. The result is a snapshot and doesn't follow later
    // changes.
    for (auto it = published.begin(); it != published.end(); ++it)
        states[it.key()] = it.value();
    return states;
}

std::optional<QString>
EngineManagerWindowEngine::progressText(const std::optional<BridgeInstallProgress> &progress)
{
    // No progress record gives no text at all, which keeps it apart from an install that is still
    // preparing.
    if (!progress)
        return std::nullopt;
    // Either sign is enough, and both come before the message: 42 percent under another status
    // still gives "Downloading… 42%", and the status alone at 0 percent gives "Downloading… 0%".
    if (progress->status == QLatin1String("downloading") || progress->percent > 0) {
        // Out-of-range figures are pulled into 0 to 100, so 130 shows as 100%.
        const int percent = std::clamp(progress->percent, 0, 100);
        return QStringLiteral("Downloading\u2026 %1%").arg(percent);
    }
    // A message of nothing but spaces counts as empty and falls through to the fixed text.
    if (!progress->message.trimmed().isEmpty())
        return progress->message.trimmed();
    return QStringLiteral("Preparing\u2026");
}

std::optional<QString> EngineManagerWindowEngine::installProgressText(const QString &modelID) const
{
    return progressText(m_manager.installProgress(modelID));
}

SpeechModelPreferences EngineManagerWindowEngine::defaultPreferences(const QString &modelID) const
{
    return m_manager.defaultPreferences(modelID);
}

std::optional<BridgeInstallProgress>
EngineManagerWindowEngine::installProgress(const QString &modelID) const
{
    return m_manager.installProgress(modelID);
}

std::optional<QString> EngineManagerWindowEngine::lastErrorMessage() const
{
    return m_manager.lastErrorMessage();
}

std::optional<QString> EngineManagerWindowEngine::lastErrorModelID() const
{
    return m_manager.lastErrorModelID();
}

std::optional<QString> EngineManagerWindowEngine::unavailableReason(const QString &modelID) const
{
    return m_manager.unavailableReason(modelID);
}

QString EngineManagerWindowEngine::statusMessage() const
{
    return m_manager.statusMessage();
}

std::vector<SpeechVoiceOption> EngineManagerWindowEngine::kokoroVoices() const
{
    return m_manager.kokoroVoices();
}

void EngineManagerWindowEngine::setKokoroVoices(std::vector<SpeechVoiceOption> voices)
{
    m_manager.setKokoroVoices(std::move(voices));
}

std::vector<SpeechVoiceOption> EngineManagerWindowEngine::nativeKokoroVoices() const
{
    return m_manager.nativeKokoro().voices();
}

std::optional<QString> EngineManagerWindowEngine::switchKokoroToLanguage(SpeechLanguage language)
{
    const QString selected = m_manager.nativeKokoro().switchToLanguage(language);
    // The native engine answers with an empty string when it has no voice to name; callers of this
    // interface test for nullopt instead.
    if (selected.isEmpty())
        return std::nullopt;
    return selected;
}

void EngineManagerWindowEngine::reloadKokoroVoiceTable()
{
    // Goes to the manager's KokoroTTSService, while nativeKokoroVoices() and
    // switchKokoroToLanguage() go to its native engine.
    m_manager.kokoroService().populateVoiceList();
}

void EngineManagerWindowEngine::refreshInstallStates()
{
    m_manager.refreshInstallStates();
}

std::vector<ReferenceVoiceProfile> EngineManagerWindowEngine::referenceProfiles() const
{
    return m_manager.referenceProfiles();
}

std::optional<ReferenceVoiceProfile> EngineManagerWindowEngine::profile(const QUuid &id) const
{
    return m_manager.profile(id);
}

std::optional<QString>
EngineManagerWindowEngine::profileAudioPath(const ReferenceVoiceProfile &profile) const
{
    return m_manager.profileStore().audioURL(profile);
}

ReferenceVoiceProfileStore *EngineManagerWindowEngine::profileStore() const
{
    return &m_manager.profileStore();
}

void EngineManagerWindowEngine::setReferenceProfiles(std::vector<ReferenceVoiceProfile> profiles)
{
    m_manager.setReferenceProfiles(std::move(profiles));
}

QCoro::Task<SpeechGenerationResult>
EngineManagerWindowEngine::performGenerate(SpeechGenerationRequest request)
{
    // The request is taken by value, so it lives in the coroutine's frame and survives a
    // suspension.
    co_return co_await m_manager.performGenerate(std::move(request));
}

QCoro::Task<SpeechGenerationResult> EngineManagerWindowEngine::performGenerateChunked(
    std::vector<QString> chunks, SpeechGenerationRequest request,
    std::function<void(qint64, qint64)> onProgress, double interChunkPause)
{
    // Widens the manager's int counts to the qint64 pair the window expects. The callback is
    // captured by copy, and tested because calling an empty std::function throws.
    auto progress = [onProgress](int done, int count) {
        if (onProgress)
            onProgress(done, count);
    };
    co_return co_await m_manager.performGenerateChunked(std::move(chunks), std::move(request),
                                                        progress, interChunkPause);
}

void EngineManagerWindowEngine::cancelGeneration()
{
    m_manager.cancelGeneration();
}

QCoro::Task<void> EngineManagerWindowEngine::install(QString modelID)
{
    co_await m_manager.install(std::move(modelID));
}

QCoro::Task<void> EngineManagerWindowEngine::remove(QString modelID)
{
    co_await m_manager.remove(std::move(modelID));
}

} // namespace quenla

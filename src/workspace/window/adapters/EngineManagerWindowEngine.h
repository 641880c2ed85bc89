/*
 * Puts the manager behind the WindowSpeechEngine interface, so that window code can ask about
 * models, voices, profiles and installs without naming the manager's type. Queries return at once
 * with values, while generation, install and remove are coroutines whose results come when
 * awaited. Changes are announced without detail, so a listener reads the state again through the
 * queries.
 */
#pragma once

#include "domain/BridgeInstallProgress.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QPointer>

namespace quenla {

// A forward declaration is enough here, since the class only holds a reference.
class SpeechEngineManager;

// The main window's view of the application's speech engine manager: every call goes straight
// to the manager, and every published change of the manager becomes one changed() signal.
class EngineManagerWindowEngine : public WindowSpeechEngine {
    Q_OBJECT

public:
    explicit EngineManagerWindowEngine(SpeechEngineManager &manager, QObject *parent = nullptr);

    std::vector<SpeechModelDescriptor> catalog() const override;
    std::optional<SpeechModelDescriptor> descriptor(const QString &modelID) const override;
    std::map<QString, SpeechModelInstallState> installStates() const override;
    // The same record as installProgress(), put through progressText(); nullopt when there is
    // none.
    std::optional<QString> installProgressText(const QString &modelID) const override;
    SpeechModelPreferences defaultPreferences(const QString &modelID) const override;
    std::optional<BridgeInstallProgress> installProgress(const QString &modelID) const override;
    std::optional<QString> lastErrorMessage() const override;
    std::optional<QString> lastErrorModelID() const override;
    std::optional<QString> unavailableReason(const QString &modelID) const override;
    QString statusMessage() const override;

    std::vector<SpeechVoiceOption> kokoroVoices() const override;
    void setKokoroVoices(std::vector<SpeechVoiceOption> voices) override;
    std::vector<SpeechVoiceOption> nativeKokoroVoices() const override;
    // Returns the voice the engine selected, or nullopt if it named none.
    std::optional<QString> switchKokoroToLanguage(SpeechLanguage language) override;
    void reloadKokoroVoiceTable() override;
    void refreshInstallStates() override;

    std::vector<ReferenceVoiceProfile> referenceProfiles() const override;
    std::optional<ReferenceVoiceProfile> profile(const QUuid &id) const override;
    std::optional<QString> profileAudioPath(const ReferenceVoiceProfile &profile) const override;
    // Never null, as it is the address of a reference; the caller must not delete it.
    ReferenceVoiceProfileStore *profileStore() const override;
    void setReferenceProfiles(std::vector<ReferenceVoiceProfile> profiles) override;

    QCoro::Task<SpeechGenerationResult> performGenerate(SpeechGenerationRequest request) override;
    // onProgress receives the chunks done and their total, in that order, and may be empty.
    QCoro::Task<SpeechGenerationResult>
    performGenerateChunked(std::vector<QString> chunks, SpeechGenerationRequest request,
                           std::function<void(qint64, qint64)> onProgress,
                           double interChunkPause) override;
    void cancelGeneration() override;
    QCoro::Task<void> install(QString modelID) override;
    QCoro::Task<void> remove(QString modelID) override;

    // The progress line of a running install: "Downloading… 42%", or the engine's own message
    // before the download has started.
    static std::optional<QString>
    progressText(const std::optional<BridgeInstallProgress> &progress);

private:
    // Not owned: the manager must outlive this object and any coroutine still running through it.
    SpeechEngineManager &m_manager;
};

} // namespace quenla

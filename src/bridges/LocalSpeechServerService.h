#pragma once

#include "bridges/SpeechServerEngine.h"

namespace quenla {

class DefaultsStore;

// The part every local speech-server service shares: its engine root, its loopback port and the
// list of installed models it keeps in "installed_models.json" inside the root. The servers
// themselves and their downloads are not part of this build: generate and install fail with a
// clear error naming the engine, while removal, which only needs the files, works.
class LocalSpeechServerService : public BridgeServerEngine {
    Q_OBJECT
public:
    // `errorDomain` names the service in its errors; `engineName` names it to the user;
    // `settings`, which must outlive the service, picks a model's variant.
    LocalSpeechServerService(QString errorDomain, QString engineName, QString engineRoot, int port,
                             const DefaultsStore &settings, QObject *parent = nullptr);

    QCoro::Task<SpeechGenerationResult>
    generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
             std::optional<QString> referenceAudioPath,
             std::optional<QString> referenceTranscript) override;
    QCoro::Task<void> install(SpeechModelDescriptor model,
                              BridgeInstallProgressHandler progress) override;
    // Deletes the model's snapshot from the root's model-hub cache and saves the list without it.
    QCoro::Task<void> remove(SpeechModelDescriptor model) override;
    QCoro::Task<std::optional<BridgeHealthResponse>> health() override;
    void cancelCurrentGeneration() override {}
    QSet<QString> installedModelIDs() const override { return m_installedModelIDs; }

    const QString &engineRoot() const { return m_engineRoot; }
    int port() const { return m_port; }

    // A missing or unreadable list counts as no models.
    static QSet<QString> loadInstalledModelIDs(const QString &engineRoot);
    static void saveInstalledModelIDs(const QString &engineRoot, const QSet<QString> &ids);

protected:
    // The repository whose snapshot belongs to `model`; the effective repository by default.
    virtual std::optional<QString> repositoryFor(const SpeechModelDescriptor &model) const;
    [[noreturn]] void throwUnavailable() const;

private:
    QString m_errorDomain;
    QString m_engineName;
    QString m_engineRoot;
    int m_port = 0;
    const DefaultsStore &m_settings;
    QSet<QString> m_installedModelIDs;
};

} // namespace quenla

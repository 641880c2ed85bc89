#pragma once

#include "bridges/BridgeClient.h"
#include "bridges/BridgeServerProcess.h"
#include "bridges/SpeechServerEngine.h"
#include "foundation/CancellationToken.h"

#include <QPointer>
#include <QProcess>

#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;

inline constexpr const char *kFishS2FilesSetting = "com.quenla.engines.fishS2.files";
inline constexpr const char *kFishS2OwnerSetting = "com.quenla.engines.fishS2.owner";
inline constexpr const char *kFishS2ExecutableSetting = "com.quenla.engines.fishS2.executable";

// One pinned file of the engine: its name in the download address and on disk, its exact size and
// its expected SHA-256 (64 lower-case hexadecimal digits).
struct FishS2File {
    QString name;
    qint64 size = 0;
    QString sha256;

    bool operator==(const FishS2File &) const = default;
};

namespace FishS2Configuration {

inline constexpr const char *kRevision = "a7320690b5585b03b20ed6484b55926f3015f48d";
inline constexpr const char *kWeightsName = "s2-pro-q6_k.gguf";
inline constexpr const char *kTokenizerName = "tokenizer.json";

// The file table: the setting's JSON array of {name, size, sha256} when it holds a valid one,
// else the two pinned files. Throws a code-5 error for a table that names an unsafe file or
// carries no usable digest, before anything is downloaded.
std::vector<FishS2File> files(const DefaultsStore &settings);
// "<model hub>/<owner>/s2-pro-gguf/resolve/<revision>/<name>".
QString downloadURL(const FishS2File &file, const DefaultsStore &settings);
QString repositoryID(const DefaultsStore &settings);

} // namespace FishS2Configuration

// The native Fish Audio S2 Pro engine: the pinned model files, downloaded with curl, resumed and
// verified, and the `s2` server program that speaks them over a multipart /generate.
class FishS2Service : public SpeechServerEngine {
    Q_OBJECT
public:
    struct Dependencies {
        const DefaultsStore &settings;
    };

    explicit FishS2Service(Dependencies dependencies, QObject *parent = nullptr);
    ~FishS2Service() override;

    QCoro::Task<SpeechGenerationResult>
    generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
             std::optional<QString> referenceAudioPath,
             std::optional<QString> referenceTranscript) override;
    QCoro::Task<void> install(SpeechModelDescriptor model,
                              BridgeInstallProgressHandler progress) override;
    // Stops the server, then deletes every downloaded revision; the logs stay.
    QCoro::Task<void> remove(SpeechModelDescriptor model) override;
    // Ends a running download, and the server when a generation is in flight.
    void cancelCurrentGeneration() override;
    QSet<QString> installedModelIDs() const override;

    // True only for "fish-s2-pro" with the marker and every file at its exact size.
    virtual bool isInstalled(const QString &modelID) const;

    void stopServer();
    // The application is quitting: ends the download and the server within half a second.
    void quit();

    int port() const { return m_server.port(); }
    QString root() const;
    QString modelsDirectory() const;
    QString revisionDirectory() const;
    QString logPath() const;
    QString executablePath() const;
    // The server program these settings name, else `s2` beside the program.
    static QString executablePath(const DefaultsStore &settings);
    std::optional<qint64> serverProcessId() const;
    std::optional<qint64> downloadProcessId() const;
    bool isGenerating() const { return m_generation.isActive(); }

    // "[quenla <time>] <message>" into s2.log and the system log; never fails.
    void appendLog(const QString &message);
    // The file's SHA-256 in 8 MiB reads, as 64 lower-case hexadecimal digits. Throws when the
    // file cannot be read.
    static QString sha256(const QString &path);

private:
    QCoro::Task<void> download(FishS2File file, QString destination, qint64 completedBytes,
                               qint64 totalBytes, BridgeInstallProgressHandler progress);
    QCoro::Task<void> runInstall(SpeechModelDescriptor model,
                                 BridgeInstallProgressHandler progress);
    QCoro::Task<void> ensureServerRunning(CancellationToken token);
    QCoro::Task<bool> answersFromOwnChild();
    QCoro::Task<QByteArray> perform(QByteArray body, QString boundary, CancellationToken token);
    QuenlaError startupError() const;
    const DefaultsStore &settings() const { return m_dependencies.settings; }

    Dependencies m_dependencies;
    BridgeClient m_client;
    BridgeServerProcess m_server;
    QPointer<QProcess> m_downloadProcess;
    BridgeGenerationSlot m_generation;
    bool m_installing = false;
};

} // namespace quenla

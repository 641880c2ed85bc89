#pragma once

#include "bridges/BridgeRuntime.h"
#include "bridges/SharedTask.h"
#include "foundation/CancellationToken.h"
#include "foundation/DirectSession.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quenla {

class DefaultsStore;

inline constexpr const char *kMicromambaReleaseBaseSetting =
    "com.quenla.engines.micromamba.releaseBaseURL";
inline constexpr const char *kMicromambaDigestSetting = "com.quenla.engines.micromamba.sha256";
inline constexpr const char *kCondaMirrorSetting = "com.quenla.engines.conda.mirrorBaseURL";
inline constexpr const char *kCondaPublicHostSetting = "com.quenla.engines.conda.publicHostURL";

// The application's private micromamba, installed from a pinned, digest-checked release into
// "ManagedRuntime/conda" of the support folder, and the conda environments it builds from the
// lockfiles shipped with the application. Downloads try the application's mirror first when one
// is set. Environment creations run one after another.
class ManagedCondaRuntime : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kMicromambaVersion = "2.10.0";
    static constexpr const char *kMicromambaBuild = "2.10.0-0";
    static constexpr const char *kArchiveName = "micromamba-linux-64.tar.bz2";
    static constexpr const char *kCompletionMarker = ".quenla-environment-complete";

    // An empty root means "<support folder>/ManagedRuntime/conda". `settings` name the
    // micromamba release, its digest and the mirror.
    ManagedCondaRuntime(QString runtimeRoot, const DefaultsStore &settings,
                        QObject *parent = nullptr);

    // "<name>.lock" in `resourceFolder` (by default the application's "TorchRuntime" resources),
    // else at the top of the application's resources; none when neither exists.
    static std::optional<QString> lockfilePath(const QString &name,
                                               const QString &resourceFolder = {});

    // Builds a conda environment at `prefix` from the lockfile: whatever was there goes first, and
    // the completion marker is written only after a successful creation. Waits for an earlier
    // creation to end first, whatever its outcome.
    QCoro::Task<void> createEnvironment(QString prefix, QString lockfile,
                                        BridgeProgressText progress = {},
                                        CancellationToken token = {});

    const QString &runtimeRoot() const { return m_runtimeRoot; }
    // The mirror's copy first when a mirror is set, then the release address.
    QStringList micromambaArchiveURLs() const;
    QString expectedDigest() const;
    // "micromamba@2.10.0|sha256:<digest>".
    QString expectedMarker() const;
    std::optional<QString> mirrorBaseURL() const;
    QString publicHostURL() const;
    QProcessEnvironment micromambaEnvironment() const;

    // The lockfile with every line that begins with the public package host moved to the mirror.
    static QString mirroredLockfile(const QString &text, const QString &mirrorBase,
                                    const QString &publicHost);
    // The prefix alone, or with a blank line and the last 2000 characters of the trimmed output.
    static QString failureDescription(const QString &prefix, const QString &output);

private:
    QCoro::Task<void> buildEnvironment(QString prefix, QString lockfile,
                                       BridgeProgressText progress, CancellationToken token);
    QCoro::Task<QString> ensureMicromambaExecutable(BridgeProgressText progress,
                                                    CancellationToken token);
    QCoro::Task<QString> downloadAndInstallMicromamba(BridgeProgressText progress,
                                                      CancellationToken token);
    QString setting(const char *key) const;

    QString m_runtimeRoot;
    const DefaultsStore &m_settings;
    DirectSession m_network;
    SharedTask<QString> m_micromambaInstallation;
    std::optional<QFuture<void>> m_environmentCreation;
};

} // namespace quenla

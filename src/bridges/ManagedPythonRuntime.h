#pragma once

#include "bridges/BridgeRuntime.h"
#include "bridges/SharedTask.h"
#include "foundation/CancellationToken.h"
#include "foundation/DirectSession.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

namespace quenla {

class DefaultsStore;

inline constexpr const char *kUVReleaseBaseSetting = "com.quenla.engines.uv.releaseBaseURL";
inline constexpr const char *kUVDigestSetting = "com.quenla.engines.uv.sha256";

// The application's own CPython interpreters, installed with a pinned, digest-checked uv release
// into "ManagedRuntime" in the support folder when no suitable interpreter is on the computer.
// Concurrent callers share one uv download and one installation per minor version.
class ManagedPythonRuntime : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kUVVersion = "0.12.5";
    static constexpr const char *kArchiveName = "uv-x86_64-unknown-linux-gnu";

    // An empty root means "<support folder>/ManagedRuntime". `settings` name the uv release and
    // its digest.
    ManagedPythonRuntime(QString runtimeRoot, const DefaultsStore &settings,
                         QObject *parent = nullptr);

    // The path of an executable CPython 3.<minor>, installing uv and the interpreter first when
    // needed.
    QCoro::Task<QString> pythonExecutable(int minorVersion, BridgeProgressText progress = {},
                                          CancellationToken token = {});
    std::optional<QString> installedPythonExecutable(int minorVersion) const;

    const QString &runtimeRoot() const { return m_runtimeRoot; }
    QString uvArchiveURL() const;
    QString expectedDigest() const;
    // "uv@0.12.5|sha256:<digest>".
    QString expectedMarker() const;

private:
    QCoro::Task<QString> installPython(int minorVersion, BridgeProgressText progress,
                                       CancellationToken token);
    QCoro::Task<QString> ensureUVExecutable(BridgeProgressText progress, CancellationToken token);
    QCoro::Task<QString> downloadAndInstallUV(BridgeProgressText progress, CancellationToken token);
    void ensureDirectories() const;
    QProcessEnvironment uvEnvironment() const;

    QString m_runtimeRoot;
    const DefaultsStore &m_settings;
    DirectSession m_network;
    SharedTask<QString> m_uvInstallation;
    // One per minor version: 3.12 and 3.13 install side by side.
    std::map<int, SharedTask<QString>> m_pythonInstallations;
};

} // namespace quenla

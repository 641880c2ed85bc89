/*
 * Supplies the path of a private CPython 3.12 or 3.13, installing it with a private uv when it is
 * not there yet. pythonExecutable first looks at the expected path; failing that, it joins the
 * installation of that minor version, which obtains uv, runs its install command and then asks it
 * where the interpreter is. uv is reused while its marker is accepted, and otherwise downloaded,
 * unpacked and marked. Both minor versions share the uv download, the folders and the environment
 * variables set here.
 */
#include "bridges/ManagedPythonRuntime.h"

#include "bridges/BridgeProcessRunner.h"
#include "bridges/ManagedRuntimeError.h"
#include "bridges/VerifiedDownload.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PrivateFolder.h"
#include "foundation/QuenlaError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <qcoro/qcorofuture.h>

namespace quenla {

namespace {

const QString kDomain = QStringLiteral("ManagedPythonRuntime");

ManagedRuntimeError runtimeError(ManagedRuntimeError::Kind kind, const QString &description,
                                 const QString &detail = {})
{
    return ManagedRuntimeError(kDomain, kind, description, detail);
}

// The trimmed output is added whole, with no limit on its length; blank output leaves the prefix
// alone.
QString failureDescription(const QString &prefix, const QString &output)
{
    const QString trimmed = output.trimmed();
    return trimmed.isEmpty() ? prefix : prefix + QStringLiteral("\n\n") + trimmed;
}

// isFile is needed beside isExecutable because a folder can carry the execute permission too.
// QFileInfo follows symbolic links, so a link to an interpreter is accepted and a link whose
// target is gone is not.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isExecutable();
}

// Used for the folders made here and for those installMarkedExecutable reports on.
const QString kFolderFailure =
    QStringLiteral("Quenla could not create the folder of its private Python runtime.");

// Turns the false result into an exception, with the path as detail, so callers can go on without
// a check.
void makeFolder(const QString &path)
{
    if (!makePrivateFolder(path))
        throw runtimeError(ManagedRuntimeError::notWritable, kFolderFailure, path);
}

} // namespace

// The settings are held by reference and must outlive this object. The default root is the parent
// of the conda runtime's default folder, so names added here must not clash with its "conda"
// folder.
ManagedPythonRuntime::ManagedPythonRuntime(QString runtimeRoot, const DefaultsStore &settings,
                                           QObject *parent)
    : QObject(parent)
    , m_runtimeRoot(
          runtimeRoot.isEmpty()
              ? QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("ManagedRuntime"))
              : std::move(runtimeRoot))
    , m_settings(settings)
{
}

// The default address applies when the key is absent. Slashes at the end are removed because the
// added path begins with one: "host/r/" gives
// "host/r/github/uv/releases/download/0.12.5/uv-x86_64-unknown-linux-gnu.tar.gz".
QString ManagedPythonRuntime::uvArchiveURL() const
{
    QString base = m_settings.string(QString::fromLatin1(kUVReleaseBaseSetting))
                       .value_or(QStringLiteral("https://releases.astral.sh"))
                       .trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/github/uv/releases/download/%1/%2.tar.gz")
                      .arg(QString::fromLatin1(kUVVersion), QString::fromLatin1(kArchiveName));
}

// An absent key gives an empty digest. Lower case keeps the marker the same for a digest typed in
// capitals.
QString ManagedPythonRuntime::expectedDigest() const
{
    return m_settings.string(QString::fromLatin1(kUVDigestSetting))
        .value_or(QString())
        .trimmed()
        .toLower();
}

// Checking and installing both use this text, so a new version or digest no longer agrees with the
// marker left by an earlier installation.
QString ManagedPythonRuntime::expectedMarker() const
{
    return QStringLiteral("uv@%1|sha256:%2").arg(QString::fromLatin1(kUVVersion), expectedDigest());
}

// For minor version 12 the path is "python/cpython-3.12-linux-x86_64-gnu/bin/python3.12" under the
// root. The interpreter is not run; an executable file at that place is enough. The "python" part
// must agree with UV_PYTHON_INSTALL_DIR in uvEnvironment, or an installed interpreter would not be
// found here.
std::optional<QString> ManagedPythonRuntime::installedPythonExecutable(int minorVersion) const
{
    const QString path =
        QDir(m_runtimeRoot)
            .filePath(QStringLiteral("python/cpython-3.%1-linux-x86_64-gnu/bin/python3.%1")
                          .arg(minorVersion));
    if (isExecutableFile(path))
        return path;
    return std::nullopt;
}

// The root comes first, then the folders inside it: "bin" receives uv, while "python" and "cache"
// are the two that uvEnvironment names. The first folder that fails ends the loop with an
// exception.
void ManagedPythonRuntime::ensureDirectories() const
{
    makeFolder(m_runtimeRoot);
    for (const char *name : {"bin", "python", "cache"})
        makeFolder(QDir(m_runtimeRoot).filePath(QString::fromLatin1(name)));
}

// Inserted values replace those the user may have set, which keeps interpreters and cache inside
// the private root. UV_NO_CONFIG leaves the user's configuration files out, and
// UV_PYTHON_INSTALL_BIN at 0 keeps uv from placing a python command in the user's own bin folder.
// Without progress bars the output stays fit for error messages and for reading a path.
QProcessEnvironment ManagedPythonRuntime::uvEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QDir root(m_runtimeRoot);
    environment.insert(QStringLiteral("UV_PYTHON_INSTALL_DIR"),
                       root.filePath(QStringLiteral("python")));
    environment.insert(QStringLiteral("UV_CACHE_DIR"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("UV_NO_CONFIG"), QStringLiteral("1"));
    environment.insert(QStringLiteral("UV_NO_PROGRESS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("UV_PYTHON_INSTALL_BIN"), QStringLiteral("0"));
    return environment;
}

QCoro::Task<QString> ManagedPythonRuntime::pythonExecutable(int minorVersion,
                                                            BridgeProgressText progress,
                                                            CancellationToken token)
{
    // Checked before the map below is indexed, so m_pythonInstallations gains no entries other
    // than 12 and 13.
    if (minorVersion != 12 && minorVersion != 13)
        throw runtimeError(ManagedRuntimeError::unsupportedVersion,
                           QStringLiteral("Quenla does not have a managed Python 3.%1 runtime.")
                               .arg(minorVersion));
    // With an interpreter in place neither uv nor the network is needed, and progress is not
    // called.
    if (const std::optional<QString> installed = installedPythonExecutable(minorVersion))
        co_return *installed;
    // Indexing creates the entry on first use. A std::map does not move its elements when another
    // is added, so starting 3.13 leaves a running 3.12 installation where it is.
    QFuture<QString> awaited =
        m_pythonInstallations[minorVersion].join([this, minorVersion, progress, token] {
            return installPython(minorVersion, progress, token);
        });
    auto wait = qCoro(awaited).waitForFinished();
    co_return co_await std::move(wait);
}

QCoro::Task<QString> ManagedPythonRuntime::installPython(int minorVersion,
                                                         BridgeProgressText progress,
                                                         CancellationToken token)
{
    // The folders must exist before uv is downloaded into the root and before its install command
    // uses them.
    ensureDirectories();
    // Awaited before the next progress text, so the user reads about uv first and about Python
    // once uv is ready.
    auto ensureUV = ensureUVExecutable(progress, token);
    const QString uv = co_await std::move(ensureUV);
    if (progress)
        progress(QStringLiteral("Downloading Quenla's private Python 3.%1 runtime\u2026")
                     .arg(minorVersion));
    const QString version = QStringLiteral("3.%1").arg(minorVersion);
    // "--managed-python" limits uv to interpreters it manages itself, so one already on the
    // computer does not satisfy the request. The find command below needs the same flag, or it
    // could name a system interpreter.
    auto install =
        BridgeProcessRunner::run(uv,
                                 {QStringLiteral("python"), QStringLiteral("install"), version,
                                  QStringLiteral("--managed-python"), QStringLiteral("--no-bin"),
                                  QStringLiteral("--no-config"), QStringLiteral("--no-progress")},
                                 uvEnvironment(), token);
    const BridgeProcessResult installed = co_await std::move(install);
    if (installed.terminationStatus != 0)
        throw runtimeError(ManagedRuntimeError::toolFailed,
                           failureDescription(QStringLiteral("Quenla could not install its private "
                                                             "Python 3.%1 runtime.")
                                                  .arg(minorVersion),
                                              installed.output));
    // uv is asked for the path instead of rebuilding it, so the result does not depend on the
    // folder name that installedPythonExecutable expects.
    auto find =
        BridgeProcessRunner::run(uv,
                                 {QStringLiteral("python"), QStringLiteral("find"), version,
                                  QStringLiteral("--managed-python"), QStringLiteral("--no-config"),
                                  QStringLiteral("--no-progress")},
                                 uvEnvironment(), token);
    const BridgeProcessResult found = co_await std::move(find);
    // The command ends its answer with a line break, which would otherwise become part of the
    // path.
    const QString path = found.output.trimmed();
    // A zero exit status alone is not enough: the answer must also name an executable file.
    // Otherwise the error below quotes what uv answered.
    if (found.terminationStatus == 0 && !path.isEmpty() && isExecutableFile(path))
        co_return path;
    throw runtimeError(ManagedRuntimeError::toolFailed,
                       failureDescription(QStringLiteral("Quenla installed Python 3.%1, but could "
                                                         "not locate the interpreter.")
                                              .arg(minorVersion),
                                          found.output));
}

QCoro::Task<QString> ManagedPythonRuntime::ensureUVExecutable(BridgeProgressText progress,
                                                              CancellationToken token)
{
    const QString uv = QDir(m_runtimeRoot).filePath(QStringLiteral("bin/uv"));
    // The last argument tells whether a digest is set at all, since without one the marker ends in
    // a bare "sha256:".
    if (hasMarkedExecutable(uv, QDir(m_runtimeRoot).filePath(QStringLiteral("uv.marker")),
                            expectedMarker(), !expectedDigest().isEmpty()))
        co_return uv;
    // The lambda copies this caller's progress and token into the download, which may serve both
    // minor versions at once.
    QFuture<QString> installation = m_uvInstallation.join(
        [this, progress, token] { return downloadAndInstallUV(progress, token); });
    auto wait = qCoro(installation).waitForFinished();
    co_return co_await std::move(wait);
}

QCoro::Task<QString> ManagedPythonRuntime::downloadAndInstallUV(BridgeProgressText progress,
                                                                CancellationToken token)
{
    // The root has to exist here because the download below is given it as its folder.
    ensureDirectories();
    if (progress)
        progress(QStringLiteral("Preparing Quenla's private Python runtime\u2026"));
    const QString digest = expectedDigest();

    const VerifiedDownloadTexts texts{
        kDomain,
        QStringLiteral("Quenla could not download its private Python runtime. Check the internet "
                       "connection and try again."),
        QStringLiteral(
            "Quenla's private Python runtime download returned an invalid server response."),
        QStringLiteral("Quenla rejected the private Python runtime download because its security "
                       "checksum did not match.")};
    // There is one address and no second attempt, so a failure goes straight to the callers
    // waiting for uv.
    auto download = downloadVerified(m_network.get(), QUrl(uvArchiveURL()), m_runtimeRoot, digest,
                                     texts, token);
    // Must stay alive until the installation has ended, because QTemporaryFile deletes its file
    // when destroyed.
    const std::unique_ptr<QTemporaryFile> archive = co_await std::move(download);

    const QString uv = QDir(m_runtimeRoot).filePath(QStringLiteral("bin/uv"));
    // The archive holds uv inside a folder named like the archive. Stripping one component turns
    // "uv-x86_64-unknown-linux-gnu/uv" into "uv", which is why stagedPath has no folder. "z"
    // selects gzip for the .tar.gz file.
    auto install = installMarkedExecutable(
        {.archive = archive->fileName(),
         .unpackFlag = QStringLiteral("-xzf"),
         .members = {QStringLiteral("--strip-components"), QStringLiteral("1"),
                     QString::fromLatin1(kArchiveName) + QStringLiteral("/uv")},
         .root = m_runtimeRoot,
         .stagingPrefix = QStringLiteral("uv-staging-"),
         .stagedPath = QStringLiteral("uv")},
        uv, QDir(m_runtimeRoot).filePath(QStringLiteral("uv.marker")), expectedMarker(),
        {.errorDomain = kDomain,
         .folderFailure = kFolderFailure,
         .unpackFailure = QStringLiteral("Quenla could not unpack its private Python runtime."),
         .installFailure = QStringLiteral("Quenla could not install its private Python runtime."),
         .describeFailure = &failureDescription},
        token);
    // The path is returned after this wait, so callers do not start uv before it has been put in
    // place.
    co_await std::move(install);
    co_return uv;
}

} // namespace quenla

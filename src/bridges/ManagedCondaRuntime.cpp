/*
 * Builds conda environments with a private micromamba kept under the runtime root. A request to
 * createEnvironment waits for the one before it, then buildEnvironment obtains the executable,
 * clears the prefix, runs micromamba on a mirrored lockfile and the shipped one in turn, and marks
 * the finished environment. The executable is reused while hasMarkedExecutable accepts its marker;
 * otherwise a download shared through m_micromambaInstallation fetches the archive and installs
 * it. The settings are read on each use, so the mirror, the digest and the addresses can change
 * between two calls.
 */
#include "bridges/ManagedCondaRuntime.h"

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
#include <QUuid>

#include <qcoro/qcorofuture.h>

namespace quenla {

namespace {

const QString kDomain = QStringLiteral("ManagedCondaRuntime");
// Counted in UTF-16 units from the end of the text, so a long log keeps its last lines.
constexpr qsizetype kFailureOutputLimit = 2000;

ManagedRuntimeError runtimeError(ManagedRuntimeError::Kind kind, const QString &description,
                                 const QString &detail = {})
{
    return ManagedRuntimeError(kDomain, kind, description, detail);
}

// Shared by makeFolder and installMarkedExecutable, so both report a folder failure in the same
// words.
const QString kFolderFailure =
    QStringLiteral("Quenla could not create the folder of its private PyTorch runtime.");

void makeFolder(const QString &path)
{
    if (!makePrivateFolder(path))
        throw runtimeError(ManagedRuntimeError::notWritable, kFolderFailure, path);
}

// A symbolic link to a folder also answers true to isDir, so the link test is needed: without it
// the contents of the folder behind the link would be deleted instead of the link. Failures are
// ignored, and a path that does not exist is no error.
void removeQuietly(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Lets callers join with a single "/": "host/conda//" becomes "host/conda". Trimming comes first,
// since a space after the last slash would hide it from the loop.
QString withoutTrailingSlashes(QString url)
{
    url = url.trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace

// The settings are held by reference and must outlive this object.
ManagedCondaRuntime::ManagedCondaRuntime(QString runtimeRoot, const DefaultsStore &settings,
                                         QObject *parent)
    : QObject(parent)
    , m_runtimeRoot(
          runtimeRoot.isEmpty()
              ? QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("ManagedRuntime/conda"))
              : std::move(runtimeRoot))
    , m_settings(settings)
{
}

// An absent key and a value of spaces both come back as an empty string, so callers need just one
// isEmpty test for "not set".
QString ManagedCondaRuntime::setting(const char *key) const
{
    return m_settings.string(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

std::optional<QString> ManagedCondaRuntime::lockfilePath(const QString &name,
                                                         const QString &resourceFolder)
{
    const QString resources = AppPaths::resourceDirectory();
    const QString folder = resourceFolder.isEmpty()
                               ? QDir(resources).filePath(QStringLiteral("TorchRuntime"))
                               : resourceFolder;
    // The order is the priority. A caller's own folder replaces just the first candidate; the top
    // of the resources is still searched after it. A folder that happens to bear the name is
    // passed over by isFile.
    for (const QString &candidate : {QDir(folder).filePath(name + QStringLiteral(".lock")),
                                     QDir(resources).filePath(name + QStringLiteral(".lock"))}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

// The address is returned with the slashes it was set with. micromambaArchiveURLs strips them and
// mirroredLockfile makes sure there is one, so a new user of this value has to settle them too.
std::optional<QString> ManagedCondaRuntime::mirrorBaseURL() const
{
    const QString mirror = setting(kCondaMirrorSetting);
    if (mirror.isEmpty())
        return std::nullopt;
    return mirror;
}

QString ManagedCondaRuntime::publicHostURL() const
{
    const QString host = setting(kCondaPublicHostSetting);
    return host.isEmpty() ? QStringLiteral("https://conda.anaconda.org/") : host;
}

QStringList ManagedCondaRuntime::micromambaArchiveURLs() const
{
    QString base = withoutTrailingSlashes(setting(kMicromambaReleaseBaseSetting));
    if (base.isEmpty())
        base = QStringLiteral("https://github.com/mamba-org/micromamba-releases/releases/download");
    const QString release =
        QStringLiteral("%1/%2/%3")
            .arg(base, QString::fromLatin1(kMicromambaBuild), QString::fromLatin1(kArchiveName));
    QStringList urls;
    // The mirror has its own layout, with a "micromamba" folder above the build. A mirror
    // "host/m/" gives "host/m/micromamba/2.10.0-0/micromamba-linux-64.tar.bz2", while a release
    // base "host/r" gives "host/r/2.10.0-0/micromamba-linux-64.tar.bz2".
    if (const std::optional<QString> mirror = mirrorBaseURL())
        urls.append(QStringLiteral("%1/micromamba/%2/%3")
                        .arg(withoutTrailingSlashes(*mirror), QString::fromLatin1(kMicromambaBuild),
                             QString::fromLatin1(kArchiveName)));
    urls.append(release);
    return urls;
}

// Lower case makes the marker independent of how the digest was typed; the same digest in capitals
// does not change it. The result is empty when no digest is set.
QString ManagedCondaRuntime::expectedDigest() const
{
    return setting(kMicromambaDigestSetting).toLower();
}

// The same text is used to check the installed executable and to mark a new one. It holds both
// version and digest, so a change of either makes it differ from the marker of an earlier
// installation.
QString ManagedCondaRuntime::expectedMarker() const
{
    return QStringLiteral("micromamba@%1|sha256:%2")
        .arg(QString::fromLatin1(kMicromambaVersion), expectedDigest());
}

// Starts from the user's environment, but insert replaces variables of the same name, so a root
// prefix the user has set for another installation is not used. The fixed platform agrees with the
// linux-64 archive that is downloaded.
QProcessEnvironment ManagedCondaRuntime::micromambaEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MAMBA_ROOT_PREFIX"),
                       QDir(m_runtimeRoot).filePath(QStringLiteral("root")));
    environment.insert(QStringLiteral("MAMBA_NO_BANNER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("CONDA_SUBDIR"), QStringLiteral("linux-64"));
    return environment;
}

// Both addresses are brought to end in a slash before they are compared. Without it on the host, a
// longer host name beginning with the same text would match as well. With host "h/" and base
// "m/c/", "h/forge/a.conda#123" becomes "m/c/forge/a.conda#123": what follows the host is kept, as
// are other lines and the final line break.
QString ManagedCondaRuntime::mirroredLockfile(const QString &text, const QString &mirrorBase,
                                              const QString &publicHost)
{
    QString base = mirrorBase.trimmed();
    if (!base.endsWith(u'/'))
        base += u'/';
    QString host = publicHost.trimmed();
    if (!host.endsWith(u'/'))
        host += u'/';
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (line.startsWith(host))
            line = base + line.mid(host.size());
    }
    return lines.join(u'\n');
}

// Output made of white space alone counts as empty. The function is also handed to
// installMarkedExecutable, so unpacking and environment errors are cut to the same length.
QString ManagedCondaRuntime::failureDescription(const QString &prefix, const QString &output)
{
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return prefix;
    return prefix + QStringLiteral("\n\n") + trimmed.right(kFailureOutputLimit);
}

QCoro::Task<void> ManagedCondaRuntime::createEnvironment(QString prefix, QString lockfile,
                                                         BridgeProgressText progress,
                                                         CancellationToken token)
{
    // The predecessor is read here and replaced below with no co_await in between, so two requests
    // on one thread cannot wait for the same predecessor. With requests A, B and C, C waits for B,
    // whose future ends after its own wait for A.
    const std::optional<QFuture<void>> previous = m_environmentCreation;
    // This lambda is itself a coroutine and reads its captures from the closure after it resumes,
    // so the closure must live until the task has ended.
    std::function<QCoro::Task<void>()> work = [this, previous, prefix, lockfile, progress,
                                               token]() -> QCoro::Task<void> {
        // Creations never overlap: each waits for the one before it, whatever its outcome.
        if (previous) {
            QFuture<void> earlier = *previous;
            // The failure of the earlier creation reaches its own caller through the same future;
            // here it only ends the wait.
            try {
                auto wait = qCoro(earlier).waitForFinished();
                co_await std::move(wait);
            } catch (...) {
            }
        }
        // A request cancelled while it was queued stops here, before buildEnvironment deletes what
        // stands at its prefix.
        token.throwIfCancelled();
        auto build = buildEnvironment(prefix, lockfile, progress, token);
        co_await std::move(build);
    };
    QFuture<void> creation = startSharedTask<void>(std::move(work));
    // Stored before the wait, so that a request arriving while this one runs queues behind it.
    m_environmentCreation = creation;
    auto wait = qCoro(creation).waitForFinished();
    co_await std::move(wait);
}

QCoro::Task<void> ManagedCondaRuntime::buildEnvironment(QString prefix, QString lockfile,
                                                        BridgeProgressText progress,
                                                        CancellationToken token)
{
    // Comes before the removal of the prefix: if micromamba cannot be obtained, the environment
    // already there stays as it was.
    auto ensure = ensureMicromambaExecutable(progress, token);
    const QString micromamba = co_await std::move(ensure);
    // Takes an old completion marker away with the rest, so a build that fails later is not
    // mistaken for a complete one.
    removeQuietly(prefix);

    QStringList lockfiles{lockfile};
    if (const std::optional<QString> mirror = mirrorBaseURL()) {
        QFile shipped(lockfile);
        QStringDecoder utf8(QStringDecoder::Utf8);
        // A lockfile that cannot be opened yields an empty text and gets no mirrored copy. The
        // same holds for invalid UTF-8, since decoding and encoding it again would alter its
        // bytes. hasError tells about the text only after decode has run.
        const QString text =
            shipped.open(QIODevice::ReadOnly) ? utf8.decode(shipped.readAll()) : QString();
        if (!text.isEmpty() && !utf8.hasError()) {
            // The UUID gives each attempt its own file under the runtime root, so copies made from
            // the same lockfile do not overwrite each other.
            const QString mirrored =
                QDir(m_runtimeRoot)
                    .filePath(QStringLiteral("mirrored-%1-%2")
                                  .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                       QFileInfo(lockfile).fileName()));
            try {
                writeFileAtomically(mirrored,
                                    mirroredLockfile(text, *mirror, publicHostURL()).toUtf8());
                lockfiles.prepend(mirrored);
            } catch (const std::exception &) {
                // Without its mirrored copy the shipped lockfile is tried alone.
            }
        }
    }
    // The destructor removes the copies on each way out, including an exception. The shipped
    // lockfile is last in the list and is left out: with two entries mid(0, 1) holds the mirrored
    // copy, with one entry mid(0, 0) is empty.
    struct RemoveCopies {
        QStringList copies;
        ~RemoveCopies()
        {
            for (const QString &copy : copies)
                QFile::remove(copy);
        }
    } removeCopies{lockfiles.mid(0, lockfiles.size() - 1)};

    if (progress)
        progress(QStringLiteral("Downloading PyTorch (one-time)\u2026"));
    // With a mirror, index 0 is the mirrored copy and index 1 the shipped lockfile. A non-zero
    // exit status moves on to the next one, whereas an exception from run leaves the loop at once.
    for (qsizetype i = 0; i < lockfiles.size(); ++i) {
        // No prompt can be answered here, hence "--yes"; "--no-rc" keeps the user's own
        // configuration files from changing the channels or options.
        auto create = BridgeProcessRunner::run(
            micromamba,
            {QStringLiteral("create"), QStringLiteral("--yes"), QStringLiteral("--no-rc"),
             QStringLiteral("--prefix"), prefix, QStringLiteral("--file"), lockfiles[i]},
            micromambaEnvironment(), token);
        const BridgeProcessResult created = co_await std::move(create);
        if (created.terminationStatus == 0)
            break;
        // A failed attempt may leave a partial environment, which must be gone before the next
        // attempt and before the error is thrown. The error carries the output of the last attempt
        // alone.
        removeQuietly(prefix);
        if (i == lockfiles.size() - 1)
            throw runtimeError(ManagedRuntimeError::toolFailed,
                               failureDescription(QStringLiteral("Quenla could not set up PyTorch "
                                                                 "for this computer."),
                                                  created.output));
    }
    // The file is empty because its presence is the whole message. It is written before the
    // cleaning, so a failed clean cannot cost a finished environment its marker.
    writeFileAtomically(QDir(prefix).filePath(QString::fromLatin1(kCompletionMarker)),
                        QByteArray());
    try {
        // The exit status is not looked at, since an unsuccessful clean does not change the
        // result.
        auto clean =
            BridgeProcessRunner::run(micromamba,
                                     {QStringLiteral("clean"), QStringLiteral("--tarballs"),
                                      QStringLiteral("--yes"), QStringLiteral("--no-rc")},
                                     micromambaEnvironment(), token);
        co_await std::move(clean);
    } catch (const std::exception &) {
        // The package cache only costs disk space; the environment is complete.
    }
}

QCoro::Task<QString> ManagedCondaRuntime::ensureMicromambaExecutable(BridgeProgressText progress,
                                                                     CancellationToken token)
{
    const QString executable = QDir(m_runtimeRoot).filePath(QStringLiteral("bin/micromamba"));
    if (hasMarkedExecutable(executable,
                            QDir(m_runtimeRoot).filePath(QStringLiteral("micromamba.marker")),
                            expectedMarker(), !expectedDigest().isEmpty()))
        co_return executable;
    // Unlike the lambda in createEnvironment, this one is not a coroutine: it passes copies of
    // progress and token to the member function, whose own frame keeps them.
    QFuture<QString> installation = m_micromambaInstallation.join(
        [this, progress, token] { return downloadAndInstallMicromamba(progress, token); });
    auto wait = qCoro(installation).waitForFinished();
    co_return co_await std::move(wait);
}

QCoro::Task<QString> ManagedCondaRuntime::downloadAndInstallMicromamba(BridgeProgressText progress,
                                                                       CancellationToken token)
{
    // Done before any network access, so a folder that cannot be created is reported without a
    // download.
    makeFolder(QDir(m_runtimeRoot).filePath(QStringLiteral("bin")));
    if (progress)
        progress(QStringLiteral("Preparing Quenla's private PyTorch runtime\u2026"));
    const VerifiedDownloadTexts texts{
        kDomain,
        QStringLiteral("Quenla could not download its private PyTorch runtime. Check the internet "
                       "connection and try again."),
        QStringLiteral("Quenla's private PyTorch runtime download returned an invalid server "
                       "response."),
        QStringLiteral("Quenla rejected the private PyTorch runtime download because its security "
                       "checksum did not match.")};
    // QTemporaryFile deletes its file when it is destroyed, so this pointer has to stay alive
    // until the unpacking below has ended.
    std::unique_ptr<QTemporaryFile> archive;
    std::exception_ptr lastFailure;
    for (const QString &url : micromambaArchiveURLs()) {
        try {
            auto download = downloadVerified(m_network.get(), QUrl(url), m_runtimeRoot,
                                             expectedDigest(), texts, token);
            archive = co_await std::move(download);
            break;
        } catch (const CancellationError &) {
            // Cancellation ends the whole attempt instead of going on to the next address.
            throw;
        } catch (const std::exception &) {
            // Each failure replaces the one before. When both the mirror and the release address
            // fail, the caller sees the failure of the release address.
            lastFailure = std::current_exception();
        }
    }
    if (!archive) {
        if (lastFailure)
            std::rethrow_exception(lastFailure);
        throw runtimeError(
            ManagedRuntimeError::downloadFailed,
            QStringLiteral("Quenla could not download its private PyTorch runtime."));
    }

    const QString executable = QDir(m_runtimeRoot).filePath(QStringLiteral("bin/micromamba"));
    // "j" selects bzip2, as the archive's extension requires. The one member asked for keeps its
    // folder when unpacked, so stagedPath repeats "bin/micromamba".
    auto install = installMarkedExecutable(
        {.archive = archive->fileName(),
         .unpackFlag = QStringLiteral("-xjf"),
         .members = {QStringLiteral("bin/micromamba")},
         .root = m_runtimeRoot,
         .stagingPrefix = QStringLiteral("micromamba-staging-"),
         .stagedPath = QStringLiteral("bin/micromamba")},
        executable, QDir(m_runtimeRoot).filePath(QStringLiteral("micromamba.marker")),
        expectedMarker(),
        {.errorDomain = kDomain,
         .folderFailure = kFolderFailure,
         .unpackFailure = QStringLiteral("Quenla could not unpack its private PyTorch runtime."),
         .installFailure = QStringLiteral("Quenla could not install its private PyTorch runtime."),
         .describeFailure = &ManagedCondaRuntime::failureDescription},
        token);
    co_await std::move(install);
    co_return executable;
}

} // namespace quenla

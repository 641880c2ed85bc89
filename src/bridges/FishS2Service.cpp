/*
 * Installs a fixed set of model files with curl, runs a local `s2` server over them and turns text
 * into audio samples through HTTP on 127.0.0.1. An install fetches each file into a ".part"
 * sibling, renames it, hashes it on a worker thread and writes a ".verified" marker once each
 * digest has matched. A generation claims the single slot, makes sure the server is up, posts a
 * multipart body and decodes the WAV reply. The methods that wait are coroutines, so the service
 * can be destroyed while they are suspended; most check a QPointer after an await before touching
 * members again. Cancel, quit and removal all go through stopServer().
 */
#include "bridges/FishS2Service.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeError.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/BridgeRuntimeProfile.h"
#include "bridges/FishS2Audio.h"
#include "domain/SpeechStorage.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundPool.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"
#include "foundation/SignalRace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace quenla {

namespace {

using namespace std::chrono_literals;

const QString kDomain = QStringLiteral("FishS2Service");
const QString kStoppedText = QStringLiteral("The Fish Audio S2 Pro engine stopped unexpectedly.");
const QString kLogMarkerWord = QStringLiteral("quenla");
// Read size for hashing: the 4525266528-byte weights file takes 540 reads when each one fills the
// block, so memory use stays at 8 MiB whatever the file size.
constexpr qint64 kHashBlock = 8 * 1024 * 1024;

BridgeError fishError(BridgeError::Kind kind, const QString &text, const QString &detail = {})
{
    return BridgeError(kDomain, kind, text, detail);
}

// Gives nullopt for a missing path or a folder. Callers compare the optional directly with an
// expected size, and nullopt is unequal to every number, so a missing file and one of the wrong
// length take the same branch.
std::optional<qint64> fileSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

// Truncates instead of rounding, so 100 appears only when the byte count has reached the total.
// With the pinned sizes, a finished tokenizer file gives 12217872 / 4537484400 = 0.27 percent,
// shown as 0, and half of the weights on top of it gives 50.
int installPercent(qint64 bytes, qint64 total)
{
    if (total <= 0)
        return 0;
    const double percent = double(bytes) / double(total) * 100.0;
    return int(std::clamp(percent, 0.0, 100.0));
}

// Result of one hashing job: either the digest or the error text is filled. runInstall() looks at
// the error first.
struct HashOutcome {
    QString digest;
    QString error;
};

// Runs on a pool thread. Qt Concurrent carries only QException types across threads unchanged, so
// a failure is turned into text here and thrown again by runInstall() on its own side.
HashOutcome hashOffThread(const QString &path)
{
    try {
        return {FishS2Service::sha256(path), {}};
    } catch (const std::exception &error) {
        return {{}, userFacingDescription(error)};
    }
}

// The two pinned files. Their digests belong to the packaged build that ships `s2`, which sets
// the file table; without them nothing can be verified.
std::vector<FishS2File> pinnedFiles()
{
    // The digests are empty here, so files() refuses this table at its SHA-256 check unless the
    // settings supply another one. The weights size does not fit in 32 bits, which is why sizes
    // are qint64 throughout.
    return {{QString::fromLatin1(FishS2Configuration::kTokenizerName), 12217872, QString()},
            {QString::fromLatin1(FishS2Configuration::kWeightsName), 4525266528LL, QString()}};
}

BridgeError tableError(const QString &detail)
{
    return fishError(BridgeError::installFailed,
                     QStringLiteral("Quenla has no valid checksums for the Fish Audio S2 Pro "
                                    "files, so it cannot verify the download."),
                     detail);
}

} // namespace

// Returns the table only if every entry passes the checks below; one bad entry rejects the whole
// table by exception. A table in the settings replaces the pinned one, it is not merged with it.
std::vector<FishS2File> FishS2Configuration::files(const DefaultsStore &settings)
{
    std::vector<FishS2File> table = pinnedFiles();
    if (const std::optional<QString> configured =
            settings.string(QString::fromLatin1(kFishS2FilesSetting))) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(configured->toUtf8(), &parseError);
        // Malformed JSON yields a null document, which is not an array either, so it ends here
        // too. An empty array must be refused: with no files to check, isInstalled() would find
        // that all of them match.
        if (!document.isArray() || document.array().isEmpty())
            throw tableError(QStringLiteral("The file table is not a JSON array of files."));
        table.clear();
        for (const QJsonValue &entry : document.array()) {
            // Nothing is rejected while reading. An entry that is not an object becomes an empty
            // one, giving an empty name and size -1, and the checks after the loop refuse those
            // values.
            const QJsonObject object = entry.toObject();
            table.push_back({object.value(QStringLiteral("name")).toString(),
                             qint64(object.value(QStringLiteral("size")).toDouble(-1)),
                             object.value(QStringLiteral("sha256")).toString()});
        }
    }
    // A name becomes a path inside the revision folder and a piece of the download address.
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    // Lowercase only, because sha256() produces lowercase hex and runInstall() compares the two
    // strings exactly. A digest in capitals would never match a good file.
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    for (const FishS2File &file : table) {
        // The pattern allows no slash and no leading dot, so "..", "a/b" and ".verified" all fail.
        // Names ending in ".part" are refused because download() uses that suffix for the
        // unfinished copy of a file.
        if (!safeName.match(file.name).hasMatch() || file.name.endsWith(QLatin1String(".part")) ||
            file.name == QLatin1String(".verified"))
            throw tableError(QStringLiteral("Unsafe file name in the file table: ") + file.name);
        if (file.size <= 0)
            throw tableError(QStringLiteral("No size for ") + file.name);
        if (!digest.match(file.sha256).hasMatch())
            throw tableError(QStringLiteral("No SHA-256 for ") + file.name);
    }
    return table;
}

QString FishS2Configuration::repositoryID(const DefaultsStore &settings)
{
    const QString owner = settings.string(QString::fromLatin1(kFishS2OwnerSetting))
                              .value_or(QStringLiteral("rodrigomt"))
                              .trimmed();
    return owner + QStringLiteral("/s2-pro-gguf");
}

QString FishS2Configuration::downloadURL(const FishS2File &file, const DefaultsStore &settings)
{
    QString hub = settings.string(QString::fromLatin1(kModelHubSetting))
                      .value_or(QStringLiteral("https://huggingface.co"))
                      .trimmed();
    // All trailing slashes go, so a hub address that ends in two of them still gets exactly one
    // before the owner.
    while (hub.endsWith(u'/'))
        hub.chop(1);
    return hub + u'/' + repositoryID(settings) + QStringLiteral("/resolve/") +
           QString::fromLatin1(kRevision) + u'/' + file.name;
}

// m_server takes its port from m_client, and members are built in the order the class declares
// them, so m_client has to stay declared before m_server. The quit hook is connected only if an
// application object already exists at this point.
FishS2Service::FishS2Service(Dependencies dependencies, QObject *parent)
    : SpeechServerEngine(parent)
    , m_dependencies(dependencies)
    , m_client(SpeechStorage::port(QString::fromLatin1(SpeechStorage::kFishS2PortPrefix)))
    , m_server(m_client.port(), kDomain)
{
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &FishS2Service::quit);
}

FishS2Service::~FishS2Service()
{
    // The process member ends the server after the download.
    m_client.abortAll(false);
    if (m_downloadProcess)
        BridgeProcessRunner::terminateBeforeQuit(m_downloadProcess, 0.5);
}

QString FishS2Service::root() const
{
    return SpeechStorage::torchBridgeRoot(QStringLiteral("FishS2"));
}

QString FishS2Service::modelsDirectory() const
{
    return QDir(root()).filePath(QStringLiteral("models"));
}

QString FishS2Service::revisionDirectory() const
{
    return QDir(modelsDirectory()).filePath(QString::fromLatin1(FishS2Configuration::kRevision));
}

QString FishS2Service::logPath() const
{
    return QDir(root()).filePath(QStringLiteral("s2.log"));
}

QString FishS2Service::executablePath() const
{
    return executablePath(settings());
}

// A setting that is empty or only spaces counts as unset and falls back to the `s2` in the helper
// folder. Being free of member state, this overload works with any settings store.
QString FishS2Service::executablePath(const DefaultsStore &settings)
{
    const std::optional<QString> configured =
        settings.string(QString::fromLatin1(kFishS2ExecutableSetting));
    if (configured && !configured->trimmed().isEmpty())
        return configured->trimmed();
    return QDir(AppPaths::helperDirectory()).filePath(QStringLiteral("s2"));
}

std::optional<qint64> FishS2Service::serverProcessId() const
{
    return m_server.processId();
}

// The state test matters because QProcess reports id 0 for a process that is not running, and 0
// must not be passed on as an id.
std::optional<qint64> FishS2Service::downloadProcessId() const
{
    if (!m_downloadProcess || m_downloadProcess->state() == QProcess::NotRunning)
        return std::nullopt;
    return m_downloadProcess->processId();
}

// Logging must not make its caller fail: if the file cannot be opened, the line is dropped from it
// and still goes to the logging category. The marker word sets these lines apart from what the
// server itself writes to the same log.
void FishS2Service::appendLog(const QString &message)
{
    const QString line =
        QStringLiteral("[%1 %2] %3\n")
            .arg(kLogMarkerWord, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), message);
    qCInfo(lcFishS2).noquote() << line.trimmed();
    makePrivateFolder(root());
    QFile log(logPath());
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Done on the open handle before the write, so the text is added only after the privacy step.
    matchFolderPrivacy(log.handle(), logPath());
    log.write(line.toUtf8());
}

// Streams the file through OpenSSL in blocks and returns 64 lowercase hex characters. It blocks
// for as long as the whole file takes to read, so runInstall() calls it through hashOffThread().
// Open, read and digest failures all throw the same error with the path as detail.
QString FishS2Service::sha256(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fishError(BridgeError::unreadableData,
                        QStringLiteral("Quenla could not read a Fish Audio S2 Pro file."), path);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kHashBlock]);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    while (ok) {
        const ssize_t n = ::read(fd, buffer.get(), size_t(kHashBlock));
        // A signal can interrupt read() before any byte arrives. That is no failure, and the file
        // position has not moved, so the same read is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero means end of file and keeps the result good; a negative count is a real read
            // error. Without this distinction a file cut short by an error would get a digest of
            // its first part only.
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(context.get(), buffer.get(), size_t(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw fishError(BridgeError::unreadableData,
                        QStringLiteral("Quenla could not read a Fish Audio S2 Pro file."), path);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

// A cheap check that never hashes: the marker says the digests matched at install time, and the
// sizes catch files that were since removed or truncated. A file table that files() rejects counts
// as not installed, so this method can be called without handling that exception.
bool FishS2Service::isInstalled(const QString &modelID) const
{
    if (modelID != QLatin1String("fish-s2-pro"))
        return false;
    const QDir revision(revisionDirectory());
    if (!QFileInfo::exists(revision.filePath(QStringLiteral(".verified"))))
        return false;
    std::vector<FishS2File> table;
    try {
        table = FishS2Configuration::files(settings());
    } catch (const std::exception &) {
        return false;
    }
    return std::all_of(table.begin(), table.end(), [&](const FishS2File &file) {
        return fileSize(revision.filePath(file.name)) == file.size;
    });
}

QSet<QString> FishS2Service::installedModelIDs() const
{
    if (isInstalled(QStringLiteral("fish-s2-pro")))
        return {QStringLiteral("fish-s2-pro")};
    return {};
}

// Guards runInstall(), which does the work. There is no await between testing the flag and setting
// it, so a second call on the same thread cannot slip in between.
QCoro::Task<void> FishS2Service::install(SpeechModelDescriptor model,
                                         BridgeInstallProgressHandler progress)
{
    const QFileInfo executable(executablePath());
    if (!executable.isFile() || !executable.isExecutable())
        throw fishError(BridgeError::serverUnavailable,
                        QStringLiteral("This copy of Quenla is missing its Fish Audio S2 Pro "
                                       "engine. Reinstall Quenla and try again."));
    // Two downloads into the same partial files would corrupt each other.
    if (m_installing)
        throw fishError(BridgeError::busy,
                        QStringLiteral("Fish Audio S2 Pro is already being installed."));
    m_installing = true;
    QPointer<FishS2Service> self(this);
    // Clears the flag on success, error and cancel alike. It is created only after the busy test,
    // so a refused second call does not clear the flag of the install that is running. The
    // QPointer covers a service destroyed while the install was suspended.
    struct Reset {
        QPointer<FishS2Service> self;
        ~Reset()
        {
            if (self)
                self->m_installing = false;
        }
    } reset{self};
    auto run = runInstall(std::move(model), std::move(progress));
    co_await std::move(run);
}

// Downloads what is missing, then hashes every file, including those already present. Running it
// on a complete install therefore fetches nothing but verifies everything again.
QCoro::Task<void> FishS2Service::runInstall(SpeechModelDescriptor model,
                                            BridgeInstallProgressHandler progress)
{
    QPointer<FishS2Service> self(this);
    // Comes before the folder and the marker are touched, so a rejected table leaves an existing
    // install as it was.
    const std::vector<FishS2File> table = FishS2Configuration::files(settings());
    qint64 total = 0;
    for (const FishS2File &file : table)
        total += file.size;
    const QString revisionPath = revisionDirectory();
    if (!makePrivateFolder(revisionPath))
        throw fishError(BridgeError::modelUnavailable,
                        QStringLiteral("Quenla could not create the Fish Audio S2 Pro folder."),
                        revisionPath);
    const QDir revision(revisionPath);
    // From here until the marker is written again, isInstalled() reports false. An install that is
    // cancelled, fails or is killed halfway can thus never pass for a finished one.
    QFile::remove(revision.filePath(QStringLiteral(".verified")));
    appendLog(QStringLiteral("Install requested repoID=%1@%2")
                  .arg(FishS2Configuration::repositoryID(settings()),
                       QString::fromLatin1(FishS2Configuration::kRevision)));

    qint64 completed = 0;
    for (const FishS2File &file : table) {
        const QString path = revision.filePath(file.name);
        // Size alone decides whether to fetch, which lets a repeated install skip finished files.
        // A file with the right length but wrong content is caught by the digest check below,
        // deleted, and then fetched by the next install.
        if (fileSize(path) != file.size) {
            auto fetch = download(file, path, completed, total, progress);
            co_await std::move(fetch);
            if (!self)
                throw CancellationError();
        }
        if (progress) {
            BridgeInstallProgress record;
            record.status = QStringLiteral("downloading");
            // The current file counts as complete here because its bytes are on disk, though not
            // yet verified. For the last file this already shows 100 percent while hashing goes
            // on, so only the "complete" status marks the end.
            record.percent = installPercent(completed + file.size, total);
            record.message = QStringLiteral("Checking ") + model.displayName + QChar(0x2026);
            record.downloadedBytes = completed + file.size;
            record.totalBytes = total;
            progress(record);
        }
        QFuture<HashOutcome> hashing = QtConcurrent::run(&backgroundPool(), &hashOffThread, path);
        auto hashed = qCoro(hashing).waitForFinished();
        co_await std::move(hashed);
        if (!self)
            throw CancellationError();
        const HashOutcome outcome = hashing.result();
        if (!outcome.error.isEmpty())
            throw fishError(BridgeError::unreadableData, outcome.error, path);
        if (outcome.digest != file.sha256) {
            // The file has the expected size, so if it stayed, each retry would skip the download
            // and fail on the same digest again.
            QFile::remove(path);
            appendLog(QStringLiteral("Checksum mismatch file=%1").arg(file.name));
            throw fishError(BridgeError::installFailed,
                            QStringLiteral("Quenla rejected the ") + model.displayName +
                                QStringLiteral(" download because its checksum did not match. "
                                               "Try installing again."));
        }
        // Serves as the base for the next download's progress. After the 12217872-byte tokenizer,
        // a weights download at 1000000 bytes reports 13217872.
        completed += file.size;
    }
    // Must remain the last step that touches the disk, after every digest has matched. The content
    // is the revision name, but isInstalled() looks only at whether the file exists.
    writeFileAtomically(revision.filePath(QStringLiteral(".verified")),
                        QByteArray(FishS2Configuration::kRevision));
    if (progress) {
        BridgeInstallProgress record;
        record.status = QStringLiteral("complete");
        record.percent = installPercent(completed, total);
        record.message = QStringLiteral("Download complete");
        record.downloadedBytes = completed;
        record.totalBytes = total;
        progress(record);
    }
    appendLog(QStringLiteral("Install finished"));
}

// Brings one file to its destination by way of "<destination>.part", without judging its content;
// the caller hashes it. `file` is taken by value so that it lives in the coroutine's own frame
// across the awaits.
QCoro::Task<void> FishS2Service::download(FishS2File file, QString destination,
                                          qint64 completedBytes, qint64 totalBytes,
                                          BridgeInstallProgressHandler progress)
{
    QPointer<FishS2Service> self(this);
    const QString partial = destination + QStringLiteral(".part");
    const std::optional<qint64> partialSize = fileSize(partial);
    // A partial file longer than the target cannot be resumed and is deleted. partialSize keeps
    // the old, larger value afterwards, so the test below still leads into a download, now from
    // byte zero.
    if (partialSize && *partialSize > file.size && !QFile::remove(partial))
        throw fishError(BridgeError::unreadableData,
                        QStringLiteral("Quenla could not download Fish Audio S2 Pro. Check the "
                                       "internet connection and try again; the download "
                                       "resumes where it stopped."),
                        partial);
    // A partial file that already holds every byte was left between curl's end and the rename
    // (a quit, a cancel or a crash): resuming it would ask the hub for nothing, which it refuses.
    // The digest check decides whether it is good.
    if (partialSize != file.size) {
        // No parent: the download's own scope ends it, also when the service goes first.
        auto *curl = new QProcess();
        curl->setProgram(QStringLiteral("/usr/bin/curl"));
        keepChildFilesPrivate(*curl);
        // -f turns an HTTP error into a failing exit code, so an error page is not saved as model
        // data. -sS hides the progress meter but keeps error text, and -L follows redirects. "-C
        // -" makes curl take the resume offset from the length of the partial file.
        curl->setArguments({QStringLiteral("-fsSL"), QStringLiteral("--retry"), QStringLiteral("5"),
                            QStringLiteral("--retry-all-errors"),
                            QStringLiteral("--connect-timeout"), QStringLiteral("30"),
                            QStringLiteral("-C"), QStringLiteral("-"), QStringLiteral("-o"),
                            partial, FishS2Configuration::downloadURL(file, settings())});
        curl->setStandardOutputFile(QProcess::nullDevice());
        curl->setStandardInputFile(QProcess::nullDevice());
        // Standard error stays a separate pipe because its text becomes the error detail if the
        // download fails.
        curl->setProcessChannelMode(QProcess::SeparateChannels);
        auto started = startProcess(*curl, QIODevice::ReadOnly);
        if (!co_await std::move(started)) {
            const QString reason = curl->errorString();
            curl->deleteLater();
            throw fishError(BridgeError::unreadableData,
                            QStringLiteral("Quenla could not download Fish Audio S2 Pro. Check "
                                           "the internet connection and try again; the download "
                                           "resumes where it stopped."),
                            reason);
        }
        if (!self)
            throw CancellationError();
        m_downloadProcess = curl;
        // From here on, leaving the scope by any route disposes of curl: a process still running
        // is stopped, a finished one is deleted later through the event loop.
        std::unique_ptr<QProcess, void (*)(QProcess *)> owned(curl, [](QProcess *p) {
            if (p->state() != QProcess::NotRunning)
                BridgeProcessRunner::stopOwned(p, 2000);
            else
                p->deleteLater();
        });

        QElapsedTimer clock;
        clock.start();
        qint64 sampleTime = 0;
        qint64 sampleSize = fileSize(partial).value_or(0);
        std::optional<double> speed;
        while (curl->state() != QProcess::NotRunning) {
            // Wakes when curl ends or after 500 ms, whichever comes first, so progress is reported
            // about twice a second without delaying the end.
            auto wait = waitForProcessEnd(*curl, 500ms);
            co_await std::move(wait);
            if (!self)
                throw CancellationError();
            if (curl->state() == QProcess::NotRunning)
                break;
            const qint64 size = fileSize(partial).value_or(0);
            const qint64 now = clock.elapsed();
            const double elapsed = double(now - sampleTime) / 1000.0;
            // Speed is measured over windows of at least a second to smooth it, and stays unset
            // until the first window closes. A file that grew by 30000000 bytes in 1.5 s gives 20
            // MB/s. A shrinking file counts as zero, not as a negative speed.
            if (elapsed >= 1.0) {
                speed = double(std::max<qint64>(size - sampleSize, 0)) / elapsed / 1000000.0;
                sampleTime = now;
                sampleSize = size;
            }
            if (progress) {
                BridgeInstallProgress record;
                record.status = QStringLiteral("downloading");
                record.percent = installPercent(size + completedBytes, totalBytes);
                record.message = QStringLiteral("Downloading Fish Audio S2 Pro\u2026");
                record.speedMBps = speed;
                record.downloadedBytes = size + completedBytes;
                record.totalBytes = totalBytes;
                progress(record);
            }
        }
        // Cleared before the process object is disposed of, so that cancelCurrentGeneration() and
        // quit() do not reach for a finished download.
        m_downloadProcess = nullptr;
        // exitCode() has no meaning after a crash, so a curl ended by a signal, as after
        // cancelCurrentGeneration(), is mapped to -1 and treated as a failure. The partial file
        // stays in place, and the next install resumes from it.
        const int status = curl->exitStatus() == QProcess::CrashExit ? -1 : curl->exitCode();
        // The length is tested as well because an exit code of 0 does not prove that the file has
        // the size the table expects.
        if (status != 0 || fileSize(partial) != file.size) {
            const QString errors = BridgeProcessRunner::decodeOutput(curl->readAllStandardError());
            appendLog(QStringLiteral("Download failed file=%1 status=%2 %3")
                          .arg(file.name)
                          .arg(status)
                          .arg(errors.trimmed()));
            throw fishError(BridgeError::unreadableData,
                            QStringLiteral("Quenla could not download Fish Audio S2 Pro. Check "
                                           "the internet connection and try again; the download "
                                           "resumes where it stopped."),
                            errors.trimmed());
        }
    }
    // QFile::rename() refuses to overwrite, so a leftover file of the wrong size has to go first.
    if (QFileInfo::exists(destination) && !QFile::remove(destination))
        throw fishError(BridgeError::unreadableData,
                        QStringLiteral("Quenla could not replace a Fish Audio S2 Pro file."),
                        destination);
    if (!QFile::rename(partial, destination))
        throw fishError(BridgeError::unreadableData,
                        QStringLiteral("Quenla could not finish a Fish Audio S2 Pro file."),
                        destination);
}

// The server: starting `s2` on a clear port, the multipart generation and its reply.

QuenlaError FishS2Service::startupError() const
{
    // Only the log's last MiB is read: a server that talked for hours leaves a large one.
    const QString tail = BridgeDiagnostics::lastLines(logPath(), 12);
    if (tail.isEmpty())
        return BridgeError(kDomain, BridgeError::serverUnavailable, kStoppedText);
    return BridgeError(kDomain, BridgeError::serverUnavailable,
                       kStoppedText + QStringLiteral("\n\n") + tail);
}

// The readiness probe used by ensureServerRunning(). Any HTTP status counts, even 404, because it
// proves that something speaks HTTP on the port; a refused connection or a timeout leaves the
// attribute unset. The one-second limit keeps a single probe from hanging.
QCoro::Task<bool> FishS2Service::answersFromOwnChild()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port())));
    request.setTransferTimeout(1000);
    auto finished = m_client.wait(m_client.network().get(request));
    const BridgeClient::Reply reply = co_await std::move(finished);
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return false;
    // Whatever answered must be the child just launched: a stranger on the port never gets the
    // user's text or voice sample.
    co_return m_server.ownServerListens();
}

// Returns at once if the server process is running; otherwise clears the port, launches `s2` and
// waits until it answers. Calls come from generate(), which holds the generation slot, so two
// launches do not overlap.
QCoro::Task<void> FishS2Service::ensureServerRunning(CancellationToken token)
{
    QPointer<FishS2Service> self(this);
    if (m_server.isRunning())
        co_return;
    stopServer();
    // Only a server of this user, not this program, whose command line names our program or our
    // engine folder is ours to end; anything else on the port is left alone.
    BridgeServerProcess::StaleCleanup stale;
    stale.marks = QStringList{executablePath(), QStringLiteral("/s2 --server"), root()};
    stale.grace = 1s;
    stale.poll = 100ms;
    stale.spareOwnServers = false;
    stale.waitAfterKill = false;
    stale.announce = [this](const QStringList &pids) {
        appendLog(QStringLiteral("Terminating stale s2 server(s) on port %1: %2")
                      .arg(port())
                      .arg(pids.join(QStringLiteral(", "))));
    };
    auto cleanup = m_server.terminateStaleListeners(std::move(stale), token);
    co_await std::move(cleanup);
    if (!self)
        throw CancellationError();
    makePrivateFolder(root());
    const QDir revision(revisionDirectory());
    const int threads = FishS2Audio::physicalCoreCount();

    BridgeServerProcess::Launch launch;
    launch.logFile = BridgeDiagnostics::prepareLogFile(logPath());
    launch.program = executablePath();
    launch.arguments = {QStringLiteral("--server"),
                        QStringLiteral("--host"),
                        QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"),
                        QString::number(port()),
                        QStringLiteral("-m"),
                        revision.filePath(QString::fromLatin1(FishS2Configuration::kWeightsName)),
                        QStringLiteral("-t"),
                        revision.filePath(QString::fromLatin1(FishS2Configuration::kTokenizerName)),
                        QStringLiteral("--threads"),
                        QString::number(threads),
                        QStringLiteral("--codec-cpu"),
                        QStringLiteral("--log-level"),
                        QStringLiteral("warn")};
    auto started = m_server.launch(std::move(launch), [](const QString &reason) {
        return BridgeError(kDomain, BridgeError::serverUnavailable, kStoppedText, reason);
    });
    co_await std::move(started);
    if (!self)
        throw CancellationError();
    appendLog(QStringLiteral("Started s2 pid=%1 port=%2").arg(*m_server.processId()).arg(port()));

    BridgeServerProcess::Readiness readiness;
    readiness.deadline = 300s;
    readiness.answers = [this] { return answersFromOwnChild(); };
    readiness.failure = [this] { return startupError(); };
    // A server that never became ready must not be left running, since the next call would see a
    // running process and return without waiting for it.
    readiness.stopOnTimeout = true;
    auto ready = m_server.waitUntilReady(std::move(readiness), token);
    co_await std::move(ready);
}

// Posts one generation and returns the raw reply body. A non-empty answer with a 2xx code is the
// audio, and any other code becomes an error carrying the server's text. With no usable answer, a
// dead server is explained by its log, and only a live one by the transport error or the invalid
// reply.
QCoro::Task<QByteArray> FishS2Service::perform(QByteArray body, QString boundary,
                                               CancellationToken token)
{
    // The limit is in milliseconds: 3600 * 1000 is one hour for a whole generation.
    const QNetworkRequest request =
        m_client.request(QStringLiteral("/generate"), 3600 * 1000,
                         "multipart/form-data; boundary=" + boundary.toLatin1());
    QNetworkReply *sent = m_client.network().post(request, body);
    // Drops this frame's hold on the body, which may include a whole voice sample, before the long
    // wait for the reply.
    body = QByteArray();
    auto finished = m_client.finish(sent, token);
    const BridgeClient::Reply reply = co_await std::move(finished);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    if (status.isValid() && !data.isEmpty()) {
        const int code = status.toInt();
        if (code >= 200 && code <= 299)
            co_return data;
        QString text = BridgeProcessRunner::decodeOutput(data).trimmed();
        throw QuenlaError(
            kDomain, code,
            QStringLiteral("Fish Audio S2 Pro failed to generate (%1). %2").arg(code).arg(text));
    }
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        if (!m_server.isRunning())
            throw startupError();
        throw BridgeDiagnostics::transportError(
            int(reply->error()), QStringLiteral("Fish Audio S2 Pro engine"), true, logPath());
    }
    // Reached when a status arrived without a body, or nothing arrived and no error was reported.
    // A 200 with an empty body from a live server ends as the invalid-response error below.
    if (!m_server.isRunning())
        throw startupError();
    throw BridgeError(kDomain, BridgeError::invalidMessage,
                      QStringLiteral("The Fish Audio S2 Pro engine returned an invalid response."));
}

// Claims the slot first, so a second call fails as busy before it can touch the server. The claim
// is a local of the coroutine and stays alive until the result is returned or an error leaves it.
QCoro::Task<SpeechGenerationResult>
FishS2Service::generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
                        std::optional<QString> referenceAudioPath,
                        std::optional<QString> referenceTranscript)
{
    const BridgeGenerationSlot::Claim generation = m_generation.claim(
        BridgeError(kDomain, BridgeError::busy,
                    QStringLiteral("Another Fish Audio S2 Pro generation is already running. "
                                   "Wait for it to finish or cancel it first.")));
    const CancellationToken token = generation.token();
    QPointer<FishS2Service> self(this);

    std::optional<QString> transcript;
    if (referenceAudioPath) {
        const QString trimmed = referenceTranscript.value_or(QString()).trimmed();
        // Tested before the server is started, so a missing transcript fails at once and not after
        // the model has loaded.
        if (trimmed.isEmpty())
            throw BridgeError(kDomain, BridgeError::invalidMessage,
                              QStringLiteral("Fish Audio S2 Pro needs the transcript of the voice "
                                             "sample. Add it in My Voices."));
        transcript = trimmed;
    }

    auto start = ensureServerRunning(token);
    co_await std::move(start);
    if (!self)
        throw CancellationError();

    // Refers into `request`, which the coroutine holds by value, so it stays valid across the
    // awaits below.
    const VoiceSettings &voice = request.voiceSettings;
    std::vector<std::pair<QString, QString>> fields{
        {QStringLiteral("text"), request.text},
        {QStringLiteral("params"),
         FishS2Audio::generationParameters(request.text, voice.fishTemperature, voice.fishTopP,
                                           voice.fishSeed, FishS2Audio::physicalCoreCount())}};
    std::vector<FishS2Audio::FilePart> files;
    if (referenceAudioPath) {
        fields.emplace_back(QStringLiteral("reference_text"), *transcript);
        QFile reference(*referenceAudioPath);
        if (!reference.open(QIODevice::ReadOnly))
            throw BridgeError(kDomain, BridgeError::missingPrerequisite,
                              QStringLiteral("The selected voice sample could not be read."),
                              reference.errorString());
        files.push_back({QStringLiteral("reference"),
                         FishS2Audio::referenceFileName(*referenceAudioPath), reference.readAll()});
    }
    // A random UUID makes it practically impossible for the boundary to occur inside the text or
    // the sample bytes, where it would split a part in two.
    const QString boundary =
        QStringLiteral("quenla-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QByteArray body = FishS2Audio::multipartBody(fields, files, boundary);
    // multipartBody() has already built the request from these parts, so the separate copy of the
    // voice sample need not live through the generation.
    files.clear();

    QElapsedTimer clock;
    clock.start();
    auto send = perform(std::move(body), boundary, token);
    QByteArray wav = co_await std::move(send);
    if (!self)
        throw CancellationError();
    std::vector<float> samples = FishS2Audio::samplesFromWAV(wav);
    wav = QByteArray();
    // Speed is changed on the decoded samples, not by the engine. The log line below counts
    // samples after this step, so it shows the final length: 88200 samples at 44100 per second are
    // 2.00 s.
    if (model.features.supportsSpeedControl)
        samples = FishS2Audio::adjustSpeed(samples, double(voice.pacing));
    appendLog(QString::asprintf("Generated %.2fs audio in %.1fs", double(samples.size()) / 44100.0,
                                double(clock.elapsed()) / 1000.0));

    SpeechGenerationResult result;
    result.samples = std::move(samples);
    result.sampleRate = 44100;
    result.modelID = model.id;
    result.modelName = model.displayName;
    result.voiceLabel = model.displayName;
    result.referenceProfileID = request.referenceProfileID;
    co_return result;
}

// The server goes first because it was started on files in this folder. Deletion covers the whole
// models folder, so every revision, partial file and marker goes, while the log one level up
// remains. A folder that does not exist counts as success.
QCoro::Task<void> FishS2Service::remove(SpeechModelDescriptor)
{
    stopServer();
    QDir models(modelsDirectory());
    if (models.exists() && !models.removeRecursively())
        throw fishError(BridgeError::modelUnavailable,
                        QStringLiteral("The Fish Audio S2 Pro files could not be removed."),
                        models.path());
    co_return;
}

void FishS2Service::stopServer()
{
    m_client.abortAll();
    m_server.stop();
}

// Ends a running download as well as a generation. With no generation active it returns before
// stopServer(), so an idle server keeps its loaded model for the next request.
void FishS2Service::cancelCurrentGeneration()
{
    if (m_downloadProcess && m_downloadProcess->state() != QProcess::NotRunning)
        m_downloadProcess->terminate();
    if (!m_generation.isActive())
        return;
    // The token is cancelled before stopServer() aborts the replies, so the cancel is already
    // recorded when a waiting coroutine wakes up. Stopping the server also ends work it has begun,
    // and the next generation has to launch it again.
    m_generation.cancel();
    stopServer();
}

// Connected to aboutToQuit, when the event loop is about to end and suspended coroutines may never
// resume to clean up after themselves. The child processes are therefore ended directly from here.
void FishS2Service::quit()
{
    if (m_downloadProcess)
        BridgeProcessRunner::terminateBeforeQuit(m_downloadProcess, 0.5);
    m_generation.cancel();
    m_client.abortAll();
    m_server.endBeforeQuit(0.5);
    stopServer();
}

} // namespace quenla

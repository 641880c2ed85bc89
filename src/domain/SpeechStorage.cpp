/*
 * Decides where the speech engines keep their models, downloads and voices, and which local port
 * belongs to an engine. A path grows from the support folder to an engine's container and then to
 * a root named after the bridge namespace; asking for that root through engineRoot first brings
 * forward a folder left by an older version. The migration runs at most once per container and
 * process, tracked in a set behind a lock. Failing to create a folder throws, while a failed
 * migration is only logged and leaves the old data where it was. The snapshot functions work on
 * whatever home folder the caller passes in.
 */
#include "domain/SpeechStorage.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <system_error>

namespace quenla::SpeechStorage {

namespace {

// QDir::filePath returns an absolute name unchanged, so the name has to be relative for the result
// to lie inside the folder.
QString join(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

// Guards the set below and is held for the whole of a migration, not just for the lookup.
QMutex &migrationLock()
{
    static QMutex lock;
    return lock;
}

// Containers already handled in this process, as cleaned absolute paths. Read or change it only
// while holding migrationLock().
std::set<QString> &migratedContainerPaths()
{
    static std::set<QString> paths;
    return paths;
}

// Marked noreturn because it always throws; the path travels with the error beside the readable
// description.
[[noreturn]] void throwFileError(const QString &description, const QString &path)
{
    throw QuenlaError(QStringLiteral("SpeechStorage"), 1, description, path);
}

// The engines' folders hold the user's models, downloads and voices: readable by the user alone.
void makeFolder(const QString &path)
{
    if (!makePrivateFolder(path))
        throwFileError(QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be created.")
                           .arg(QFileInfo(path).fileName()),
                       path);
}

// Tests only that the file exists and does not read it. The answer decides whether an engine root
// is kept, which legacy folder is preferred and whether a copied source may be deleted.
bool hasInstalledMetadata(const QString &root)
{
    return QFileInfo::exists(join(root, QString::fromLatin1(kInstalledModelsFileName)));
}

// An older version named its per-install folder "<namespace>-<tag>" with a tag of hexadecimal
// digits and hyphens (a hash or UUID of the install). A name such as "<namespace>-beta" is the
// namespace of another copy of the application that shares the container.
bool isLegacyRootName(const QString &name, const QString &bridgeNamespace)
{
    // The hyphen is part of the prefix, so with the namespace "app" the folder "app" itself and
    // "apple-1" do not match. "app-" is refused as well, because its tag is empty.
    const QString prefix = bridgeNamespace + u'-';
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    // The middle class demands at least one hexadecimal digit, so a tag of hyphens alone fails.
    // "3f2a-91" matches; "beta" does not, because of its "t".
    static const QRegularExpression tag(QStringLiteral("^[0-9A-Fa-f-]*[0-9A-Fa-f][0-9A-Fa-f-]*$"));
    return tag.match(QStringView(name).mid(prefix.size())).hasMatch();
}

// A path that does not exist counts as success, and a link is removed without touching its target.
// The error code overload reports file system failures through the result instead of throwing.
bool removeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), error);
    return !error;
}

// Copies a folder into a hidden sibling of the destination and renames it into place, so that
// the destination either holds the whole copy or does not exist. Links are copied as links: the
// model-hub cache points its snapshots at its blobs with relative links.
bool copyFolderIntoPlace(const QString &source, const QString &destination)
{
    const QString staged = hiddenTemporarySibling(destination);
    std::error_code error;
    std::filesystem::copy(
        std::filesystem::path(source.toStdString()), std::filesystem::path(staged.toStdString()),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
        error);
    // The rename runs only after a copy without errors. If either step fails, the partial copy is
    // removed and the destination has not been touched.
    if (!error && QDir().rename(staged, destination))
        return true;
    removeFolder(staged);
    return false;
}

// Accepts relative names with forward slashes, such as "org/model". "org//model", "org/" and
// "org/../model" are refused because one of their parts is empty or a dot name.
bool isSafeRepositoryID(const QString &repoID)
{
    if (repoID.isEmpty() || repoID.startsWith(u'/') || repoID.contains(u'\\'))
        return false;
    const QStringList parts = repoID.split(u'/');
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.isEmpty() || part == u"." || part == u"..";
    });
}

// Follows the folder naming of the Hugging Face cache: "org/model" becomes "models--org--model".
// The replacement is made in a copy because QString::replace changes the string it is called on.
QString repositoryFolderName(const QString &repoID)
{
    return QStringLiteral("models--") + QString(repoID).replace(u'/', QStringLiteral("--"));
}

} // namespace

QString supportRoot()
{
    return AppPaths::supportDirectory();
}

QString bridgeContainerDirectory()
{
    return join(supportRoot(), QStringLiteral("MLXAudioBridge"));
}

QString mlxSpeechContainerDirectory()
{
    return join(supportRoot(), QStringLiteral("MLXSpeechBridge"));
}

QString omniVoiceContainerDirectory()
{
    return join(supportRoot(), QStringLiteral("OmniVoiceBridge"));
}

QString referenceProfilesDirectory()
{
    return join(supportRoot(), QStringLiteral("ReferenceVoices"));
}

QString communityVoicesDirectory()
{
    return join(supportRoot(), QStringLiteral("CommunityVoices"));
}

QString bridgeNamespace()
{
    // QUENLA_BRIDGE_NAMESPACE gives a copy of the program (or a test) folders, ports and server
    // identities of its own, so that it never meets another copy's servers.
    const QByteArray override = qgetenv("QUENLA_BRIDGE_NAMESPACE");
    // An empty variable is treated like one that is not set. An invalid value falls through to the
    // bundle identifier below instead of stopping the program.
    if (!override.isEmpty()) {
        static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
        const QString candidate = QString::fromUtf8(override);
        if (valid.match(candidate).hasMatch())
            return candidate;
        // Remembers the last rejected value, since this function runs for every root and port
        // lookup; the same bad value is reported once and a different one again.
        static QByteArray warned;
        if (warned != override) {
            warned = override;
            qCWarning(lcStorage) << "Ignoring QUENLA_BRIDGE_NAMESPACE: it must be 1 to 64 letters, "
                                    "digits, dots, hyphens or underscores, starting with a letter "
                                    "or digit";
        }
    }
    return bridgeNamespace(QString::fromLatin1(AppPaths::kBundleIdentifier));
}

// A missing identifier and one made only of white space both give the built-in identifier, so the
// namespace is not empty and the engine root does not collapse into its container.
QString bridgeNamespace(const std::optional<QString> &bundleIdentifier)
{
    if (!bundleIdentifier)
        return QString::fromLatin1(AppPaths::kBundleIdentifier);
    const QString trimmed = trimmedWhitespaceAndNewlines(*bundleIdentifier);
    if (trimmed.isEmpty())
        return QString::fromLatin1(AppPaths::kBundleIdentifier);
    return trimmed;
}

// More than a path lookup: the first call for a container may rename, copy and delete folders. It
// does not create the root when there is nothing to migrate; the ensure functions do that.
QString engineRoot(const QString &containerDirectory)
{
    const QString root = join(containerDirectory, bridgeNamespace());
    migrateLegacyBridgeRootIfNeeded(containerDirectory, root);
    return root;
}

QString torchBridgeRoot(const QString &containerName)
{
    return engineRoot(join(supportRoot(), containerName));
}

void ensureDirectories()
{
    makeFolder(supportRoot());
    makeFolder(bridgeContainerDirectory());
    // Asked for before the root is made, so that a legacy folder can be renamed straight to a free
    // name. A root made earlier would first have to be set aside and then deleted.
    const QString root = engineRoot(bridgeContainerDirectory());
    makeFolder(root);
    makeFolder(join(root, QStringLiteral("huggingface")));
    // The user's own voices are readable by the user alone.
    const QString voices = referenceProfilesDirectory();
    if (!makePrivateFolder(voices))
        throwFileError(QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be created.")
                           .arg(QFileInfo(voices).fileName()),
                       voices);
    makeFolder(communityVoicesDirectory());
}

namespace {
// Keeps the same order as ensureDirectories: container, migration, root, then the download folder
// inside the root. The first failure throws and leaves the folders made so far.
void ensureEngineDirectories(const QString &container)
{
    makeFolder(supportRoot());
    makeFolder(container);
    const QString root = engineRoot(container);
    makeFolder(root);
    makeFolder(join(root, QStringLiteral("huggingface")));
}
} // namespace

void ensureMLXSpeechDirectories()
{
    ensureEngineDirectories(mlxSpeechContainerDirectory());
}

void ensureOmniVoiceDirectories()
{
    ensureEngineDirectories(omniVoiceContainerDirectory());
}

std::vector<LegacyBridgeRoot> legacyBridgeRoots(const QString &containerDirectory)
{
    return legacyBridgeRoots(containerDirectory, bridgeNamespace());
}

// The parameter hides the function of the same name, so the search uses the caller's namespace
// whatever the environment says.
std::vector<LegacyBridgeRoot> legacyBridgeRoots(const QString &containerDirectory,
                                                const QString &bridgeNamespace)
{
    std::vector<LegacyBridgeRoot> roots;
    const QFileInfoList entries =
        QDir(containerDirectory).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // A link is never taken: deleting through it would reach a folder outside the container.
        if (entry.isSymLink() || !entry.isDir() ||
            !isLegacyRootName(entry.fileName(), bridgeNamespace))
            continue;
        const QDateTime modified = entry.lastModified();
        // A folder without a readable time gets one far in the past, which places it after the
        // dated folders in its group.
        roots.push_back(
            {entry.absoluteFilePath(),
             modified.isValid() ? modified : QDateTime::fromMSecsSinceEpoch(LLONG_MIN / 2),
             hasInstalledMetadata(entry.absoluteFilePath())});
    }
    // Folders with installed models come first, and within each group the newest leads. One with
    // models from last year therefore beats one without from today. The stable sort keeps name
    // order between equals, and the migration takes the front entry.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const LegacyBridgeRoot &a, const LegacyBridgeRoot &b) {
                         if (a.hasInstalledMetadata != b.hasInstalledMetadata)
                             return a.hasInstalledMetadata;
                         return a.modifiedAt > b.modifiedAt;
                     });
    return roots;
}

void migrateLegacyBridgeRootIfNeeded(const QString &containerDirectory, const QString &engineRoot)
{
    // Held until the function returns, so a second thread asking for the same root waits for the
    // migration instead of using a half-moved folder.
    QMutexLocker locker(&migrationLock());
    const QString containerPath = QDir::cleanPath(QFileInfo(containerDirectory).absoluteFilePath());
    // The container is recorded before any work is done, so a failed attempt is not repeated until
    // the next start. Cleaning the path makes "a/b" and "a/./b" count as one container.
    if (!migratedContainerPaths().insert(containerPath).second)
        return;

    // The namespace is taken from the last part of the root, so the root passed in must be named
    // after the namespace whose old folders are wanted.
    const QString ns = QFileInfo(engineRoot).fileName();
    const std::vector<LegacyBridgeRoot> roots = legacyBridgeRoots(containerDirectory, ns);
    // An engine root that already has its installed models wins; the older roots are left where
    // they are, since nothing of them was brought over.
    if (hasInstalledMetadata(engineRoot) || roots.empty())
        return;
    if (!QDir().mkpath(containerDirectory))
        return;

    const QString source = roots.front().path;
    // The engine root without installed models is replaced; it is set aside first so that it can
    // come back when the legacy data cannot be brought into place.
    QString setAside;
    // QFileInfo::exists follows links and is false for a dangling one, which would still occupy
    // the name; hence the second test.
    if (QFileInfo::exists(engineRoot) || QFileInfo(engineRoot).isSymLink()) {
        setAside = hiddenTemporarySibling(engineRoot);
        if (!QDir().rename(engineRoot, setAside)) {
            qCWarning(lcStorage)
                << "Legacy engine folder left in place: the engine root could not be set aside";
            return;
        }
    }

    // Tells the two ways apart: after a rename the source is gone, after a copy it still exists
    // and may need deleting.
    bool copied = false;
    // A rename is tried first because it moves no data. It can fail, for instance across file
    // systems, and then the copy takes over.
    bool inPlace = QDir().rename(source, engineRoot);
    if (!inPlace) {
        inPlace = copyFolderIntoPlace(source, engineRoot);
        copied = inPlace;
    }
    if (!inPlace) {
        // Puts the former root back under its own name, so that the engine finds what it had
        // before the attempt.
        if (!setAside.isEmpty())
            QDir().rename(setAside, engineRoot);
        qCWarning(lcStorage) << "Legacy engine folder could not be migrated; it stays in place";
        return;
    }
    if (!setAside.isEmpty())
        removeFolder(setAside);
    // A copied source is removed only once its whole copy is in place and complete.
    if (copied && hasInstalledMetadata(engineRoot))
        removeFolder(source);
    qCInfo(lcStorage) << "Migrated a legacy engine folder into" << engineRoot;
}

QString huggingFaceRepositoryDirectory(const QString &repoID, const QString &homeDirectory)
{
    return join(join(homeDirectory, QStringLiteral("hub")), repositoryFolderName(repoID));
}

// True when no unfinished download lies anywhere in the repository folder and at least one
// snapshot holds a file and no dangling link. A repository that was never downloaded gives false,
// because its snapshots folder is missing.
bool hasCompleteHuggingFaceSnapshot(const QString &repoID, const QString &homeDirectory)
{
    if (!isSafeRepositoryID(repoID))
        return false;
    const QString repository = huggingFaceRepositoryDirectory(repoID, homeDirectory);
    // QDir::System lists dangling links as well.
    const QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    QDirIterator walk(repository, filters, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        if (walk.fileInfo().fileName().endsWith(QStringLiteral(".incomplete")))
            return false;
    }

    const QDir snapshots(join(repository, QStringLiteral("snapshots")));
    if (!snapshots.exists())
        return false;
    // Each snapshot is judged by itself: a broken one does not spoil another that is whole.
    for (const QFileInfo &snapshot : snapshots.entryInfoList(filters, QDir::Name)) {
        bool rejected = false;
        bool holdsFile = false;
        QDirIterator files(snapshot.absoluteFilePath(), filters, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            const QFileInfo info = files.fileInfo();
            if (!info.isSymLink() && !info.isFile())
                continue;
            // QFileInfo::exists follows the link, so a snapshot entry whose blob is gone lands
            // here and rejects the snapshot.
            if (!info.exists()) {
                rejected = true;
                break;
            }
            holdsFile = true;
        }
        if (!rejected && holdsFile)
            return true;
    }
    return false;
}

// Removes the repository folder and its lock folder. Having nothing to remove is not an error, so
// a repeated call succeeds. If the locks cannot be removed, it throws although the repository is
// already gone.
void removeHuggingFaceSnapshot(const QString &repoID, const QString &homeDirectory)
{
    if (!isSafeRepositoryID(repoID))
        throwFileError(QStringLiteral("The model repository name is not valid."), repoID);
    const QString repository = huggingFaceRepositoryDirectory(repoID, homeDirectory);
    const QString locks =
        join(join(homeDirectory, QStringLiteral("hub/.locks")), repositoryFolderName(repoID));
    for (const QString &folder : {repository, locks}) {
        const QFileInfo info(folder);
        // A dangling link does not exist by the first test, but it is still there to be removed.
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!removeFolder(folder))
            throwFileError(QStringLiteral("The downloaded model files couldn\u2019t be removed."),
                           folder);
    }
}

// The 32-bit FNV-1a hash of the UTF-8 bytes. Unlike qHash with its per-process seed, it gives the
// same number in every run, which keeps the ports stable. The text "a" gives 3826002220.
quint32 stableHash(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // The cast to quint8 comes first because char may be signed: a byte above 127 would
        // otherwise widen to a number with its upper 24 bits set and change the hash.
        hash ^= quint32(quint8(byte));
        hash *= 16777619u;
    }
    return hash;
}

int port(const QString &prefix)
{
    return port(prefix, bridgeNamespace());
}

// The result lies between 41000 and 60999. A hash of 3826002220 leaves 2220 after the division and
// gives port 43220. The remainder is taken while the hash is unsigned, so it cannot be negative.
int port(const QString &prefix, const QString &bridgeNamespace)
{
    return 41000 + int(stableHash(prefix + bridgeNamespace) % 20000u);
}

int mlxSpeechPort()
{
    return port(QString::fromLatin1(kMLXSpeechPortPrefix));
}

int omniVoicePort()
{
    return port(QString::fromLatin1(kOmniVoicePortPrefix));
}

// With the container name in the prefix, each Torch container hashes a different text even though
// all share one namespace.
QString torchBridgePortPrefix(const QString &containerName)
{
    return containerName + QStringLiteral("-port|");
}

// Afterwards the next engineRoot call for a container looks for legacy folders again, as in a
// fresh process.
void resetMigrationStateForTesting()
{
    QMutexLocker locker(&migrationLock());
    migratedContainerPaths().clear();
}

} // namespace quenla::SpeechStorage

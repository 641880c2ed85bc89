/*
 * Checks where SpeechStorage puts speech data: its folders, the namespace inside them, the ports
 * worked out from prefix and namespace, the move of an older bridge folder to its current place,
 * and the state of a Hugging Face cache. Each test builds real files under the test environment's
 * directories, calls the static functions and then looks at the disk. Migration remembers within
 * the process that it has run, so the Storage fixture resets that memory before each test. The
 * HubCache tests pass their cache folder in and need no such reset.
 */
#include "domain/SpeechStorage.h"
#include "foundation/QuenlaError.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace quenla;

namespace {

const QString kNamespace = QStringLiteral("com.quenla.app");

void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Gives the path a fixed access and modification time, so that tests about age do not depend on
// how fast they run.
void setModified(const QString &path, qint64 unixSeconds)
{
    utimbuf times{unixSeconds, unixSeconds};
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
}

// Builds an older install folder. The marker text tells afterwards which folder's data ended up
// where, and installed_models.json is what makes the folder count as installed.
QString makeLegacyRoot(const QString &container, const QString &name, bool installed,
                       qint64 modified, const QByteArray &marker)
{
    const QString root = QDir(container).filePath(name);
    writeFile(QDir(root).filePath(QStringLiteral("marker")), marker);
    if (installed)
        writeFile(QDir(root).filePath(QStringLiteral("installed_models.json")), "[\"x\"]");
    // The time must be set last, because creating a file in a folder updates the folder's own
    // modification time.
    setModified(root, modified);
    return root;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Storage : public ::testing::Test {
protected:
    // Without this, a migration done by an earlier test in the same process could keep a later one
    // from running.
    void SetUp() override { SpeechStorage::resetMigrationStateForTesting(); }
    QString container(const char *name = "MLXAudioBridge") const
    {
        return QDir(SpeechStorage::supportRoot()).filePath(QString::fromLatin1(name));
    }
};

TEST_F(Storage, foldersLieUnderTheSupportRoot)
{
    const QString root =
        QDir(test::currentEnvironment().dataHome()).filePath(QStringLiteral("Quenla"));
    EXPECT_EQ(SpeechStorage::supportRoot(), root);
    EXPECT_EQ(SpeechStorage::omniVoiceContainerDirectory(),
              root + QStringLiteral("/OmniVoiceBridge"));
    EXPECT_EQ(SpeechStorage::torchBridgeRoot(QStringLiteral("FishS2")),
              root + QStringLiteral("/FishS2/com.quenla.app"));
    // Asking for a path must not create the folder.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/FishS2")));

    // With the umask at 0 the system takes no permission bits away, so the 0700 checked below can
    // only come from the code that makes the folder. The old umask is put back before any check
    // can leave the test.
    const mode_t umask = ::umask(0);
    SpeechStorage::ensureDirectories();
    ::umask(umask);
    for (const char *folder :
         {"MLXAudioBridge/com.quenla.app/huggingface", "ReferenceVoices", "CommunityVoices"})
        EXPECT_TRUE(QFileInfo(root + u'/' + QLatin1String(folder)).isDir()) << folder;
    // The user's own voices are theirs alone, whatever the umask.
    struct stat voices {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(root + QStringLiteral("/ReferenceVoices")).constData(), &voices),
        0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(voices.st_mode & 07777, 0700u);
    SpeechStorage::ensureOmniVoiceDirectories();
    EXPECT_TRUE(
        QFileInfo(root + QStringLiteral("/OmniVoiceBridge/com.quenla.app/huggingface")).isDir());

    // A plain file now sits where the container folder has to go, so the folder cannot be made and
    // the call must throw.
    writeFile(root + QStringLiteral("/MLXSpeechBridge"));
    EXPECT_THROW(SpeechStorage::ensureMLXSpeechDirectories(), QuenlaError);
}

TEST_F(Storage, namespaceIsTheTrimmedBundleIdentifier)
{
    EXPECT_EQ(SpeechStorage::bridgeNamespace(), kNamespace);
    EXPECT_EQ(SpeechStorage::bridgeNamespace(std::nullopt), kNamespace);
    // An identifier that is blank after trimming counts as absent and falls back to the default
    // namespace.
    EXPECT_EQ(SpeechStorage::bridgeNamespace(QStringLiteral("   ")), kNamespace);
    EXPECT_EQ(SpeechStorage::bridgeNamespace(QStringLiteral("org.example.tts\n")),
              u"org.example.tts");
}

TEST_F(Storage, portsFollowTheHashOfPrefixAndNamespace)
{
    // These are the known values of 32-bit FNV-1a: the empty string gives the start value
    // unchanged, and "a" gives (2166136261 xor 0x61) * 16777619 modulo 2^32, which is 0xE40C292C.
    EXPECT_EQ(SpeechStorage::stableHash(QString()), 2166136261u);
    EXPECT_EQ(SpeechStorage::stableHash(QStringLiteral("a")), 0xE40C292Cu);
    // The ports are written out as numbers, so a change to the hash, a prefix or the default
    // namespace shows up here as a moved port.
    const std::vector<std::pair<QString, int>> expected{
        {QString::fromLatin1(SpeechStorage::kBridgePortPrefix), 59002},
        {QString::fromLatin1(SpeechStorage::kMLXSpeechPortPrefix), 48623},
        {QString::fromLatin1(SpeechStorage::kOmniVoicePortPrefix), 41132},
        {QString::fromLatin1(SpeechStorage::kFishS2PortPrefix), 44409},
        {SpeechStorage::torchBridgePortPrefix(QStringLiteral("ChatterboxBridge")), 50048},
        {SpeechStorage::torchBridgePortPrefix(QStringLiteral("Qwen3Bridge")), 55740},
    };
    for (const auto &[prefix, port] : expected)
        EXPECT_EQ(SpeechStorage::port(prefix), port) << prefix.toStdString();
    EXPECT_EQ(SpeechStorage::mlxSpeechPort(), 48623);
    EXPECT_EQ(SpeechStorage::omniVoicePort(), 41132);
    // Whatever the namespace, even an empty or non-ASCII one, the port must stay within 41000 to
    // 60999, both ends included.
    for (const char *ns : {"", "x", "org.example.other", "ü"}) {
        const int port = SpeechStorage::port(QStringLiteral("bridge-port|"), QString::fromUtf8(ns));
        EXPECT_GE(port, 41000);
        EXPECT_LE(port, 60999);
    }
}

TEST_F(Storage, legacyRootsAreOlderInstallFoldersBestFirst)
{
    const QString c = container();
    // Installed folders come first, and within each group the newer one leads. So 5e6f
    // (1500000000) precedes 3c4d (1000000000), and 1a2b comes last although it is the newest,
    // because it has no metadata.
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-1a2b"), false, 2000000000, "newer");
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-3c4d"), true, 1000000000, "older");
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-5e6f"), true, 1500000000, "middle");
    // This and the next three are left out: a hidden name, a suffix with a letter that is no hex
    // digit, the current folder itself, and a plain file instead of a folder.
    makeLegacyRoot(c, QStringLiteral(".com.quenla.app-7777"), true, 1900000000, "hidden");
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-beta"), true, 1900000000, "other copy");
    makeLegacyRoot(c, QStringLiteral("com.quenla.app"), true, 1900000000, "current");
    writeFile(QDir(c).filePath(QStringLiteral("com.quenla.app-abcd0000")));

    const auto roots = SpeechStorage::legacyBridgeRoots(c);
    QStringList names;
    for (const auto &root : roots)
        names << QFileInfo(root.path).fileName();
    EXPECT_EQ(names,
              (QStringList{"com.quenla.app-5e6f", "com.quenla.app-3c4d", "com.quenla.app-1a2b"}));
    EXPECT_TRUE(roots[0].hasInstalledMetadata);
    EXPECT_FALSE(roots[2].hasInstalledMetadata);
    // A container that does not exist gives an empty list, not an error.
    EXPECT_TRUE(SpeechStorage::legacyBridgeRoots(container("Missing")).empty());
}

TEST_F(Storage, migrationMovesTheBestRootOnceAndKeepsTheOthers)
{
    const QString c = container();
    const QString engineRoot = QDir(c).filePath(kNamespace);
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-1a2b"), false, 2000000000, "newer");
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-3c4d"), true, 1000000000, "older");
    // The engine root already exists but has no installed_models.json, so it must not block the
    // migration.
    writeFile(QDir(engineRoot).filePath(QStringLiteral("partial")), "left from a failed set-up");

    SpeechStorage::migrateLegacyBridgeRootIfNeeded(c, engineRoot);
    // The marker shows that the installed folder won over the newer one without metadata.
    EXPECT_EQ(readFile(QDir(engineRoot).filePath(QStringLiteral("marker"))), "older");
    EXPECT_TRUE(
        QFileInfo::exists(QDir(engineRoot).filePath(QStringLiteral("installed_models.json"))));
    // The old contents of the engine root are replaced, not merged with the migrated ones.
    EXPECT_FALSE(QFileInfo::exists(QDir(engineRoot).filePath(QStringLiteral("partial"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(c).filePath(QStringLiteral("com.quenla.app-3c4d"))));
    // A root that was not migrated keeps its data.
    EXPECT_EQ(readFile(QDir(c).filePath(QStringLiteral("com.quenla.app-1a2b/marker"))), "newer");
    // No dot-named working folder may stay behind. QDir::Hidden is needed because entryList
    // otherwise leaves such names out.
    EXPECT_TRUE(QDir(c)
                    .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral(".com.quenla.app"))
                    .isEmpty());

    // The engine root is gone and a fresh candidate is present, yet asking for the root again in
    // the same process must neither move that candidate nor create the folder.
    QDir(engineRoot).removeRecursively();
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-9999"), true, 2100000000, "late");
    SpeechStorage::engineRoot(c);
    EXPECT_FALSE(QFileInfo::exists(engineRoot));
    EXPECT_TRUE(QFileInfo::exists(QDir(c).filePath(QStringLiteral("com.quenla.app-9999"))));
}

TEST_F(Storage, migrationLeavesEverythingWhenTheEngineRootIsInstalled)
{
    const QString c = container("OmniVoiceBridge");
    const QString engineRoot = QDir(c).filePath(kNamespace);
    // The file's presence is enough to count as installed, even though its list is empty.
    writeFile(QDir(engineRoot).filePath(QStringLiteral("installed_models.json")), "[]");
    makeLegacyRoot(c, QStringLiteral("com.quenla.app-3c4d"), true, 1000000000, "older");

    SpeechStorage::migrateLegacyBridgeRootIfNeeded(c, engineRoot);
    EXPECT_EQ(readFile(QDir(engineRoot).filePath(QStringLiteral("installed_models.json"))), "[]");
    EXPECT_EQ(readFile(QDir(c).filePath(QStringLiteral("com.quenla.app-3c4d/marker"))), "older");
}

class HubCache : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so the path follows the current environment.
    // It must stay declared before repo, which is initialised from it.
    QString home = QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("hf"));
    // The cache names a repository's folder after its id with the slash written as two hyphens, so
    // org/model becomes models--org--model.
    QString repo = QDir(home).filePath(QStringLiteral("hub/models--org--model"));
    const QString id = QStringLiteral("org/model");
};

TEST_F(HubCache, completeOnlyWithAWholeSnapshotAndNoIncompleteFile)
{
    EXPECT_FALSE(SpeechStorage::hasCompleteHuggingFaceSnapshot(id, home));
    // A snapshot folder with nothing in it is not a complete snapshot.
    QDir().mkpath(repo + QStringLiteral("/snapshots/rev1"));
    EXPECT_FALSE(SpeechStorage::hasCompleteHuggingFaceSnapshot(id, home));

    writeFile(repo + QStringLiteral("/blobs/aaa"));
    QDir().mkpath(repo + QStringLiteral("/snapshots/rev0"));
    // The link target is relative to the link's own folder, so it points to blobs/missing in the
    // repository, which does not exist. A dangling link must not count as a file.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../blobs/missing"),
                            repo + QStringLiteral("/snapshots/rev0/config.json")));
    EXPECT_FALSE(SpeechStorage::hasCompleteHuggingFaceSnapshot(id, home));

    // rev1 now has a link that resolves, and that one whole snapshot is enough although rev0 is
    // still broken.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../blobs/aaa"),
                            repo + QStringLiteral("/snapshots/rev1/model.safetensors")));
    EXPECT_TRUE(SpeechStorage::hasCompleteHuggingFaceSnapshot(id, home));

    // A single unfinished blob makes the repository incomplete, even though rev1 still resolves.
    writeFile(repo + QStringLiteral("/blobs/bbb.incomplete"));
    EXPECT_FALSE(SpeechStorage::hasCompleteHuggingFaceSnapshot(id, home));
    QFile::remove(repo + QStringLiteral("/blobs/bbb.incomplete"));
    // The search for unfinished files must also reach subfolders of a snapshot.
    writeFile(repo + QStringLiteral("/snapshots/rev1/sub/part.incomplete"));
    EXPECT_FALSE(SpeechStorage::hasCompleteHuggingFaceSnapshot(id, home));
    // An id containing a path step is answered with false here, whereas removal throws for one.
    EXPECT_FALSE(SpeechStorage::hasCompleteHuggingFaceSnapshot(QStringLiteral("../hub"), home));
}

TEST_F(HubCache, removalDeletesTheRepositoryAndItsLocks)
{
    // Removing a repository that is not in the cache is no error.
    EXPECT_NO_THROW(SpeechStorage::removeHuggingFaceSnapshot(id, home));
    writeFile(repo + QStringLiteral("/snapshots/rev1/a"));
    writeFile(home + QStringLiteral("/hub/.locks/models--org--model/x.lock"));
    // A neighbour from the same organisation, which the removal must leave alone.
    writeFile(home + QStringLiteral("/hub/models--org--other/keep"));
    SpeechStorage::removeHuggingFaceSnapshot(id, home);
    EXPECT_FALSE(QFileInfo::exists(repo));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/hub/.locks/models--org--model")));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/hub/models--org--other/keep")));
    EXPECT_THROW(SpeechStorage::removeHuggingFaceSnapshot(QStringLiteral("org/../.."), home),
                 QuenlaError);
}

} // namespace

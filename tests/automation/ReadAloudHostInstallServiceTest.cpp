/*
 * Checks the manifests that let browsers start the read-aloud host: their exact text, the browsers
 * they are made for, and when they are written. The first three tests work on manifestData,
 * chromiumOrigin and manifests, with no browser folders on disk. The last two build a Fixture with
 * a helper and a home folder, then call registerIfNeeded, whose result is the list of manifests
 * written by that call. Within one test the fixtures share the environment's root folder, so files
 * left by one are seen by the next.
 */
#include "automation/ReadAloudHostInstallService.h"

#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace quenla;
namespace registration = quenla::ReadAloudHostInstallService;

namespace {

const QString kManifest = QStringLiteral("/NativeMessagingHosts/com.quenla.readaloud.json");

// A file that cannot be opened reads as empty, so two missing files would compare as equal. Check
// that a file was written before comparing its contents.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders as needed. The default permissions include the owner's execute bit,
// so a helper made without naming any counts as one that can be started.
void makeFile(const QString &path, const QByteArray &data = {},
              QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                     QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    file.setPermissions(permissions);
}

// A helper that can be started plus an empty configuration folder, the state in which registration
// is expected to work. Nothing is removed on destruction, so a test that makes several must clear
// the folders itself.
struct Fixture {
    QString root = test::currentEnvironment().root();
    registration::Place place;

    Fixture()
    {
        place.helperPath = root + QStringLiteral("/copy/libexec/quenla/quenla-read-aloud-host");
        place.home = root + QStringLiteral("/home");
        place.configHome = root + QStringLiteral("/home/.config");
        place.tempPath = root + QStringLiteral("/tmp");
        makeFile(place.helperPath, "#!/bin/sh\n");
        QDir().mkpath(place.configHome);
    }
    // The browser is a folder below the configuration folder and may itself hold a slash.
    // "chromium" gives .config/chromium/NativeMessagingHosts/com.quenla.readaloud.json under the
    // fixture's home.
    QString chromium(const char *browser) const
    {
        return place.configHome + u'/' + QLatin1String(browser) + kManifest;
    }
    QString firefox() const
    {
        return place.home +
               QStringLiteral("/.mozilla/native-messaging-hosts/com.quenla.readaloud.json");
    }
};

} // namespace

TEST(ReadAloudHostInstallService, writesAStableManifestWithSortedKeysAndPlainSlashes)
{
    // The text is compared byte for byte, so a change in indentation, key order, slash escaping or
    // the final newline fails here.
    const QByteArray expected =
        "{\n"
        "    \"allowed_origins\": [\n"
        "        \"chrome-extension://noihjepkeimfheikllpjocnkocmigdjg/\"\n"
        "    ],\n"
        "    \"description\": \"Quenla Read Aloud: lets the browser extension use Quenla voices "
        "on this computer\",\n"
        "    \"name\": \"com.quenla.readaloud\",\n"
        "    \"path\": \"/opt/Quenla/libexec/quenla/quenla-read-aloud-host\",\n"
        "    \"type\": \"stdio\"\n"
        "}\n";
    EXPECT_EQ(registration::manifestData(
                  QStringLiteral("/opt/Quenla/libexec/quenla/quenla-read-aloud-host"),
                  QStringLiteral("allowed_origins"), {registration::chromiumOrigin()}),
              expected);
    const QJsonObject firefox =
        QJsonDocument::fromJson(registration::manifestData(QStringLiteral("/h"),
                                                           QStringLiteral("allowed_extensions"),
                                                           {registration::firefoxAddOnID()}))
            .object();
    // QJsonObject returns its keys sorted whatever their order in the text, so this checks which
    // keys exist; the order is covered by the byte comparison above.
    EXPECT_EQ(firefox.keys(),
              (QStringList{"allowed_extensions", "description", "name", "path", "type"}));
    EXPECT_TRUE(registration::firefoxAddOnID().contains(u'@'));
}

TEST(ReadAloudHostInstallService, allowsTheTestExtensionWhoseKeyGivesItsIdentifier)
{
    // Chromium names an unpacked extension with a "key" by the SHA-256 of the key's DER bytes:
    // the first 32 hexadecimal digits, each written as a letter from a to p.
    const QJsonObject manifest =
        QJsonDocument::fromJson(contents(test::fixturePath("read-aloud-extension/manifest.json")))
            .object();
    const QByteArray der =
        QByteArray::fromBase64(manifest.value(QStringLiteral("key")).toString().toLatin1());
    // An unreadable fixture or a missing key would decode to no bytes and still give a valid hash,
    // so the size is checked before hashing.
    ASSERT_GT(der.size(), 200);
    const QByteArray digits =
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().left(32);
    QString id;
    // A digit is read as a number from 0 to 15 and added to 'a': '0' becomes a, '3' becomes d and
    // 'f' becomes p.
    for (const char digit : digits)
        id += QChar(u'a' + QByteArray(1, digit).toInt(nullptr, 16));
    EXPECT_EQ(registration::chromiumOrigin(), QStringLiteral("chrome-extension://%1/").arg(id));
}

TEST(ReadAloudHostInstallService, listsAManifestForEachBrowserThatHasAFolder)
{
    // Folders are taken below the configuration folder unless they start with a slash. The
    // expected names are listed in the order the manifests must come in.
    struct Case {
        QStringList folders;
        QStringList expected;
    };
    const QString config = QStringLiteral("/h/.config");
    // With no folder at all, google-chrome is still listed. The last row gives the folders in
    // another order than the result, and has both Mozilla folders, which must lead to a single
    // Firefox manifest. A "mozilla" folder in the configuration folder counts for Firefox as well,
    // but the manifest still goes to .mozilla in the home folder.
    const Case cases[] = {
        {{}, {"google-chrome"}},
        {{"BraveSoftware/Brave-Browser", "google-chrome", "/h/.mozilla"},
         {"google-chrome", "BraveSoftware/Brave-Browser", "firefox"}},
        {{"mozilla"}, {"google-chrome", "firefox"}},
        {{"vivaldi", "microsoft-edge", "chromium", "google-chrome-unstable", "google-chrome-beta",
          "mozilla", "/h/.mozilla"},
         {"google-chrome", "google-chrome-beta", "google-chrome-unstable", "chromium",
          "microsoft-edge", "vivaldi", "firefox"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folders.join(u',').toStdString());
        QSet<QString> present;
        for (const QString &folder : c.folders)
            present << (folder.startsWith(u'/') ? folder : config + u'/' + folder);
        // The test's own lookup stands in for the disk, so the /h paths need not exist.
        const auto list =
            registration::manifests(QStringLiteral("/p/host"), QStringLiteral("/h"), config,
                                    [&](const QString &path) { return present.contains(path); });
        QStringList paths;
        for (const registration::Manifest &manifest : list)
            paths << manifest.path;
        QStringList expected;
        for (const QString &name : c.expected)
            expected << (name == QLatin1String("firefox")
                             ? QStringLiteral(
                                   "/h/.mozilla/native-messaging-hosts/com.quenla.readaloud.json")
                             : config + u'/' + name + kManifest);
        EXPECT_EQ(paths, expected);
        // Firefox names its permitted callers under allowed_extensions; the manifests for the
        // other browsers must not have that key.
        for (const registration::Manifest &manifest : list)
            EXPECT_EQ(manifest.data.contains("allowed_extensions"),
                      manifest.path.contains(QLatin1String(".mozilla")));
    }
}

TEST(ReadAloudHostInstallService, writesOnlyWhatChangedAndSkipsWhatCannotBeWritten)
{
    Fixture f;
    QDir().mkpath(f.place.configHome + QStringLiteral("/chromium"));
    QDir().mkpath(f.place.home + QStringLiteral("/.mozilla"));
    // A plain file where a browser's folder would be must not get a manifest, nor stop the others
    // from being written.
    makeFile(f.place.configHome + QStringLiteral("/vivaldi"), "not a folder");

    const QStringList first = registration::registerIfNeeded(f.place);
    // google-chrome is in the result although its folder was not made beforehand.
    EXPECT_EQ(first,
              (QStringList{f.chromium("google-chrome"), f.chromium("chromium"), f.firefox()}));
    EXPECT_EQ(contents(f.chromium("google-chrome")), contents(f.chromium("chromium")));
    const QJsonObject firefox = QJsonDocument::fromJson(contents(f.firefox())).object();
    EXPECT_EQ(firefox.value(QStringLiteral("path")).toString(), f.place.helperPath);
    EXPECT_TRUE(firefox.contains(QStringLiteral("allowed_extensions")));
    for (const QString &path : first) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u) << path.toStdString();
        // The manifest must be the sole entry in its folder, hidden files included, so a temporary
        // file left over from writing would fail here.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath())
                      .entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("com.quenla.readaloud.json")});
    }
    EXPECT_FALSE(QFileInfo::exists(f.chromium("vivaldi")));

    // Nothing changed: nothing written.
    const QDateTime written = QFileInfo(f.chromium("google-chrome")).lastModified();
    EXPECT_EQ(registration::registerIfNeeded(f.place), QStringList());
    // The modification time catches a file that was rewritten with the same bytes but left out of
    // the result.
    EXPECT_EQ(QFileInfo(f.chromium("google-chrome")).lastModified(), written);

    // A copy elsewhere takes every manifest with it.
    registration::Place moved = f.place;
    moved.helperPath = f.root + QStringLiteral("/moved/libexec/quenla/quenla-read-aloud-host");
    makeFile(moved.helperPath, "#!/bin/sh\n");
    EXPECT_EQ(registration::registerIfNeeded(moved), first);
    EXPECT_TRUE(contents(f.chromium("chromium")).contains(moved.helperPath.toUtf8()));

    // A plain file where Chrome's folder belongs fails that one alone.
    QDir(f.place.configHome + QStringLiteral("/google-chrome")).removeRecursively();
    makeFile(f.place.configHome + QStringLiteral("/google-chrome"), "in the way");
    // The Chromium and Firefox manifests still name the moved helper from the step above, so going
    // back to the first place rewrites both. Without that move they would be unchanged and missing
    // from the result.
    EXPECT_EQ(registration::registerIfNeeded(f.place),
              (QStringList{f.chromium("chromium"), f.firefox()}));
}

TEST(ReadAloudHostInstallService, writesNothingForAHostThatNoBrowserCouldStart)
{
    struct Case {
        const char *what;
        std::function<void(Fixture &)> change;
    };
    // Each row spoils one thing in a fixture that would otherwise be registered, so a manifest
    // that appears points at the check for that row.
    const Case cases[] = {
        {"no host", [](Fixture &f) { QFile::remove(f.place.helperPath); }},
        {"not executable",
         [](Fixture &f) {
             QFile::setPermissions(f.place.helperPath,
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         }},
        {"a folder",
         [](Fixture &f) {
             QFile::remove(f.place.helperPath);
             // Folders normally carry execute bits, so a check for the execute permission alone
             // would accept this one.
             QDir().mkpath(f.place.helperPath);
         }},
        {"AppImage", [](Fixture &f) { f.place.runsFromAppImage = true; }},
        {"Flatpak", [](Fixture &f) { f.place.runsInFlatpak = true; }},
        {"AppImage mount",
         [](Fixture &f) {
             // The helper exists, can be executed, and neither flag is set. What rules it out is
             // its place: a .mount_ folder below the temporary folder.
             f.place.helperPath =
                 f.place.tempPath + QStringLiteral("/.mount_QuenlaX1/usr/libexec/quenla/host");
             makeFile(f.place.helperPath, "#!/bin/sh\n");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.change(f);
        EXPECT_EQ(registration::registerIfNeeded(f.place), QStringList());
        // Even the browser's folder must be missing, so the refusal has to come before any folder
        // is made.
        EXPECT_FALSE(QFileInfo::exists(f.place.configHome + QStringLiteral("/google-chrome")));
        // The next row's Fixture uses the same paths. The row that puts a folder at the helper's
        // path would otherwise make the next makeFile fail to open it.
        QDir(f.root + QStringLiteral("/copy")).removeRecursively();
        QDir(f.root + QStringLiteral("/tmp")).removeRecursively();
    }
}

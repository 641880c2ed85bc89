/*
 * Registers the read-aloud helper with the user's browsers by writing native-messaging manifests.
 * registerIfNeeded() first rejects a helper that is not executable or whose location a browser
 * cannot rely on, then manifests() works out which files should exist, and write() brings them up
 * to date. Facts about the machine are gathered in Place::current() and passed along as values, so
 * the deciding code runs on any given folders. The result lists only the files that were
 * rewritten.
 */
#include "automation/ReadAloudHostInstallService.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace quenla::ReadAloudHostInstallService {

namespace {

// Begins with a slash because it is appended directly to a browser's configuration folder.
const QString kManifestFile =
    QStringLiteral("/NativeMessagingHosts/") + QLatin1String(hostName) + QStringLiteral(".json");

// Chromium's family under the configuration folder. Google Chrome always gets a manifest, so
// that a Chrome installed later finds the host at once; the others only where they have a folder.
const char *const kChromiumFolders[] = {
    "google-chrome", "google-chrome-beta",          "google-chrome-unstable",
    "chromium",      "BraveSoftware/Brave-Browser", "microsoft-edge",
    "vivaldi",
};

// stat() follows links, so a link to the helper passes. The test for a regular file is needed
// because a directory can carry execute permission too.
bool isExecutableFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    return ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(name.constData(), X_OK) == 0;
}

// True only when the file was replaced. Both an up-to-date manifest and a failure give false, so
// callers cannot tell these two apart.
bool writeOne(const Manifest &manifest)
{
    // Compared byte for byte, so that repeated runs leave an unchanged manifest alone; a moved
    // helper changes the path inside and causes a rewrite.
    QFile current(manifest.path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == manifest.data)
        return false;
    current.close();
    const QFileInfo info(manifest.path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // Written beside the target and then put in its place, so that a browser does not read a
    // half-written manifest.
    const QString staging = hiddenTemporarySibling(info.absoluteFilePath());
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Browsers read it as the user; nothing in it is secret.
    ::fchmod(file.handle(), 0644);
    // flush() has to come before fsync(): it hands Qt's buffer to the system, and fsync() can only
    // store what has arrived there.
    const bool written = file.write(manifest.data) == manifest.data.size() && file.flush() &&
                         ::fsync(file.handle()) == 0;
    file.close();
    if (!written) {
        QFile::remove(staging);
        return false;
    }
    try {
        replaceFileAtomically(staging, info.absoluteFilePath());
    } catch (const AtomicFileError &) {
        return false;
    }
    return true;
}

} // namespace

Place Place::current()
{
    Place place;
    place.helperPath = AppPaths::helperDirectory() + QStringLiteral("/quenla-read-aloud-host");
    place.home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one, since it would depend on the
    // current directory; both lead to ~/.config.
    place.configHome = !config.isEmpty() && QDir::isAbsolutePath(config)
                           ? config
                           : place.home + QStringLiteral("/.config");
    place.tempPath = QDir::tempPath();
    place.runsFromAppImage = !qEnvironmentVariableIsEmpty("APPIMAGE");
    place.runsInFlatpak = QFileInfo::exists(QStringLiteral("/.flatpak-info"));
    return place;
}

QString chromiumOrigin()
{
    // Chromium matches the whole origin, so the closing slash belongs to it.
    return QStringLiteral("chrome-extension://" QUENLA_READALOUD_CHROMIUM_ID "/");
}

QString firefoxAddOnID()
{
    return QStringLiteral(QUENLA_READALOUD_FIREFOX_ID);
}

// The two browser families differ only in `key` and its values: `allowed_origins` with origins for
// Chromium, `allowed_extensions` with add-on ids for Firefox.
QByteArray manifestData(const QString &helperPath, const QString &key, const QStringList &values)
{
    QJsonObject manifest{
        {QStringLiteral("name"), QLatin1String(hostName)},
        {QStringLiteral("description"),
         QStringLiteral(
             "Quenla Read Aloud: lets the browser extension use Quenla voices on this computer")},
        {QStringLiteral("path"), helperPath},
        {QStringLiteral("type"), QStringLiteral("stdio")},
        {key, QJsonArray::fromStringList(values)},
    };
    return serializeJson(manifest, JsonFormat::Pretty);
}

// Only computes the list and writes nothing. With just a `chromium` folder present, it holds two
// manifests, one for google-chrome and one for chromium; a ~/.config/mozilla folder adds a third
// under ~/.mozilla.
std::vector<Manifest> manifests(const QString &helperPath, const QString &home,
                                const QString &configHome,
                                const std::function<bool(const QString &)> &directoryExists)
{
    std::vector<Manifest> list;
    const QByteArray chromium =
        manifestData(helperPath, QStringLiteral("allowed_origins"), {chromiumOrigin()});
    for (const char *name : kChromiumFolders) {
        const QString folder = configHome + u'/' + QLatin1String(name);
        // Compares pointers, not text: `name` is a copy of the array's element, so this holds for
        // the first entry. Google Chrome must therefore stay first in the list.
        if (name == kChromiumFolders[0] || directoryExists(folder))
            list.push_back({folder + kManifestFile, chromium});
    }
    // Newer Firefox keeps its profiles in ~/.config/mozilla, yet reads native-messaging
    // manifests only from ~/.mozilla.
    if (directoryExists(home + QStringLiteral("/.mozilla")) ||
        directoryExists(configHome + QStringLiteral("/mozilla")))
        list.push_back(
            {home + QStringLiteral("/.mozilla/native-messaging-hosts/") + QLatin1String(hostName) +
                 QStringLiteral(".json"),
             manifestData(helperPath, QStringLiteral("allowed_extensions"), {firefoxAddOnID()})});
    return list;
}

// A manifest that cannot be written is left out of the result, and the remaining ones are still
// tried.
QStringList write(const std::vector<Manifest> &manifests)
{
    QStringList written;
    for (const Manifest &manifest : manifests)
        if (writeOne(manifest))
            written << manifest.path;
    return written;
}

QStringList registerIfNeeded(const Place &place)
{
    if (!isExecutableFile(place.helperPath))
        return {};
    // A copy that runs from an AppImage's mount or inside a Flatpak sandbox sits where a browser
    // outside cannot start it, or not for long.
    if (place.runsFromAppImage || place.runsInFlatpak)
        return {};
    // Cleaned first, so that the prefix test below is not misled by doubled slashes or `..` parts.
    const QString path = QDir::cleanPath(place.helperPath);
    // Catches an AppImage mount even when APPIMAGE is not set. /tmp is tested as well because the
    // temporary folder may be set elsewhere: /tmp/.mount_abc/usr/helper is rejected either way,
    // while /tmp/build/helper is accepted.
    for (const QString &temporary : {place.tempPath, QStringLiteral("/tmp")})
        if (path.startsWith(QDir::cleanPath(temporary) + QStringLiteral("/.mount_")))
            return {};
    return write(manifests(path, place.home, place.configHome,
                           [](const QString &folder) { return QFileInfo(folder).isDir(); }));
}

// Reads the environment afresh on each call, so nothing is remembered between calls.
QStringList registerIfNeeded()
{
    return registerIfNeeded(Place::current());
}

} // namespace quenla::ReadAloudHostInstallService

#include "foundation/DefaultsStore.h"

#include "foundation/AppPaths.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

QString DefaultsStore::defaultUserFile()
{
    return QDir(AppPaths::configDirectory()).filePath(QStringLiteral("Quenla.conf"));
}

QString DefaultsStore::defaultManagedFile()
{
    return QStringLiteral("/etc/xdg/Quenla/policy.conf");
}

namespace {

// QSettings reads its file with a blocking open and read: a FIFO in the place of the file would
// hold up the reading thread for good, and a folder or a device is no settings file either. Only a
// regular file (links followed) is read, and only where nothing is is a new file written.
bool isRegularOrAbsent(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return true;
    return S_ISREG(status.st_mode);
}

std::unique_ptr<QSettings> openUserFile(const QString &path)
{
    if (!isRegularOrAbsent(path)) {
        qCWarning(lcSettings).noquote() << path << "is not a regular file; it is not read";
        return nullptr;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

DefaultsStore::DefaultsStore(QObject *parent)
    : DefaultsStore(defaultUserFile(), defaultManagedFile(), parent)
{
}

DefaultsStore::DefaultsStore(const QString &userFile, const QString &managedFile, QObject *parent)
    : QObject(parent)
    , m_userFile(userFile)
    , m_managedFile(managedFile)
{
    // The settings hold the user's words (style instructions, voice designs): their folder and
    // file are readable by the user alone, also those an earlier version wrote.
    makePrivateFolder(QFileInfo(userFile).absolutePath());
    makeFilePrivate(userFile);
    m_user = openUserFile(userFile);
    refreshManagedValues();
}

DefaultsStore::~DefaultsStore() = default;

DefaultsStore &DefaultsStore::standard()
{
    static DefaultsStore *store = new DefaultsStore();
    return *store;
}

bool DefaultsStore::contains(const QString &key) const
{
    return isForced(key) || (m_user && m_user->contains(key));
}

QVariant DefaultsStore::value(const QString &key, const QVariant &fallback) const
{
    if (auto forced = forcedValue(key))
        return *forced;
    return m_user ? m_user->value(key, fallback) : fallback;
}

std::optional<QString> DefaultsStore::string(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    return value(key).toString();
}

bool DefaultsStore::boolean(const QString &key, bool fallback) const
{
    if (!contains(key))
        return fallback;
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes" || text == u"1")
            return true;
        if (text == u"false" || text == u"no" || text == u"0")
            return false;
        return fallback;
    }
    return stored.toBool();
}

qint64 DefaultsStore::integer(const QString &key, qint64 fallback) const
{
    bool ok = false;
    const qint64 result = value(key).toLongLong(&ok);
    return ok ? result : fallback;
}

double DefaultsStore::real(const QString &key, double fallback) const
{
    bool ok = false;
    const double result = value(key).toDouble(&ok);
    return ok ? result : fallback;
}

QStringList DefaultsStore::stringList(const QString &key) const
{
    return value(key).toStringList();
}

namespace {

// Whether storing the value would leave the file as it is. The file keeps a yes/no or a whole
// number as its text, which reads back as a string; QVariant's own comparison converts between
// the two loosely ("3600" or "yes" equals true), so storing a flag over such text was skipped
// and the user's choice lost. The same text, or the same value of the same type, is the same.
bool storedAsSame(const QVariant &stored, const QVariant &value)
{
    if (stored.typeId() == value.typeId())
        return stored == value;
    if (stored.typeId() != QMetaType::QString)
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return stored.toString() == value.toString();
    default:
        return false;
    }
}

} // namespace

bool DefaultsStore::setValue(const QString &key, const QVariant &value)
{
    if (m_user && m_user->contains(key) && storedAsSame(m_user->value(key), value))
        return true;
    if (!writeUser(key, value))
        return false;
    emit valueChanged(key);
    return true;
}

bool DefaultsStore::remove(const QString &key)
{
    if (!m_user || !m_user->contains(key))
        return true;
    if (!writeUser(key, std::nullopt))
        return false;
    emit valueChanged(key);
    return true;
}

bool DefaultsStore::writeUser(const QString &key, const std::optional<QVariant> &value)
{
    // Something other than a file in its place is left alone; the store keeps what it read.
    if (!isRegularOrAbsent(m_userFile)) {
        qCWarning(lcSettings).noquote() << "Could not write" << m_userFile;
        return false;
    }
    // QSettings keeps the first error it met for the life of the object, so a store that failed
    // once is opened afresh before it can tell whether this write succeeds.
    if (!m_user || m_user->status() != QSettings::NoError)
        reopenUser();
    if (!m_user)
        return false;
    const std::optional<QVariant> previous =
        m_user->contains(key) ? std::optional<QVariant>(m_user->value(key)) : std::nullopt;
    if (value)
        m_user->setValue(key, *value);
    else
        m_user->remove(key);
    m_user->sync();
    if (m_user->status() == QSettings::NoError) {
        // The first write creates the file with the umask's mode, which QSettings then keeps.
        makeFilePrivate(m_userFile);
        return true;
    }
    qCWarning(lcSettings).noquote() << "Could not write" << m_userFile;
    if (previous)
        m_user->setValue(key, *previous);
    else
        m_user->remove(key);
    reopenUser();
    return false;
}

void DefaultsStore::reopenUser()
{
    m_user.reset();
    m_user = openUserFile(m_userFile);
}

std::optional<bool> DefaultsStore::storedBoolean(const QString &key) const
{
    // One lookup: an absent key reads as an invalid value.
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = stored.toString();
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return std::nullopt;
}

std::shared_ptr<QSettings> DefaultsStore::managed() const
{
    std::lock_guard guard(m_managedLock);
    return m_managed;
}

bool DefaultsStore::isForced(const QString &key) const
{
    const std::shared_ptr<QSettings> forced = managed();
    return forced && forced->contains(key);
}

std::optional<QVariant> DefaultsStore::forcedValue(const QString &key) const
{
    const std::shared_ptr<QSettings> forced = managed();
    if (!forced || !forced->contains(key))
        return std::nullopt;
    return forced->value(key);
}

void DefaultsStore::refreshManagedValues()
{
    if (m_managedFile.isEmpty())
        return;
    // What identifies one version of the file: a new file renamed into place, an edit in place
    // and a removal all change it. Anything but a regular file counts as no file.
    QString stamp;
    struct stat status = {};
    const QByteArray path = QFile::encodeName(m_managedFile);
    if (::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(path.constData(), R_OK) == 0)
        stamp = QStringLiteral("%1:%2:%3:%4.%5")
                    .arg(status.st_dev)
                    .arg(status.st_ino)
                    .arg(status.st_size)
                    .arg(status.st_mtim.tv_sec)
                    .arg(status.st_mtim.tv_nsec);
    std::lock_guard guard(m_managedLock);
    if (stamp == m_managedStamp && (m_managed || stamp.isEmpty()))
        return;
    m_managedStamp = stamp;
    if (stamp.isEmpty())
        m_managed.reset();
    else
        m_managed = std::make_shared<QSettings>(m_managedFile, QSettings::IniFormat);
}

QString DefaultsStore::userFile() const
{
    return m_user ? m_user->fileName() : QFileInfo(m_userFile).absoluteFilePath();
}

} // namespace quenla

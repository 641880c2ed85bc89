#include "foundation/DefaultsStore.h"

#include "foundation/AppPaths.h"
#include "foundation/Logging.h"

#include <QDir>
#include <QFileInfo>

namespace quenla {

QString DefaultsStore::defaultUserFile()
{
    return QDir(AppPaths::configDirectory()).filePath(QStringLiteral("Quenla.conf"));
}

QString DefaultsStore::defaultManagedFile()
{
    return QStringLiteral("/etc/xdg/Quenla/policy.conf");
}

DefaultsStore::DefaultsStore(QObject *parent)
    : DefaultsStore(defaultUserFile(), defaultManagedFile(), parent)
{
}

DefaultsStore::DefaultsStore(const QString &userFile, const QString &managedFile, QObject *parent)
    : QObject(parent)
    , m_userFile(userFile)
    , m_user(std::make_unique<QSettings>(userFile, QSettings::IniFormat))
{
    QDir().mkpath(QFileInfo(userFile).absolutePath());
    if (!managedFile.isEmpty() && QFileInfo(managedFile).isReadable())
        m_managed = std::make_unique<QSettings>(managedFile, QSettings::IniFormat);
}

DefaultsStore::~DefaultsStore() = default;

DefaultsStore &DefaultsStore::standard()
{
    static DefaultsStore *store = new DefaultsStore();
    return *store;
}

bool DefaultsStore::contains(const QString &key) const
{
    return isForced(key) || m_user->contains(key);
}

QVariant DefaultsStore::value(const QString &key, const QVariant &fallback) const
{
    if (auto forced = forcedValue(key))
        return *forced;
    return m_user->value(key, fallback);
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

bool DefaultsStore::setValue(const QString &key, const QVariant &value)
{
    if (m_user->contains(key) && m_user->value(key) == value)
        return true;
    if (!writeUser(key, value))
        return false;
    emit valueChanged(key);
    return true;
}

bool DefaultsStore::remove(const QString &key)
{
    if (!m_user->contains(key))
        return true;
    if (!writeUser(key, std::nullopt))
        return false;
    emit valueChanged(key);
    return true;
}

bool DefaultsStore::writeUser(const QString &key, const std::optional<QVariant> &value)
{
    // QSettings keeps the first error it met for the life of the object, so a store that failed
    // once is opened afresh before it can tell whether this write succeeds.
    if (m_user->status() != QSettings::NoError)
        reopenUser();
    const std::optional<QVariant> previous =
        m_user->contains(key) ? std::optional<QVariant>(m_user->value(key)) : std::nullopt;
    if (value)
        m_user->setValue(key, *value);
    else
        m_user->remove(key);
    m_user->sync();
    if (m_user->status() == QSettings::NoError)
        return true;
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
    m_user = std::make_unique<QSettings>(m_userFile, QSettings::IniFormat);
}

bool DefaultsStore::isForced(const QString &key) const
{
    return m_managed && m_managed->contains(key);
}

std::optional<QVariant> DefaultsStore::forcedValue(const QString &key) const
{
    if (!isForced(key))
        return std::nullopt;
    return m_managed->value(key);
}

QString DefaultsStore::userFile() const
{
    return m_user->fileName();
}

} // namespace quenla

#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

namespace quenla {

// The user's defaults (keys such as "com.quenla.settings"), kept in
// $XDG_CONFIG_HOME/Quenla/Quenla.conf, and the organisation's forced values from a read-only
// managed file (/etc/xdg/Quenla/policy.conf). A forced value wins over the user's own. Either
// file is read only when it is a regular file: anything else in its place (a FIFO, a folder)
// holds no values, and the user's is then not written either.
class DefaultsStore : public QObject {
    Q_OBJECT

public:
    static QString defaultUserFile();
    static QString defaultManagedFile();

    explicit DefaultsStore(QObject *parent = nullptr);
    DefaultsStore(const QString &userFile, const QString &managedFile, QObject *parent = nullptr);
    ~DefaultsStore() override;

    // The process-wide store on the default files, made on first use.
    static DefaultsStore &standard();

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    std::optional<QString> string(const QString &key) const;
    bool boolean(const QString &key, bool fallback = false) const;
    qint64 integer(const QString &key, qint64 fallback = 0) const;
    double real(const QString &key, double fallback = 0) const;
    QStringList stringList(const QString &key) const;

    // Writes and flushes at once; emits valueChanged when the stored value changed. Returns false
    // when the file could not be written: the store then still holds what the file holds.
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);

    // A Boolean as the INI file gives it back: a stored Boolean reads as the text "true" or
    // "false", and only those two texts (or a Boolean value) count; nothing for anything else.
    std::optional<bool> storedBoolean(const QString &key) const;

    bool isForced(const QString &key) const;
    std::optional<QVariant> forcedValue(const QString &key) const;
    // Reads the managed file again when it appeared, went away or changed since it was last
    // read, so that a policy installed or removed while the program runs counts from the next
    // question on. Cheap when nothing changed (one stat).
    void refreshManagedValues();

    QString userFile() const;

signals:
    void valueChanged(const QString &key);

private:
    // Applies one change to the user's file and flushes it; on a failed write the previous value
    // is put back, so that reads and the next write see what the file holds.
    bool writeUser(const QString &key, const std::optional<QVariant> &value);
    void reopenUser();

    std::shared_ptr<QSettings> managed() const;

    QString m_userFile;
    // None while something other than a regular file is in the place of the user's file.
    std::unique_ptr<QSettings> m_user;
    QString m_managedFile;
    // Replaced by refreshManagedValues() while other threads may read it (track() reads the
    // defaults from any thread): readers take their own reference under the lock.
    mutable std::mutex m_managedLock;
    std::shared_ptr<QSettings> m_managed;
    QString m_managedStamp;
};

} // namespace quenla

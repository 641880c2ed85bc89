/*
 * Keeps the favourites as one comma-joined text in the defaults store and holds no copy: every
 * query reads and splits the stored value again. A toggle reads that text, computes the new one
 * with the static toggled() and writes it back. changed() is emitted only when the store reports
 * the key as changed, so toggle() itself never emits it.
 */
#include "voices/VoiceFavorites.h"

#include "foundation/DefaultsStore.h"

namespace quenla {

namespace {

QString key()
{
    return QString::fromLatin1(VoiceFavorites::kKey);
}

} // namespace

VoiceFavorites::VoiceFavorites(DefaultsStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Passing `this` as context ends the connection with this object, so the lambda never runs on
    // a destroyed helper.
    connect(&m_defaults, &DefaultsStore::valueChanged, this, [this](const QString &changedKey) {
        if (changedKey == key())
            emit changed();
    });
}

QStringList VoiceFavorites::entries(const QString &stored)
{
    return stored.split(u',', Qt::SkipEmptyParts);
}

bool VoiceFavorites::canStore(const QString &entry)
{
    return !entry.isEmpty() && !entry.contains(u',');
}

QString VoiceFavorites::toggled(const QString &stored, const QString &entry)
{
    if (!canStore(entry))
        return stored;
    // With "a,b,a" stored, toggling "a" leaves "b", while toggling "c" gives "c,a,b,a".
    QStringList list = entries(stored);
    if (list.contains(entry))
        list.removeAll(entry);
    else
        list.prepend(entry);
    // The cut also applies after a removal: 98 stored entries less one are 97, and the last is
    // dropped.
    if (list.size() > kCap)
        list.resize(kCap);
    return list.join(u',');
}

QString VoiceFavorites::communityKey(const QString &modelId)
{
    return QStringLiteral("explore:") + modelId;
}

QString VoiceFavorites::stored() const
{
    // A value written by hand as a bare list comes back from the settings file as a list.
    const QVariant value = m_defaults.value(key());
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

QStringList VoiceFavorites::entries() const
{
    return entries(stored());
}

QSet<QString> VoiceFavorites::idSet() const
{
    const QStringList list = entries();
    return QSet<QString>(list.begin(), list.end());
}

bool VoiceFavorites::contains(const QString &entry) const
{
    return entries().contains(entry);
}

bool VoiceFavorites::isFavoriteCommunityVoice(const QString &modelId) const
{
    return contains(communityKey(modelId));
}

void VoiceFavorites::toggle(const QString &entry)
{
    // toggled() would return the text unchanged here, but setValue() would still be called.
    if (!canStore(entry))
        return;
    m_defaults.setValue(key(), toggled(stored(), entry));
}

void VoiceFavorites::toggleCommunityVoice(const QString &modelId)
{
    toggle(communityKey(modelId));
}

} // namespace quenla

#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quenla {

class DefaultsStore;

// The favourite voices that every voice picker and the Explore page share, kept in the user's
// defaults under "quenla_voice_picker_favorite_ids": entries joined by "," with no spaces, newest
// first, each a kind prefix and an identifier ("explore:<modelId>", "preset:<id>",
// "clone:<UUID>"). Every reader and writer goes through this one helper, so that they agree on
// the format and on the cap, and each hears every change at once through the store's signal.
class VoiceFavorites : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kKey = "quenla_voice_picker_favorite_ids";
    // A writer keeps at most this many entries: the oldest falls off when a new one comes.
    static constexpr int kCap = 96;

    explicit VoiceFavorites(DefaultsStore &defaults, QObject *parent = nullptr);

    // The stored text split at every ",", empty pieces dropped; pieces are neither trimmed nor
    // checked, so an entry with a stray space never matches a voice.
    static QStringList entries(const QString &stored);
    // An entry holding "," would read back as two: such an entry is never written.
    static bool canStore(const QString &entry);
    // Removes every copy of `entry` when it is there, else puts it in front; then keeps the first
    // kCap entries. Entries of other kinds keep their places. An entry that cannot be stored
    // leaves the text as it is.
    static QString toggled(const QString &stored, const QString &entry);
    static QString communityKey(const QString &modelId);

    QString stored() const;
    QStringList entries() const;
    QSet<QString> idSet() const;
    bool contains(const QString &entry) const;
    bool isFavoriteCommunityVoice(const QString &modelId) const;
    void toggle(const QString &entry);
    void toggleCommunityVoice(const QString &modelId);

signals:
    // The stored value changed, through this helper or any other writer of the same store.
    void changed();

private:
    DefaultsStore &m_defaults;
};

} // namespace quenla

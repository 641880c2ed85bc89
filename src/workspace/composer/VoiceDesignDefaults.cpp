/*
 * Keeps the opened flag and the favourites in the defaults store, with no copy in the object, so
 * each query reads the store again. The favourites are one text, which the library functions parse
 * and rewrite.
 */
#include "workspace/composer/VoiceDesignDefaults.h"

#include "workspace/composer/InspirationLibrary.h"

namespace quenla {

VoiceDesignDefaults::VoiceDesignDefaults(DefaultsStore &store)
    : m_store(store)
{
}

bool VoiceDesignDefaults::hasOpenedInspiration() const
{
    return m_store.boolean(QLatin1String(kHasOpenedInspirationKey), false);
}

void VoiceDesignDefaults::markInspirationOpened()
{
    m_store.setValue(QLatin1String(kHasOpenedInspirationKey), true);
}

QString VoiceDesignDefaults::favoritePromptIdsRaw() const
{
    return m_store.string(QLatin1String(kFavoritePromptIdsKey)).value_or(QString());
}

std::set<int> VoiceDesignDefaults::favoritePromptIds() const
{
    return ComposerRules::parseFavoritePromptIds(favoritePromptIdsRaw());
}

bool VoiceDesignDefaults::isFavorite(int id) const
{
    return favoritePromptIds().count(id) > 0;
}

void VoiceDesignDefaults::toggleFavorite(int id)
{
    // The change starts from the raw text, not from the parsed set, and replaces the whole stored
    // value.
    m_store.setValue(QLatin1String(kFavoritePromptIdsKey),
                     ComposerRules::togglingFavorite(favoritePromptIdsRaw(), id));
}

} // namespace quenla

/*
 * Gives typed access to two entries of a defaults store that the caller owns and that must outlive
 * this object.
 */
#pragma once

#include "foundation/DefaultsStore.h"

#include <QString>

#include <set>

namespace quenla {

// The composer's two lasting values in the user's defaults.
class VoiceDesignDefaults {
public:
    // Values are stored under these exact strings, so after renaming a key, earlier values are no
    // longer found.
    static constexpr const char *kHasOpenedInspirationKey =
        "quenla.voiceDesign.hasOpenedInspiration";
    static constexpr const char *kFavoritePromptIdsKey = "quenla.voiceDesign.favoritePromptIds";

    explicit VoiceDesignDefaults(DefaultsStore &store);

    bool hasOpenedInspiration() const;
    void markInspirationOpened();

    QString favoritePromptIdsRaw() const;
    std::set<int> favoritePromptIds() const;
    bool isFavorite(int id) const;
    void toggleFavorite(int id);

private:
    DefaultsStore &m_store;
};

} // namespace quenla

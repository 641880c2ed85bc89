#pragma once

#include "voices/prompts/VoiceDesignPromptLibrary.h"

#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace quenla::ComposerRules {

// The favourite prompt ids, stored as ascending decimal ids joined by single commas ("3,17,42").
// Reading skips empty pieces and pieces that are not a decimal integer (a sign is allowed).
std::set<int> parseFavoritePromptIds(const QString &raw);
QString favoritePromptIdsText(const std::set<int> &ids);
// Adds or removes one id; ids that name no prompt are carried along.
QString togglingFavorite(const QString &raw, int id);

// The filters of the prompt library.
struct InspirationFilters {
    std::optional<VoiceDesignCategory> category;
    VoiceDesignToneSet tones;
    bool favoritesOnly = false;

    bool operator==(const InspirationFilters &) const = default;

    bool allSelected() const { return !category && !favoritesOnly; }
    bool categorySelected(VoiceDesignCategory value) const
    {
        return category == value && !favoritesOnly;
    }
    // "All" keeps the tones; "Favorites" turns the category off; a category chip turns
    // favourites-only off, and a second click on the chosen category returns to all.
    void selectAll();
    void toggleFavoritesOnly();
    void toggleCategory(VoiceDesignCategory value);
    void toggleTone(VoiceDesignTone tone);
    void clearTones();
};

// The library order at start: the catalogue's own.
QList<int> libraryOrder();
// The shown prompts: `orderedIds` in order, unknown ids skipped, then the filters.
QList<VoiceDesignPrompt> filteredLibraryPrompts(const QList<int> &orderedIds,
                                                const InspirationFilters &filters,
                                                const std::set<int> &favorites);

QString categoryLabel(VoiceDesignCategory category);
QString categorySymbol(VoiceDesignCategory category);
QString toneLabel(VoiceDesignTone tone);
// "23w".
QString promptWordCountBadge(const QString &prompt);

// The grid's empty state.
QString emptyLibraryMessage(bool favoritesOnly);
QString emptyLibrarySymbol(bool favoritesOnly);

} // namespace quenla::ComposerRules

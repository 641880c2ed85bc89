/*
 * Checks the library of voice design prompts: favorites, filters and labels. Favorites live as one
 * comma-separated string, which is parsed into a sorted set of ids, changed and written back
 * through the defaults store. The filters hold a category, a favorites switch and a set of tones;
 * the filter function applies them to a given order of ids and returns the prompts that remain.
 * Category and favorites exclude each other, while tones combine with either.
 */
#include "workspace/composer/InspirationLibrary.h"
#include "workspace/composer/VoiceDesignDefaults.h"

#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

// Reduces prompts to their ids without sorting, so the comparisons below also check the order.
QList<int> ids(const QList<VoiceDesignPrompt> &prompts)
{
    QList<int> result;
    for (const VoiceDesignPrompt &prompt : prompts)
        result.append(prompt.id);
    return result;
}

TEST(PromptFavorites, readsTolerantlyAndWritesAscending)
{
    struct Case {
        QString raw;
        int toggle;
        QString expected;
    };
    // Entries that are not whole numbers are dropped: empty ones, "x", "1.5" and also " 5" with
    // its leading space. "+4" is read as 4, and negative or unknown ids are kept. Toggling removes
    // an id that is present and adds one that is not, so "7" with 7 becomes an empty string.
    // Duplicates collapse and the output is ascending.
    const Case cases[] = {
        {QStringLiteral(",5,,12,x,"), 7, QStringLiteral("5,7,12")},
        {QStringLiteral("7"), 7, QString()},
        {QString(), 3, QStringLiteral("3")},
        {QStringLiteral("+4, 5,-2,99,1.5"), 1, QStringLiteral("-2,1,4,99")},
        {QStringLiteral("12,5,5"), 60, QStringLiteral("5,12,60")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(togglingFavorite(c.raw, c.toggle), c.expected) << c.raw.toStdString();
    EXPECT_EQ(parseFavoritePromptIds(QStringLiteral(",5,,12,x,")), (std::set<int>{5, 12}));
}

TEST(PromptFavorites, persistUnderTheComposersKey)
{
    // The inner scope ends the first store before the file is opened again, so the final checks
    // read what was really saved. Writing goes through the key constant but reading uses the
    // literal name, so a renamed key fails here; it would lose users' saved favorites.
    const QString file = test::currentEnvironment().configHome() + QStringLiteral("/favs.conf");
    {
        DefaultsStore store(file, QString());
        store.setValue(QLatin1String(VoiceDesignDefaults::kFavoritePromptIdsKey),
                       QStringLiteral(",5,,12,x,"));
        VoiceDesignDefaults defaults(store);
        defaults.toggleFavorite(7);
        EXPECT_TRUE(defaults.isFavorite(7));
        EXPECT_FALSE(defaults.hasOpenedInspiration());
        defaults.markInspirationOpened();
    }
    DefaultsStore reopened(file, QString());
    EXPECT_EQ(reopened.string(QStringLiteral("quenla.voiceDesign.favoritePromptIds")),
              QStringLiteral("5,7,12"));
    EXPECT_TRUE(reopened.boolean(QStringLiteral("quenla.voiceDesign.hasOpenedInspiration")));
}

TEST(InspirationFilters, chipsInteractAsTheLibraryExpects)
{
    InspirationFilters filters;
    filters.toggleTone(VoiceDesignTone::calm);
    filters.toggleFavoritesOnly();
    EXPECT_TRUE(filters.favoritesOnly);
    // Picking a category switches favorites off, and switching favorites on clears the category.
    filters.toggleCategory(VoiceDesignCategory::ads);
    EXPECT_FALSE(filters.favoritesOnly);
    EXPECT_TRUE(filters.categorySelected(VoiceDesignCategory::ads));
    filters.toggleFavoritesOnly();
    EXPECT_FALSE(filters.category);
    filters.toggleFavoritesOnly();
    filters.toggleCategory(VoiceDesignCategory::fun);
    // The second toggle of the same category clears it. That counts as everything selected even
    // though the calm tone is still set, because tones are not part of that state.
    filters.toggleCategory(VoiceDesignCategory::fun);
    EXPECT_TRUE(filters.allSelected());
    filters.toggleCategory(VoiceDesignCategory::games);
    filters.selectAll();
    EXPECT_TRUE(filters.allSelected());
    EXPECT_EQ(filters.tones, (VoiceDesignToneSet{VoiceDesignTone::calm}));
    filters.toggleTone(VoiceDesignTone::calm);
    EXPECT_TRUE(filters.tones.empty());
}

TEST(InspirationFilters, shownPromptsKeepTheDisplayOrder)
{
    QList<int> order = libraryOrder();
    ASSERT_EQ(order.size(), 50);
    // Reversing the order proves that results follow the list passed in, not the library's own
    // order. The id 999 belongs to no prompt and must be skipped.
    std::reverse(order.begin(), order.end());
    order.prepend(999);

    InspirationFilters ads;
    ads.category = VoiceDesignCategory::ads;
    ads.tones = {VoiceDesignTone::calm};
    EXPECT_EQ(ids(filteredLibraryPrompts(order, ads, {})), (QList<int>{28, 25}));

    InspirationFilters favorites;
    favorites.favoritesOnly = true;
    // Favorites come out in display order, not in the set's ascending order, and the unknown id 77
    // yields nothing.
    EXPECT_EQ(ids(filteredLibraryPrompts(order, favorites, {5, 12, 77})), (QList<int>{12, 5}));
    // Tones narrow the favorites further: neither 5 nor 12 is menacing, so the list is empty.
    favorites.tones = {VoiceDesignTone::menacing};
    EXPECT_TRUE(filteredLibraryPrompts(order, favorites, {5, 12}).isEmpty());
    EXPECT_EQ(emptyLibrarySymbol(favorites.favoritesOnly), QStringLiteral("star"));
    // With no filters all 50 prompts pass, though the order has 51 entries because of the added
    // id.
    EXPECT_EQ(filteredLibraryPrompts(order, {}, {}).size(), 50);
}

TEST(InspirationFilters, labelsOfCategoriesTonesAndCards)
{
    EXPECT_EQ(categoryLabel(VoiceDesignCategory::accessibility), QStringLiteral("Utility"));
    EXPECT_EQ(categorySymbol(VoiceDesignCategory::video), QStringLiteral("waveform.and.mic"));
    EXPECT_EQ(toneLabel(VoiceDesignTone::energetic), QStringLiteral("Energetic"));
    // The dereference needs a prompt with id 1 to exist; its text has 22 words.
    EXPECT_EQ(promptWordCountBadge(VoiceDesignPromptLibrary::prompt(1)->prompt),
              QStringLiteral("22w"));
}

} // namespace

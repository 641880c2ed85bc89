/*
 * Backs the library of voice-design prompts: favourites, filters, the resulting list and its
 * labels. Favourites live in a comma-separated text, which togglingFavorite parses, changes and
 * writes back; the parsed set goes into filteredLibraryPrompts with the filters and an order of
 * ids. The filter methods never leave a category and the favourites switch active together, while
 * tones combine with either.
 */
#include "workspace/composer/InspirationLibrary.h"

#include "foundation/Text.h"

#include <QStringList>

#include <map>

namespace quenla::ComposerRules {

namespace {

// Accepts an optional sign followed by ASCII digits. An empty piece, a lone "+" and " 5" are
// refused; toInt alone would let the surrounding space pass.
std::optional<int> strictDecimal(const QString &piece)
{
    qsizetype start = 0;
    if (piece.startsWith(u'+') || piece.startsWith(u'-'))
        start = 1;
    if (start >= piece.size())
        return std::nullopt;
    for (qsizetype i = start; i < piece.size(); ++i) {
        if (piece[i] < u'0' || piece[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = piece.toInt(&ok, 10);
    // After the digit check only a number outside the int range can fail, so "2147483648" is
    // dropped rather than wrapped.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::set<int> parseFavoritePromptIds(const QString &raw)
{
    std::set<int> ids;
    // A piece that is no number is skipped without harming its neighbours, and the set merges
    // duplicates: "3,x,,3,1" gives 1 and 3.
    for (const QString &piece : raw.split(u',', Qt::SkipEmptyParts)) {
        if (const auto id = strictDecimal(piece))
            ids.insert(*id);
    }
    return ids;
}

QString favoritePromptIdsText(const std::set<int> &ids)
{
    QStringList pieces;
    // The set runs in ascending order, so the same favourites give the same text however they were
    // added.
    for (int id : ids)
        pieces.append(QString::number(id));
    return pieces.join(u',');
}

QString togglingFavorite(const QString &raw, int id)
{
    std::set<int> ids = parseFavoritePromptIds(raw);
    // erase returns the number of elements removed; zero means the id was absent and has to be
    // added. Toggling 2 in "5,2" gives "5", toggling it again gives "2,5". Pieces that did not
    // parse are lost in the rewrite.
    if (!ids.erase(id))
        ids.insert(id);
    return favoritePromptIdsText(ids);
}

void InspirationFilters::selectAll()
{
    // The tones stay as they are; clearTones empties them.
    category.reset();
    favoritesOnly = false;
}

void InspirationFilters::toggleFavoritesOnly()
{
    favoritesOnly = !favoritesOnly;
    // Only switching on clears the category; the tones are kept either way.
    if (favoritesOnly)
        category.reset();
}

void InspirationFilters::toggleCategory(VoiceDesignCategory value)
{
    // Choosing the active category again clears it, and an empty optional equals no value, so a
    // first choice is stored. The favourites switch goes off in both cases.
    if (category == value)
        category.reset();
    else
        category = value;
    favoritesOnly = false;
}

void InspirationFilters::toggleTone(VoiceDesignTone tone)
{
    if (!tones.erase(tone))
        tones.insert(tone);
}

void InspirationFilters::clearTones()
{
    tones.clear();
}

QList<int> libraryOrder()
{
    QList<int> ids;
    for (const VoiceDesignPrompt &prompt : VoiceDesignPromptLibrary::all())
        ids.append(prompt.id);
    return ids;
}

QList<VoiceDesignPrompt> filteredLibraryPrompts(const QList<int> &orderedIds,
                                                const InspirationFilters &filters,
                                                const std::set<int> &favorites)
{
    QList<VoiceDesignPrompt> result;
    // The result follows the order of the ids given, not that of the library, and an id given
    // twice yields its prompt twice.
    for (int id : orderedIds) {
        const VoiceDesignPrompt *prompt = VoiceDesignPromptLibrary::prompt(id);
        // An id the library does not know gives a null pointer and is skipped, so an outdated
        // order does no harm.
        if (!prompt)
            continue;
        if (filters.category && prompt->category != *filters.category)
            continue;
        // Called even when no tone is chosen, so what an empty set means is decided in sharesTone.
        if (!sharesTone(*prompt, filters.tones))
            continue;
        if (filters.favoritesOnly && !favorites.count(prompt->id))
            continue;
        result.append(*prompt);
    }
    return result;
}

QString categoryLabel(VoiceDesignCategory category)
{
    // Without a default case the compiler can warn when a new category has no label; the return
    // after the switch serves values outside the enum.
    switch (category) {
    case VoiceDesignCategory::narration:
        return QStringLiteral("Narration");
    case VoiceDesignCategory::characters:
        return QStringLiteral("Characters");
    case VoiceDesignCategory::video:
        return QStringLiteral("Video & Podcast");
    case VoiceDesignCategory::ads:
        return QStringLiteral("Ads");
    case VoiceDesignCategory::fun:
        return QStringLiteral("Fun & Weird");
    case VoiceDesignCategory::games:
        return QStringLiteral("Games");
    case VoiceDesignCategory::accessibility:
        return QStringLiteral("Utility");
    }
    return {};
}

QString categorySymbol(VoiceDesignCategory category)
{
    switch (category) {
    case VoiceDesignCategory::narration:
        return QStringLiteral("book");
    case VoiceDesignCategory::characters:
        return QStringLiteral("theatermasks");
    case VoiceDesignCategory::video:
        return QStringLiteral("waveform.and.mic");
    case VoiceDesignCategory::ads:
        return QStringLiteral("megaphone");
    case VoiceDesignCategory::fun:
        return QStringLiteral("party.popper");
    case VoiceDesignCategory::games:
        return QStringLiteral("gamecontroller");
    case VoiceDesignCategory::accessibility:
        return QStringLiteral("accessibility");
    }
    return {};
}

QString toneLabel(VoiceDesignTone tone)
{
    QString label = rawValue(tone);
    bool startOfWord = true;
    for (QChar &c : label) {
        // A word starts at the beginning or after whitespace, so "warm low-pitched" becomes "Warm
        // Low-pitched": the hyphen starts none.
        if (startOfWord && c.isLetter())
            c = c.toUpper();
        startOfWord = c.isSpace();
    }
    return label;
}

QString promptWordCountBadge(const QString &prompt)
{
    return QString::number(wordCount(prompt)) + u'w';
}

QString emptyLibraryMessage(bool favoritesOnly)
{
    return favoritesOnly ? QStringLiteral("No favorites yet — tap ★ on any prompt to save it.")
                         : QStringLiteral("No prompts match those filters.");
}

QString emptyLibrarySymbol(bool favoritesOnly)
{
    // Keyed on the same flag as emptyLibraryMessage, so symbol and text agree. With the favourites
    // switch on, both speak of favourites even if a tone filter emptied the list.
    return favoritesOnly ? QStringLiteral("star")
                         : QStringLiteral("line.3.horizontal.decrease.circle");
}

} // namespace quenla::ComposerRules

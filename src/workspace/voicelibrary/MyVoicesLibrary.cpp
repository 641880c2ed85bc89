/*
 * Turns the stored voices and the user's filters into what the page lists and the texts it shows.
 * evaluate() is the centre: it keeps the imported samples, splits them with isDesigned(), sends
 * both halves through applyFilters(), adds the older prompts from legacyDesignedVoices(), and then
 * settles section visibility and the counts. The row and label functions work from a single
 * profile or enum value. No state is held between calls, so a change of voices or filters needs a
 * fresh evaluate(). Only deleteLegacyVoice() writes anything, through the settings service.
 */
#include "workspace/voicelibrary/MyVoicesLibrary.h"

#include "domain/SettingsService.h"
#include "foundation/Text.h"
#include "workspace/ToastManager.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace quenla::MyVoicesLibrary {

namespace {

// Only `text` is lower-cased here, so `query` must come from searchQuery(): a raw "Anna" would
// never match. An empty query matches every text, which is why the callers test for it first.
bool contains(const QString &text, const QString &query)
{
    return text.toLower().contains(query);
}

// Each tag is searched on its own. With the tags "warm" and "deep", "arm" matches, but "warm deep"
// does so only if the name or description contains it.
bool matches(const ReferenceVoiceProfile &profile, const QString &query)
{
    if (contains(profile.name, query) || contains(profile.traits.description, query))
        return true;
    return std::any_of(profile.traits.tags.begin(), profile.traits.tags.end(),
                       [&](const QString &tag) { return contains(tag, query); });
}

// Newest first; equal times keep their order.
template <typename T> void sortRecent(std::vector<T> &items)
{
    // The comparison must stay strict: with >= two equal times would each come before the other,
    // which std::stable_sort does not allow.
    std::stable_sort(items.begin(), items.end(),
                     [](const T &a, const T &b) { return a.createdAt > b.createdAt; });
}

// Sorts by a key made once per item rather than once per comparison.
template <typename T, typename Key, typename MakeKey>
void sortByKey(std::vector<T> &items, MakeKey makeKey)
{
    // Only indices are sorted, so keys[i] keeps belonging to items[i] throughout. Names b, a, c
    // give the order 1, 0, 2, and the items are then moved once each into their final places.
    // Equal keys keep their incoming order.
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (const T &item : items)
        keys.push_back(makeKey(item));
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs exactly once, so no item is read again after it has been moved from.
    for (size_t index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

// Lower-cased and composed, compared by code point (not by UTF-16 unit, which would put
// characters beyond the first plane before U+E000..U+FFFF).
std::u32string nameKey(const QString &name)
{
    // Composing makes an accented letter and the same letter followed by a combining accent one
    // key. Plain code point order has no language rules: "zoe" sorts before "élan", and "voice 10"
    // before "voice 2".
    const QList<uint> scalars = name.toLower().normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(scalars.begin(), scalars.end());
}

} // namespace

QString rawValue(VoiceKindFilter kind)
{
    switch (kind) {
    case VoiceKindFilter::all:
        return QStringLiteral("all");
    case VoiceKindFilter::designed:
        return QStringLiteral("designed");
    case VoiceKindFilter::cloned:
        return QStringLiteral("cloned");
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new kind is not handled.
    return {};
}

QString displayName(VoiceKindFilter kind)
{
    switch (kind) {
    case VoiceKindFilter::all:
        return QStringLiteral("All");
    case VoiceKindFilter::designed:
        return QStringLiteral("Designed");
    case VoiceKindFilter::cloned:
        return QStringLiteral("Cloned");
    }
    return {};
}

QString rawValue(SortOrder order)
{
    return order == SortOrder::recent ? QStringLiteral("recent") : QStringLiteral("nameAsc");
}

QString title(SortOrder order)
{
    return order == SortOrder::recent ? QStringLiteral("Recently added")
                                      : QStringLiteral("Name A\u2013Z");
}

bool isDesigned(const ReferenceVoiceProfile &profile)
{
    return std::any_of(
        profile.traits.tags.begin(), profile.traits.tags.end(),
        [](const QString &tag) { return tag.toLower() == QLatin1String("designed"); });
}

QString searchQuery(const QString &searchText)
{
    // Spaces between words stay part of the query. QString::toLower() does not depend on the
    // user's locale, so the query and the searched texts are folded alike.
    return trimmedWhitespaceAndNewlines(searchText).toLower();
}

std::vector<ReferenceVoiceProfile> applyFilters(std::vector<ReferenceVoiceProfile> profiles,
                                                const Filters &filters)
{
    const QString query = searchQuery(filters.searchText);
    // With a gender selected, samples of unknown gender go too, since they differ from it.
    // selectedKind is not looked at here; evaluate() applies it by hiding a whole section.
    std::erase_if(profiles, [&](const ReferenceVoiceProfile &profile) {
        if (!query.isEmpty() && !matches(profile, query))
            return true;
        return filters.selectedGender && profile.traits.gender != *filters.selectedGender;
    });
    if (filters.sortOrder == SortOrder::recent)
        sortRecent(profiles);
    else
        sortByKey<ReferenceVoiceProfile, std::u32string>(
            profiles, [](const ReferenceVoiceProfile &profile) { return nameKey(profile.name); });
    return profiles;
}

std::vector<SavedDesignedVoice> legacyDesignedVoices(const std::vector<SavedDesignedVoice> &saved,
                                                     const Filters &filters)
{
    if (filters.selectedGender)
        return {};
    const QString query = searchQuery(filters.searchText);
    std::vector<SavedDesignedVoice> voices;
    for (const SavedDesignedVoice &voice : saved) {
        // An exact, case-sensitive match on the model; prompts saved by other models are neither
        // listed here nor counted in evaluate().
        if (voice.modelID != QLatin1String(kLegacyDesignModelID))
            continue;
        if (!query.isEmpty() && !contains(voice.name, query) && !contains(voice.prompt, query))
            continue;
        voices.push_back(voice);
    }
    if (filters.sortOrder == SortOrder::recent) {
        sortRecent(voices);
    } else {
        // The order a file browser uses: by locale, ignoring case, numbers by their value.
        // The C locale has no collation of its own (Qt compares code units there): English,
        // as ICU's root order reads, stands in for it.
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        // Sort keys compare meaningfully only when they come from one collator with the same
        // options, so both options are set before the first key is made. "Voice 2" comes before
        // "Voice 10" here, the reverse of what nameKey() gives for samples. Names that differ only
        // in case keep their saved order.
        sortByKey<SavedDesignedVoice, QCollatorSortKey>(
            voices, [&](const SavedDesignedVoice &voice) { return collator.sortKey(voice.name); });
    }
    return voices;
}

Contents evaluate(const std::vector<ReferenceVoiceProfile> &profiles,
                  const std::vector<SavedDesignedVoice> &savedDesignedVoices,
                  const Filters &filters)
{
    Contents contents;
    std::vector<ReferenceVoiceProfile> designed;
    std::vector<ReferenceVoiceProfile> cloned;
    // Indexed by the enum's numeric value, so female, male and neutral must stay within 0 to 2.
    // Unknown is kept out before the array is written.
    bool genders[3] = {false, false, false};
    qsizetype imported = 0;
    // Genders and the imported count are gathered before any filter runs. Choosing one gender
    // therefore does not remove the others from the choices on offer.
    for (const ReferenceVoiceProfile &profile : profiles) {
        if (profile.origin != ReferenceVoiceProfile::Origin::imported)
            continue;
        ++imported;
        if (profile.traits.gender != SpeechVoiceGender::unknown)
            genders[int(profile.traits.gender)] = true;
        (isDesigned(profile) ? designed : cloned).push_back(profile);
    }
    // This list fixes the order of the offered genders, whatever order the samples arrive in.
    for (SpeechVoiceGender gender :
         {SpeechVoiceGender::female, SpeechVoiceGender::male, SpeechVoiceGender::neutral}) {
        if (genders[int(gender)])
            contents.availableGenders.push_back(gender);
    }
    // The three lists ignore selectedKind and may be filled even when their section is hidden, so
    // a reader has to check the show flags before using them.
    contents.designedImportedVoices = applyFilters(std::move(designed), filters);
    contents.clonedImportedVoices = applyFilters(std::move(cloned), filters);
    contents.legacyDesignedVoices = legacyDesignedVoices(savedDesignedVoices, filters);
    contents.showDesignedSection =
        filters.selectedKind != VoiceKindFilter::cloned &&
        (!contents.designedImportedVoices.empty() || !contents.legacyDesignedVoices.empty());
    contents.showClonedSection =
        filters.selectedKind != VoiceKindFilter::designed && !contents.clonedImportedVoices.empty();
    // Only shown sections count. With 2 designed samples, 1 older prompt and 4 cloned samples, the
    // kind "all" gives 7 and "designed" gives 3, which countText() turns into "3 of 7 voices".
    if (contents.showDesignedSection)
        contents.visibleVoiceCount += qsizetype(contents.designedImportedVoices.size() +
                                                contents.legacyDesignedVoices.size());
    if (contents.showClonedSection)
        contents.visibleVoiceCount += qsizetype(contents.clonedImportedVoices.size());
    // Counted from the saved list, not from contents.legacyDesignedVoices, which the search and
    // gender filters have already narrowed.
    const auto legacyCount = std::count_if(
        savedDesignedVoices.begin(), savedDesignedVoices.end(), [](const SavedDesignedVoice &v) {
            return v.modelID == QLatin1String(kLegacyDesignModelID);
        });
    contents.librarySize = imported + qsizetype(legacyCount);
    return contents;
}

QString countText(qsizetype visible, qsizetype librarySize)
{
    // Filters that hide nothing still give the short form, and an empty library reads "0 voices".
    if (visible == librarySize)
        return librarySize == 1 ? QStringLiteral("1 voice")
                                : QStringLiteral("%1 voices").arg(librarySize);
    return QStringLiteral("%1 of %2 voices").arg(visible).arg(librarySize);
}

QString noResultsTitle(VoiceKindFilter kind)
{
    // The chosen kind decides the title, even when the search text or gender is what emptied the
    // list.
    switch (kind) {
    case VoiceKindFilter::designed:
        return QStringLiteral("No designed voices");
    case VoiceKindFilter::cloned:
        return QStringLiteral("No cloned voices");
    case VoiceKindFilter::all:
        break;
    }
    return QStringLiteral("No voices match your filters");
}

QString genderTitle(SpeechVoiceGender gender)
{
    switch (gender) {
    case SpeechVoiceGender::female:
        return QStringLiteral("Female");
    case SpeechVoiceGender::male:
        return QStringLiteral("Male");
    case SpeechVoiceGender::neutral:
        return QStringLiteral("Neutral");
    case SpeechVoiceGender::unknown:
        break;
    }
    return {};
}

QString rowDisplayName(const ReferenceVoiceProfile &profile)
{
    // An identifier is recognised by its shape alone: 36 characters in five parts joined by
    // hyphens, as in 8-4-4-4-12 digits plus four hyphens. "3f2b8c1e-" and the rest becomes "Voice
    // 3f2b8c1e".
    const QString trimmed = trimmedWhitespace(profile.name);
    // A name that is only an identifier (an unnamed import) reads better shortened.
    if (graphemeCount(trimmed) == 36 && trimmed.split(u'-', Qt::SkipEmptyParts).size() == 5)
        return QStringLiteral("Voice ") + graphemePrefix(trimmed, 8);
    return trimmed.isEmpty() ? QStringLiteral("Untitled") : trimmed;
}

// A designed voice prefers its description and falls back to tags; other samples prefer tags and
// fall back to the description. With neither, there is no subtitle.
std::optional<QString> rowSubtitle(const ReferenceVoiceProfile &profile, bool designed)
{
    if (designed && !profile.traits.description.isEmpty())
        return profile.traits.description;
    QStringList tags;
    // The "designed" tag is dropped before the limit of three applies, so it takes no place:
    // designed, warm, deep, low, slow gives "warm · deep · low".
    for (const QString &tag : profile.traits.tags) {
        if (tag.toLower() != QLatin1String("designed"))
            tags.append(tag);
    }
    if (!tags.isEmpty())
        return tags.mid(0, 3).join(QStringLiteral(" \u00B7 "));
    if (!profile.traits.description.isEmpty())
        return profile.traits.description;
    return std::nullopt;
}

QStringList rowMetadataBadges(const ReferenceVoiceProfile &profile)
{
    QStringList badges;
    if (profile.traits.gender != SpeechVoiceGender::unknown)
        badges.append(genderTitle(profile.traits.gender));
    if (profile.traits.age) {
        switch (*profile.traits.age) {
        case VoiceProfileAge::young:
            badges.append(QStringLiteral("Young"));
            break;
        case VoiceProfileAge::middleAged:
            badges.append(QStringLiteral("Middle Aged"));
            break;
        case VoiceProfileAge::old:
            badges.append(QStringLiteral("Old"));
            break;
        }
    }
    return badges;
}

QString previewIdentifier(const ReferenceVoiceProfile &profile)
{
    // QUuid writes lower-case digits and VoicePreviewService compares identifiers exactly, so
    // starting a preview and asking whether it is active must both use this form.
    return profile.id.toString(QUuid::WithoutBraces).toUpper();
}

bool deleteLegacyVoice(SettingsService &settings, const SavedDesignedVoice &voice,
                       ToastManager &toasts)
{
    // A full copy taken before the update, because the erase below changes the stored list itself.
    const std::vector<SavedDesignedVoice> kept = settings.settings().savedDesignedVoices;
    settings.update([&](AppSettings &stored) {
        std::erase_if(stored.savedDesignedVoices,
                      [&](const SavedDesignedVoice &saved) { return saved.id == voice.id; });
    });
    // The message is copied before the second update, so the toast tells why the delete failed
    // whatever the rollback does to the service's error. The rollback puts back this list only and
    // leaves the other settings alone.
    if (const std::optional<QString> error = settings.errorMessage()) {
        settings.update([&](AppSettings &stored) { stored.savedDesignedVoices = kept; });
        toasts.show(Toast(ToastType::error, *error, 5.0));
        return false;
    }
    return true;
}

} // namespace quenla::MyVoicesLibrary

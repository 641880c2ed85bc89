#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "domain/SpeechVoiceGender.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quenla {

class SettingsService;
class ToastManager;

// The rules of the My Voices page, apart from any widget: which voices it lists, in which
// section and order, how a row names and describes a voice, and the count and empty-state texts.
namespace MyVoicesLibrary {

enum class VoiceKindFilter { all, designed, cloned };
enum class SortOrder { recent, nameAsc };

inline constexpr VoiceKindFilter kAllKindFilters[] = {
    VoiceKindFilter::all, VoiceKindFilter::designed, VoiceKindFilter::cloned};
inline constexpr SortOrder kAllSortOrders[] = {SortOrder::recent, SortOrder::nameAsc};

QString rawValue(VoiceKindFilter kind);
QString displayName(VoiceKindFilter kind);
QString rawValue(SortOrder order);
QString title(SortOrder order);

// The model whose older saved design results the page keeps listing.
inline constexpr char kLegacyDesignModelID[] = "qwen3-voice-design";

// What the user narrowed the page to; forgotten when the page goes.
struct Filters {
    QString searchText;
    std::optional<SpeechVoiceGender> selectedGender;
    VoiceKindFilter selectedKind = VoiceKindFilter::all;
    SortOrder sortOrder = SortOrder::recent;

    bool operator==(const Filters &) const = default;
};

// Everything the page shows, worked out from the stored voices and the filters.
struct Contents {
    std::vector<ReferenceVoiceProfile> designedImportedVoices;
    std::vector<ReferenceVoiceProfile> clonedImportedVoices;
    std::vector<SavedDesignedVoice> legacyDesignedVoices;
    std::vector<SpeechVoiceGender> availableGenders;
    bool showDesignedSection = false;
    bool showClonedSection = false;
    qsizetype visibleVoiceCount = 0;
    // Imported samples plus every legacy prompt, whatever the filters.
    qsizetype librarySize = 0;
};

// A sample is a designed voice when one of its tags, lower-cased but not trimmed, is "designed".
bool isDesigned(const ReferenceVoiceProfile &profile);
// The search text trimmed and lower-cased; empty means no search.
QString searchQuery(const QString &searchText);
// Search over name, description and tags, then gender, then a stable sort.
std::vector<ReferenceVoiceProfile> applyFilters(std::vector<ReferenceVoiceProfile> profiles,
                                                const Filters &filters);
// The saved prompts of the legacy design model after search and sort; none with a gender set.
std::vector<SavedDesignedVoice> legacyDesignedVoices(const std::vector<SavedDesignedVoice> &saved,
                                                     const Filters &filters);
// `profiles` are the engine's samples in its order; only imported ones are listed.
Contents evaluate(const std::vector<ReferenceVoiceProfile> &profiles,
                  const std::vector<SavedDesignedVoice> &savedDesignedVoices,
                  const Filters &filters);

// "12 voices", "1 voice", or "3 of 12 voices" while filters hide some.
QString countText(qsizetype visible, qsizetype librarySize);
QString noResultsTitle(VoiceKindFilter kind);
QString genderTitle(SpeechVoiceGender gender);

// The row's name: trimmed, "Voice " and eight characters for a bare identifier, "Untitled" when
// blank.
QString rowDisplayName(const ReferenceVoiceProfile &profile);
std::optional<QString> rowSubtitle(const ReferenceVoiceProfile &profile, bool designed);
QStringList rowMetadataBadges(const ReferenceVoiceProfile &profile);
// The identifier a sample's preview runs under: its UUID in upper-case canonical form.
QString previewIdentifier(const ReferenceVoiceProfile &profile);

// Removes every saved prompt with `voice`'s id and stores the settings. When the store fails the
// list is put back and the settings' error is shown as a toast of 5 seconds. True when removed.
bool deleteLegacyVoice(SettingsService &settings, const SavedDesignedVoice &voice,
                       ToastManager &toasts);

} // namespace MyVoicesLibrary

} // namespace quenla

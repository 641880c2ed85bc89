#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"
#include "projects/Speaker.h"
#include "voices/community/CommunityVoice.h"
#include "workspace/speakers/VoiceChoice.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quenla {

enum class SpeakerPickerTab { recent, favorites, presets, mine, explore };

// What a speaker voice picker is handed: the speaker, its model and the voices on offer.
struct SpeakerPickerInputs {
    Speaker speaker;
    std::optional<SpeechModelDescriptor> currentModel;
    std::vector<SpeechVoiceOption> presetVoices;
    std::vector<ReferenceVoiceProfile> clonedVoices;
};

// What one speaker voice picker lists at a moment, as functions of what it was handed, the stored
// recents and favourites, the community voices its catalogue client has loaded and the search
// text: the tabs on offer, the stored keys resolved into choices, and the rows of every tab but
// Explore (whose rows are SpeakerPickerExploreTab's). Made for one question and dropped.
struct SpeakerPickerLists {
    using Tab = SpeakerPickerTab;
    using Row = SpeakerPickerRow;

    const SpeakerPickerInputs &inputs;
    QStringList recentKeys;
    QStringList favoriteKeys;
    const std::vector<CommunityVoice> &loaded;
    const QString &query;

    // A model that is absent allows both.
    bool allowsPresets() const;
    bool allowsCloning() const;
    std::vector<Tab> availableTabs() const;
    Tab initialTab() const;
    // The keys' voices among those on offer, in the keys' order; a community voice only once the
    // client has loaded it.
    std::vector<VoiceChoice> choices(const QStringList &keys) const;
    // `query` without spaces and tabs at either end, lower-cased.
    QString normalizedQuery() const;
    std::vector<SpeechVoiceOption> filteredPresets() const;
    std::vector<ReferenceVoiceProfile> filteredCloned() const;
    std::vector<VoiceChoice> filterChoices(const std::vector<VoiceChoice> &choices) const;
    // What the list area shows for `tab`, its empty text or the preset guidance; nothing for
    // Explore.
    std::vector<Row> rows(Tab tab) const;
};

} // namespace quenla

#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechVoiceOption.h"
#include "voices/community/CommunityVoice.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace quenla {

// The string that names one voice in the speaker voice picker, its recents, favourites and
// preview identifiers.
namespace VoiceKey {
QString preset(const QString &optionID);
// The profile's id as the 36-character upper-case UUID text.
QString clone(const QUuid &profileID);
QString explore(const QString &modelId);
} // namespace VoiceKey

// One voice of any kind, as the Recently Used and Favorites tabs list them.
struct VoiceChoice {
    std::variant<SpeechVoiceOption, ReferenceVoiceProfile, CommunityVoice> voice;

    bool operator==(const VoiceChoice &) const = default;

    const SpeechVoiceOption *preset() const { return std::get_if<SpeechVoiceOption>(&voice); }
    const ReferenceVoiceProfile *clone() const
    {
        return std::get_if<ReferenceVoiceProfile>(&voice);
    }
    const CommunityVoice *explore() const { return std::get_if<CommunityVoice>(&voice); }
    // The voice key.
    QString id() const;
    QString name() const;
    // What the search looks in: the name and description (a community voice's author and tags
    // too), joined by spaces.
    QString searchText() const;
};

// One line of the speaker voice picker's list area.
struct SpeakerPickerRow {
    // `loading` is the Explore tab's "Loading community voices…"; `footer` its "Load More",
    // "Loading…" or failure with "Retry".
    enum class Kind { preset, clone, explore, empty, guidance, loading, footer };
    Kind kind = Kind::empty;
    // Empty for the message and the guidance.
    std::optional<VoiceChoice> choice = {};
    // The empty row's text.
    QString message = {};
    // The row's button ("Clear Search", "Retry", "Load More", "Loading…"), when it has one.
    QString action = {};
    bool actionEnabled = true;
    bool operator==(const SpeakerPickerRow &) const = default;
    // The voice key, the message or "guidance": what the row stands for.
    QString identity() const;
};

} // namespace quenla

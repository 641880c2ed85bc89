/*
 * Builds the text keys that tell voices apart, and reads key, name and search text from a voice of
 * one of three kinds. Each VoiceChoice method tests for a preset, then a clone, and treats what
 * remains as a community voice.
 */
#include "workspace/speakers/VoiceChoice.h"

#include "foundation/Uuid.h"
#include "voices/VoiceFavorites.h"

namespace quenla {

QString VoiceKey::preset(const QString &optionID)
{
    // The prefix keeps a preset and a clone with equal ids from sharing a key.
    return QStringLiteral("preset:") + optionID;
}

QString VoiceKey::clone(const QUuid &profileID)
{
    return QStringLiteral("clone:") + uuidText(profileID);
}

QString VoiceKey::explore(const QString &modelId)
{
    return VoiceFavorites::communityKey(modelId);
}

QString VoiceChoice::id() const
{
    if (const SpeechVoiceOption *option = preset())
        return VoiceKey::preset(option->id);
    if (const ReferenceVoiceProfile *profile = clone())
        return VoiceKey::clone(profile->id);
    // Dereferenced unchecked because the variant's other two alternatives are ruled out above; a
    // fourth kind would need its own branch first.
    return VoiceKey::explore(explore()->modelId);
}

QString VoiceChoice::name() const
{
    if (const SpeechVoiceOption *option = preset())
        return option->name;
    if (const ReferenceVoiceProfile *profile = clone())
        return profile->name;
    return explore()->name;
}

QString VoiceChoice::searchText() const
{
    if (const SpeechVoiceOption *option = preset())
        return option->name + u' ' + option->description;
    if (const ReferenceVoiceProfile *profile = clone())
        return profile->name + u' ' + profile->traits.description;
    const CommunityVoice &voice = *explore();
    return voice.name + u' ' + voice.description + u' ' + voice.author + u' ' +
           voice.tags.join(u' ');
}

QString SpeakerPickerRow::identity() const
{
    if (choice)
        return choice->id();
    // Message rows are told apart by their text alone, so two with the same message share an
    // identity.
    return kind == Kind::guidance ? QStringLiteral("guidance") : message;
}

} // namespace quenla

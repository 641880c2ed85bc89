/*
 * Converts the voice-design enums to and from their text, using one table for each enum so that
 * both directions read the same rows. The category and tone lists are built by walking those
 * tables. Two small rules sit beside them: a word count becomes a length class, and a prompt's
 * tones are tested against a chosen set.
 */
#include "voices/prompts/VoiceDesignPrompt.h"

namespace quenla {

namespace {

// Row order matters here and in toneTable, because the lists of all cases are read from top to
// bottom. The text can differ from the enumerator's name, as with fun and "Fun & Weird", so
// editing it changes which strings convert back.
const RawValueTable<VoiceDesignCategory, 7> categoryTable{{
    {VoiceDesignCategory::narration, u"Narration & Audiobooks"},
    {VoiceDesignCategory::characters, u"Characters & Fiction"},
    {VoiceDesignCategory::video, u"Video & Podcasts"},
    {VoiceDesignCategory::ads, u"Ads & Marketing"},
    {VoiceDesignCategory::fun, u"Fun & Weird"},
    {VoiceDesignCategory::games, u"Games & Animation"},
    {VoiceDesignCategory::accessibility, u"Accessibility & Utility"},
}};

const RawValueTable<VoiceDesignTone, 5> toneTable{{
    {VoiceDesignTone::serious, u"serious"},
    {VoiceDesignTone::playful, u"playful"},
    {VoiceDesignTone::menacing, u"menacing"},
    {VoiceDesignTone::calm, u"calm"},
    {VoiceDesignTone::energetic, u"energetic"},
}};

const RawValueTable<VoiceDesignLength, 3> lengthTable{{
    {VoiceDesignLength::short_, u"short"},
    {VoiceDesignLength::medium, u"medium"},
    {VoiceDesignLength::long_, u"long"},
}};

const RawValueTable<VoiceDesignGender, 3> genderTable{{
    {VoiceDesignGender::masculine, u"masculine"},
    {VoiceDesignGender::feminine, u"feminine"},
    {VoiceDesignGender::neutral, u"neutral"},
}};

} // namespace

QList<VoiceDesignCategory> allVoiceDesignCategories()
{
    QList<VoiceDesignCategory> result;
    for (const auto &[value, raw] : categoryTable)
        result.append(value);
    return result;
}

QList<VoiceDesignTone> allVoiceDesignTones()
{
    QList<VoiceDesignTone> result;
    for (const auto &[value, raw] : toneTable)
        result.append(value);
    return result;
}

QString rawValue(VoiceDesignCategory value)
{
    return rawValueIn(categoryTable, value);
}
QString rawValue(VoiceDesignTone value)
{
    return rawValueIn(toneTable, value);
}
QString rawValue(VoiceDesignLength value)
{
    return rawValueIn(lengthTable, value);
}
QString rawValue(VoiceDesignGender value)
{
    return rawValueIn(genderTable, value);
}

template <> std::optional<VoiceDesignCategory> fromRawValue<VoiceDesignCategory>(const QString &raw)
{
    return lookupRawValue(categoryTable, raw);
}

template <> std::optional<VoiceDesignTone> fromRawValue<VoiceDesignTone>(const QString &raw)
{
    return lookupRawValue(toneTable, raw);
}

template <> std::optional<VoiceDesignLength> fromRawValue<VoiceDesignLength>(const QString &raw)
{
    return lookupRawValue(lengthTable, raw);
}

template <> std::optional<VoiceDesignGender> fromRawValue<VoiceDesignGender>(const QString &raw)
{
    return lookupRawValue(genderTable, raw);
}

// The bounds are tested in ascending order, so the second test only sees counts of 19 or more: 18
// returns short, 28 returns medium. A count of zero is short too.
VoiceDesignLength voiceDesignLength(qsizetype wordCount)
{
    if (wordCount < 19)
        return VoiceDesignLength::short_;
    if (wordCount < 29)
        return VoiceDesignLength::medium;
    return VoiceDesignLength::long_;
}

bool sharesTone(const VoiceDesignPrompt &prompt, const VoiceDesignToneSet &tones)
{
    if (tones.empty())
        return true;
    // One match is enough: a prompt with calm and serious passes a set of serious and playful on
    // its second tone. A prompt without tones fails any non-empty set.
    for (VoiceDesignTone tone : prompt.tones) {
        if (tones.count(tone))
            return true;
    }
    return false;
}

} // namespace quenla

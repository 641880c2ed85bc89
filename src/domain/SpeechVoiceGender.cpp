/*
 * Ties the four gender values to their text forms through one table. Coding, decoding and listing
 * all read that table, so a new case needs a row here and a larger array size.
 */
#include "domain/SpeechVoiceGender.h"

namespace quenla {

namespace {
constexpr RawValueTable<SpeechVoiceGender, 4> kRawValues{{
    {SpeechVoiceGender::female, u"female"},
    {SpeechVoiceGender::male, u"male"},
    {SpeechVoiceGender::neutral, u"neutral"},
    {SpeechVoiceGender::unknown, u"unknown"},
}};
} // namespace

QString rawValue(SpeechVoiceGender value)
{
    return rawValueIn(kRawValues, value);
}

template <> std::optional<SpeechVoiceGender> fromRawValue<SpeechVoiceGender>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

template <> std::vector<SpeechVoiceGender> allCases<SpeechVoiceGender>()
{
    return casesIn(kRawValues);
}

} // namespace quenla

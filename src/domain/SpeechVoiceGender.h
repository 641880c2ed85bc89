/*
 * Declares the gender a preset voice can carry, with its conversion to and from text and a listing
 * of its cases.
 */
#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

namespace quenla {

enum class SpeechVoiceGender {
    female,
    male,
    neutral,
    unknown,
};

QString rawValue(SpeechVoiceGender gender);
template <> std::optional<SpeechVoiceGender> fromRawValue<SpeechVoiceGender>(const QString &raw);
template <> std::vector<SpeechVoiceGender> allCases<SpeechVoiceGender>();

} // namespace quenla

#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

#include <QString>

#include <optional>

namespace quenla {

// The closed set of speech languages. Stored by raw value: the English name of the language,
// "American" and "British" for the two English variants.
enum class SpeechLanguage {
    englishUS,
    englishUK,
    spanish,
    japanese,
    chinese,
    french,
    hindi,
    italian,
    portuguese,
    korean,
    german,
    polish,
    turkish,
    russian,
    dutch,
    danish,
    greek,
    finnish,
    hebrew,
    malay,
    norwegian,
    swedish,
    swahili,
    czech,
    arabic,
    hungarian,
};

QString rawValue(SpeechLanguage language);
template <> std::optional<SpeechLanguage> fromRawValue<SpeechLanguage>(const QString &raw);
template <> std::vector<SpeechLanguage> allCases<SpeechLanguage>();

// "English (US)", "Spanish", ...
QString displayName(SpeechLanguage language);
// "EN-US", "ES", ...
QString shortName(SpeechLanguage language);
// The ISO 639-1 code the multilingual Chatterbox model takes; nothing for Czech and Hungarian.
std::optional<QString> chatterboxLanguageCode(SpeechLanguage language);

// The accent text of a Kokoro voice ("American", " british ", "Mandarin") to a language.
// Lower-cased, then trimmed of spaces and tabs only: a trailing line break gives nothing.
std::optional<SpeechLanguage> speechLanguageFromAccent(const QString &accent);

// A recognised language, named by its BCP 47 identifier as language recognisers report them
// ("en", "zh-Hans", "zh-Hant", "he", "nb", ...), to a language. Nothing maps to British English
// or Swahili.
std::optional<SpeechLanguage> speechLanguageFromRecognizedLanguage(const QString &identifier);

} // namespace quenla

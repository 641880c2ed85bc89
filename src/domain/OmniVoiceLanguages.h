#pragma once

#include "foundation/Json.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

// One language of the OmniVoice model. Identified by `code`.
struct OmniVoiceLanguage {
    // Three lower-case ASCII letters (ISO 639-3).
    QString code;
    // The name the model knows the language by; sent to it as the language hint.
    QString englishName;

    bool operator==(const OmniVoiceLanguage &) const = default;
};

QJsonValue toJson(const OmniVoiceLanguage &language);
template <> OmniVoiceLanguage fromJson<OmniVoiceLanguage>(const QJsonValue &json);

namespace OmniVoiceLanguages {

// The 646 languages, alphabetical by English name ("Abadi" first, "Ömie" last).
const std::vector<OmniVoiceLanguage> &all();
// The 19 popular languages, "English" first.
const std::vector<OmniVoiceLanguage> &popular();
// Exact, case-sensitive match of the code.
std::optional<OmniVoiceLanguage> language(const QString &code);
// "Auto" for no code, the empty text or "auto"; the English name of a known code; else the code.
QString displayLabel(const std::optional<QString> &code);

} // namespace OmniVoiceLanguages

} // namespace quenla

#pragma once

#include "domain/SpeechLanguage.h"

#include <QString>

#include <optional>

namespace quenla::ComposerRules {

// The engine's last error shows while it is present and not empty (a message of spaces shows).
bool showsStatusBanner(const std::optional<QString> &lastErrorMessage);
// A detected language is offered when the model lets the user choose one and it differs from the
// selected language (no selection differs from every language).
bool showsLanguageSuggestion(std::optional<SpeechLanguage> detected, bool supportsLanguageSelection,
                             std::optional<SpeechLanguage> selected);
// "French detected".
QString languageSuggestionTitle(SpeechLanguage language);

} // namespace quenla::ComposerRules

/*
 * Decides from plain values when the composer's error banner and language suggestion appear, and
 * words the suggestion's title.
 */
#include "workspace/composer/BannerRules.h"

namespace quenla::ComposerRules {

bool showsStatusBanner(const std::optional<QString> &lastErrorMessage)
{
    return lastErrorMessage && !lastErrorMessage->isEmpty();
}

bool showsLanguageSuggestion(std::optional<SpeechLanguage> detected, bool supportsLanguageSelection,
                             std::optional<SpeechLanguage> selected)
{
    // `detected` is tested first, because an empty detection would also differ from a chosen
    // language.
    return detected && supportsLanguageSelection && detected != selected;
}

QString languageSuggestionTitle(SpeechLanguage language)
{
    return displayName(language) + QStringLiteral(" detected");
}

} // namespace quenla::ComposerRules

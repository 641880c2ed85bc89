/*
 * Supplies the fixed table of voices offered in the first-run flow, each with an id, display texts
 * and a pair of colours. Two file-local helpers turn plain literals into the Qt types of an entry.
 */
#include "onboarding/OnboardingVoice.h"

namespace quenla {

namespace {

// Expects six hex digits without the hash: "3A7BD5" becomes #3A7BD5, which is red 58, green 123,
// blue 213. Malformed digits give an invalid QColor, not an error.
QColor hexColor(const char *rrggbb)
{
    return QColor(QStringLiteral("#") + QLatin1String(rrggbb));
}

// The id and tagline are read as Latin-1, so keep them to ASCII. Name and language come as QString
// because they hold other scripts and flags.
OnboardingVoice voice(const char *id, const QString &name, const char *tagline,
                      const QString &language, const char *first, const char *second)
{
    return {.id = QLatin1String(id),
            .name = name,
            .tagline = QLatin1String(tagline),
            .language = language,
            .colors = {hexColor(first), hexColor(second)}};
}

} // namespace

const std::vector<OnboardingVoice> &OnboardingVoice::all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls.
    static const std::vector<OnboardingVoice> voices = {
        voice("bf322df2", QStringLiteral("Adrian"), "Steady, trusted narrator",
              QStringLiteral("🇺🇸 English"), "3A7BD5", "3A6073"),
        voice("93356312", QStringLiteral("Sarah"), "Warm and conversational",
              QStringLiteral("🇺🇸 English"), "F2709C", "FF9472"),
        voice("536d3a5e", QStringLiteral("Ethan"), "A curious explainer",
              QStringLiteral("🇺🇸 English"), "11998E", "38EF7D"),
        voice("beb44e5f", QStringLiteral("Historian"), "Calm British storyteller",
              QStringLiteral("🇬🇧 English"), "614385", "516395"),
        voice("ef9c79b6", QStringLiteral("Horror"), "Deep and suspenseful",
              QStringLiteral("🇺🇸 English"), "232526", "414345"),
        voice("faccba1a", QStringLiteral("温柔动听"), "Gentle and warm", QStringLiteral("🇨🇳 中文"),
              "FF758C", "FF7EB3"),
        voice("a288bdc7", QStringLiteral("Clémence"), "Deep storyteller",
              QStringLiteral("🇫🇷 Français"), "4568DC", "B06AB3"),
        voice("5161d414", QStringLiteral("元気な女性"), "Bright and friendly",
              QStringLiteral("🇯🇵 日本語"), "F7971E", "FFD200"),
    };
    return voices;
}

} // namespace quenla

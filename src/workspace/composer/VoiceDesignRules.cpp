/*
 * Holds the text rules of the voice-design composer: it rates a description, names the voice,
 * supplies chips that extend the description, and checks whether a recording still fits the
 * current design. A chip's insert text goes through appendingToPrompt into the description, which
 * promptStatus and activeDesignedVoiceLabel then read. Descriptions are trimmed before they are
 * judged or compared, so outer blanks do not change the outcome, except in
 * opensInspirationAutomatically. Nothing is kept between calls apart from constant examples and a
 * compiled pattern.
 */
#include "workspace/composer/VoiceDesignRules.h"

#include "foundation/Text.h"

#include <QRegularExpression>

namespace quenla::ComposerRules {

namespace {

// Counted in graphemes, not UTF-16 units, and without the ellipsis, so a cut label can show 29
// characters.
constexpr qsizetype kDesignedVoiceLabelLength = 28;

// Each call creates new random ids, so an id identifies a chip only within the list it came with.
// The label doubles as the insert text unless the caller replaces it.
std::vector<Qwen3Chip> chips(std::initializer_list<const char *> labels)
{
    std::vector<Qwen3Chip> result;
    for (const char *label : labels) {
        const QString text = QString::fromUtf8(label);
        result.push_back({QUuid::createUuid(), text, text});
    }
    return result;
}

} // namespace

std::optional<PromptStatus> promptStatus(const QString &prompt)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(prompt);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Length is judged before wording: 1 to 7 words ask for more, 91 and up warn, and only 8 to 90
    // reach the phrase test. A five-word description with "suitable for" in it is therefore still
    // asked for more detail.
    const qsizetype words = quenla::wordCount(prompt);
    if (words <= 7)
        return PromptStatus{QStringLiteral("info.circle"),
                            QStringLiteral("Add a bit more detail for best results"),
                            PromptStatus::Tone::secondary};
    if (words >= 91)
        return PromptStatus{QStringLiteral("exclamationmark.triangle"),
                            QStringLiteral("Quite long — shorter prompts generate more reliably"),
                            PromptStatus::Tone::warning};
    // The phrase counts anywhere in the description and in any letter case, not just at the end.
    if (trimmed.toLower().contains(QStringLiteral("suitable for")))
        return PromptStatus{QStringLiteral("checkmark.circle.fill"),
                            QStringLiteral("%1 words").arg(words), PromptStatus::Tone::success};
    return PromptStatus{QStringLiteral("lightbulb"),
                        QStringLiteral("Tip: end with 'suitable for…'"),
                        PromptStatus::Tone::secondary};
}

const QStringList &promptPlaceholderExamples()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList examples{
        QStringLiteral("e.g. A warm, gravelly middle-aged narrator, measured and unhurried — "
                       "suitable for longform audiobooks."),
        QStringLiteral("e.g. An upbeat, crisp young woman with bright energy, suitable for product "
                       "advertisements."),
        QStringLiteral(
            "e.g. A calm, soothing voice with a soft mellow tone and slow pace, suitable "
            "for guided meditation."),
        QStringLiteral("e.g. A world-weary detective in his fifties, smoky and cynical, low "
                       "gravelly quenla, suitable for noir fiction."),
    };
    return examples;
}

bool opensInspirationAutomatically(bool hasOpenedBefore, const QString &prompt)
{
    // A description of blanks only is not empty here, so it keeps the panel closed.
    return !hasOpenedBefore && prompt.isEmpty();
}

QString activeDesignedVoiceLabel(const QString &prompt, const QString &modelID,
                                 const std::vector<SavedDesignedVoice> &savedVoices)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(prompt);
    for (const SavedDesignedVoice &voice : savedVoices) {
        // The first match in list order wins, and its name is returned in full, without the length
        // limit.
        if (voice.modelID == modelID && voice.prompt == trimmed)
            return voice.name;
    }
    // Splits at commas, full stops, line breaks and the full-width comma.
    static const QRegularExpression separators(QStringLiteral("[,.\\n\\x{FF0C}]"));
    // The first clause that holds more than separators and blanks names the voice.
    QString label = trimmed;
    // For ", . Warm, gravelly" the blank piece between the first two separators is passed over and
    // "Warm" is chosen. If no clause is found, as with "...", the label stays the whole trimmed
    // description.
    for (const QString &piece : trimmed.split(separators, Qt::SkipEmptyParts)) {
        const QString clause = trimmedWhitespaceAndNewlines(piece);
        if (!clause.isEmpty()) {
            label = clause;
            break;
        }
    }
    // A label of exactly 28 graphemes is left alone. Trimming after the cut avoids a blank before
    // the ellipsis.
    if (graphemeCount(label) > kDesignedVoiceLabelLength)
        label = trimmedWhitespace(graphemePrefix(label, kDesignedVoiceLabelLength)) +
                QStringLiteral("…");
    return label;
}

QString appendingToPrompt(const QString &prompt, const QString &fragment, bool appendSpace)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(prompt);
    QString result;
    if (trimmed.isEmpty()) {
        result = fragment;
    } else {
        // "warm" plus "calm" gives "warm, calm", while "warm." plus "calm" gives "warm. calm" with
        // no second mark.
        const bool closesClause =
            trimmed.endsWith(u',') || trimmed.endsWith(u'.') || trimmed.endsWith(u':');
        result = trimmed + (closesClause ? QStringLiteral(" ") : QStringLiteral(", ")) + fragment;
    }
    // The check prevents a double blank when the fragment already ends in one.
    if (appendSpace && !result.endsWith(u' '))
        result += u' ';
    return result;
}

std::vector<Qwen3Chip> qwen3UseCaseChips()
{
    std::vector<Qwen3Chip> result =
        chips({"news broadcasting", "ad voice-over", "audiobook narration", "documentary narration",
               "voice assistant", "animation character", "guided meditation", "podcast hosting"});
    // The chip "podcast hosting" inserts "suitable for podcast hosting.", which contains the
    // phrase that promptStatus looks for.
    for (Qwen3Chip &chip : result)
        chip.insert = QStringLiteral("suitable for ") + chip.label + u'.';
    return result;
}

std::vector<Qwen3Chip> qwen3CharacterChips()
{
    return chips({"young woman", "middle-aged man", "elderly gentleman", "teenage girl",
                  "older woman", "young man", "toddler-like", "robotic"});
}

std::vector<Qwen3Chip> qwen3VibeChips()
{
    return chips({"weary", "charismatic", "menacing", "cozy", "theatrical", "conspiratorial",
                  "sleepy", "caffeinated", "unhurried", "punchy"});
}

std::vector<Qwen3Chip> qwen3EmotionChips()
{
    return chips({"cheerful", "calm", "gentle", "serious", "lively", "composed", "soothing",
                  "playful", "confident", "warm"});
}

std::vector<Qwen3Chip> qwen3QualityChips()
{
    return chips({"magnetic", "crisp", "hoarse", "mellow", "sweet", "rich", "powerful", "raspy",
                  "silky", "breathy", "bright"});
}

std::vector<Qwen3Chip> qwen3PacingChips()
{
    return chips({"fast pace", "steady pace", "slow pace", "measured cadence",
                  "rapid-fire delivery", "languid cadence"});
}

std::vector<Qwen3Chip> qwen3AgeChips()
{
    return chips({"in his twenties", "in her thirties", "around 45 years old", "in his fifties",
                  "elderly", "teenage"});
}

std::vector<PaletteRow> buildPaletteRows()
{
    // Use-case inserts end the sentence with a full stop, and this row goes without the trailing
    // space that the descriptor rows ask for.
    return {{QStringLiteral("Use case"), qwen3UseCaseChips(), false},
            {QStringLiteral("Character"), qwen3CharacterChips(), true},
            {QStringLiteral("Vibe"), qwen3VibeChips(), true}};
}

std::vector<PaletteRow> characteristicGroups()
{
    return {{QStringLiteral("Emotion"), qwen3EmotionChips(), true},
            {QStringLiteral("Vocal quality"), qwen3QualityChips(), true},
            {QStringLiteral("Pacing"), qwen3PacingChips(), true},
            {QStringLiteral("Age"), qwen3AgeChips(), true}};
}

bool recordMatchesDesign(const QString &recordModelID,
                         const std::optional<SpeechGenerationRequest> &request,
                         const SpeechModelDescriptor &model,
                         const SpeechModelPreferences &preferences, const QString &previewText)
{
    if (!request || recordModelID != model.id)
        return false;
    // A blank description matches no recording, even one whose own description is blank.
    const QString prompt = trimmedWhitespaceAndNewlines(preferences.voiceDesignPrompt);
    if (prompt.isEmpty() || prompt != trimmedWhitespaceAndNewlines(request->voiceDesignPrompt))
        return false;
    // Controls the model lacks are set to neutral values before comparing. A pacing of 1.3 left in
    // the preferences thus does not rule out a recording made at 1.0 by a model without speed
    // control.
    VoiceSettings expected = preferences.voiceSettings;
    if (!model.features.supportsSpeedControl)
        expected.pacing = 1.0f;
    if (!model.features.supportsFadeOutControl)
        expected.fadeOutLength = 0.0f;
    if (request->voiceSettings != expected)
        return false;
    // For a model without language selection the preference is ignored, but a request that carries
    // a language does not match.
    if (model.features.supportsLanguageSelection) {
        if (request->language != preferences.selectedLanguage)
            return false;
    } else if (request->language) {
        return false;
    }
    // A blank preview accepts a recording of any text; otherwise the trimmed preview must equal
    // the request's text exactly.
    const QString preview = trimmedWhitespaceAndNewlines(previewText);
    return preview.isEmpty() || preview == request->text;
}

QString saveDesignedVoiceHelp(bool hasMatch)
{
    return hasMatch ? QStringLiteral("Save this voice to My Voices (Ctrl+S)")
                    : QStringLiteral("Generate a preview with these settings before saving this "
                                     "voice");
}

} // namespace quenla::ComposerRules

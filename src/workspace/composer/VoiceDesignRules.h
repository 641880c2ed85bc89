#pragma once

#include "domain/SavedDesignedVoice.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelPreferences.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla::ComposerRules {

// The assessment under the voice-design description, or nothing for a blank description.
struct PromptStatus {
    enum class Tone { secondary, warning, success };
    QString symbol;
    QString message;
    Tone tone = Tone::secondary;

    bool operator==(const PromptStatus &) const = default;
};
std::optional<PromptStatus> promptStatus(const QString &prompt);

// The rotating examples of an empty description editor.
const QStringList &promptPlaceholderExamples();
// The inspiration panel opens by itself once: on the first visit with an exactly empty description.
bool opensInspirationAutomatically(bool hasOpenedBefore, const QString &prompt);

// The short name of the designed voice: a saved designed voice of this model with this exact
// description, else the description's first clause, cut to 28 characters and an ellipsis.
QString activeDesignedVoiceLabel(const QString &prompt, const QString &modelID,
                                 const std::vector<SavedDesignedVoice> &savedVoices);

// Appends a descriptor after the trimmed description with ", " (or " " after ",", "." and ":").
QString appendingToPrompt(const QString &prompt, const QString &fragment, bool appendSpace);

// One descriptor chip of the palette and the characteristic groups.
struct Qwen3Chip {
    QUuid id;
    QString label;
    QString insert;
};
std::vector<Qwen3Chip> qwen3UseCaseChips();
std::vector<Qwen3Chip> qwen3CharacterChips();
std::vector<Qwen3Chip> qwen3VibeChips();
std::vector<Qwen3Chip> qwen3EmotionChips();
std::vector<Qwen3Chip> qwen3QualityChips();
std::vector<Qwen3Chip> qwen3PacingChips();
std::vector<Qwen3Chip> qwen3AgeChips();

// The rows of "Build a description" and the groups "by characteristic", in display order.
struct PaletteRow {
    QString label;
    std::vector<Qwen3Chip> chips;
    bool appendSpace = true;
};
std::vector<PaletteRow> buildPaletteRows();
std::vector<PaletteRow> characteristicGroups();

// Whether a history recording was made with exactly the current design: same model, description,
// settings (pacing and fade-out as the model uses them) and language, and the preview text when
// one is written.
bool recordMatchesDesign(const QString &recordModelID,
                         const std::optional<SpeechGenerationRequest> &request,
                         const SpeechModelDescriptor &model,
                         const SpeechModelPreferences &preferences, const QString &previewText);

// The save button's hover help.
QString saveDesignedVoiceHelp(bool hasMatch);

} // namespace quenla::ComposerRules

#pragma once

#include "domain/SpeechGenerationResult.h"
#include "queue/TextBlock.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

class BatchQueue;

// What one queue row shows, decided from its block and flags; the delegate only paints it.
namespace QueueRowRules {

// Speech at 150 words per minute.
constexpr int kWordsPerMinute = 150;
// The checkbox's spoken name quotes this many characters of the text.
constexpr int kAccessibleTextLength = 60;

// The frame of the card, the first matching rule winning.
enum class Border { clear, accent15, accent25, accent30, green25, red25 };

enum class Button { playPause, retry, edit, remove };

struct ShownButton {
    Button button = Button::remove;
    bool enabled = true;

    bool operator==(const ShownButton &) const = default;
};

struct RowFlags {
    bool isSelected = false;
    bool isEditing = false;
    bool isQueueProcessing = false;
    bool isCurrentlyGenerating = false;
    bool isHovered = false;
};

// "~1s": the words at 150 a minute, truncated to whole seconds.
QString estimatedLength(qsizetype words);
// "Kokoro · Heart · 2 words · ~0s"; the estimate only while the block is pending.
QString metadataLine(const QString &modelName, const QString &voiceLabel, const QString &text,
                     TextBlock::Status status);
// The metadata line of `block` with the model's display name (its id when the catalogue has no
// such model) and the request's voice label.
QString metadataLine(const BatchQueue &queue, const TextBlock &block);
// "<voice label> · 3s" of a result; just the voice label when its rate gives it no length. The
// sentences the result lacks follow: " · 1 sentence could not be spoken: “…” (why)".
QString resultLine(const SpeechGenerationResult &result);
// "N item" / "N items".
QString itemCountText(qsizetype count);
QString selectedCountText(qsizetype count);

Border border(TextBlock::Status status, const RowFlags &flags);
// The buttons of a row in their order; none while the row of the block being generated is
// neither selected nor hovered.
std::vector<ShownButton> buttons(TextBlock::Status status, const RowFlags &flags);

// The spoken names of the buttons; Play / Pause follows the player.
QString accessibleName(Button button, bool isPlayingThisBlock);
QString toolTip(Button button, bool isPlayingThisBlock);
// "Select queue item: " and the first 60 characters of the text.
QString checkboxAccessibleName(const QString &text);

} // namespace QueueRowRules

} // namespace quenla

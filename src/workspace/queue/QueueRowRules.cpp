/*
 * Works out the texts, the frame and the buttons of a queue row from the block and the row's
 * flags. Nothing is remembered between calls, so a row has to ask again when its block or flags
 * change. The metadata line has two layers: one looks the names up through the queue, the other
 * only joins strings and needs no queue. Which buttons appear depends on status and flags, while
 * their wording depends on the button and on playback.
 */
#include "workspace/queue/QueueRowRules.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/Text.h"
#include "queue/BatchQueue.h"

namespace quenla::QueueRowRules {

QString estimatedLength(qsizetype words)
{
    // Multiplying first matters in whole numbers, since 60 / 150 alone would be 0. Five words give
    // 300 / 150 = 2 seconds, and two words give 120 / 150 = 0.
    return QStringLiteral("~%1s").arg(qint64(words) * 60 / kWordsPerMinute);
}

QString metadataLine(const QString &modelName, const QString &voiceLabel, const QString &text,
                     TextBlock::Status status)
{
    const QString separator = QStringLiteral(" · ");
    const qsizetype words = wordCount(text);
    QString line = modelName + separator + voiceLabel + separator +
                   QStringLiteral("%1 words").arg(qint64(words));
    if (status == TextBlock::Status::pending)
        line += separator + estimatedLength(words);
    return line;
}

QString metadataLine(const BatchQueue &queue, const TextBlock &block)
{
    const QueueVoiceChoices &choices = queue.voiceChoices();
    return metadataLine(choices.modelName(block.request.modelID), choices.voiceLabel(block.request),
                        block.text, block.status);
}

QString resultLine(const SpeechGenerationResult &result)
{
    // A rate of zero or less gives no finite length: the row names the voice alone.
    // A sentence the engine left out is named after the length, with why.
    const QString omitted =
        result.omittedSentences.empty()
            ? QString()
            : QStringLiteral(" · ") + omittedSentencesText(result.omittedSentences);
    if (result.sampleRate <= 0)
        return result.voiceLabel + omitted;
    // Part of a second is dropped: 60000 samples at a rate of 24000 show as 2s.
    const qint64 seconds = qint64(result.samples.size()) / result.sampleRate;
    return result.voiceLabel + QStringLiteral(" · %1s").arg(seconds) + omitted;
}

QString itemCountText(qsizetype count)
{
    return QStringLiteral("%1 item%2").arg(qint64(count)).arg(count == 1 ? "" : "s");
}

QString selectedCountText(qsizetype count)
{
    return QStringLiteral("%1 selected").arg(qint64(count));
}

Border border(TextBlock::Status status, const RowFlags &flags)
{
    // Selection beats the status, and a status other than pending beats editing and hover. A
    // failed row under the pointer stays red; only a pending one goes on to the checks below the
    // switch.
    if (flags.isSelected)
        return Border::accent30;
    switch (status) {
    case TextBlock::Status::generating:
        return Border::accent25;
    case TextBlock::Status::completed:
        return Border::green25;
    case TextBlock::Status::failed:
        return Border::red25;
    case TextBlock::Status::pending:
        break;
    }
    if (flags.isEditing)
        return Border::accent30;
    if (flags.isHovered)
        return Border::accent15;
    return Border::clear;
}

std::vector<ShownButton> buttons(TextBlock::Status status, const RowFlags &flags)
{
    using Status = TextBlock::Status;
    if (status == Status::generating && !flags.isSelected && !flags.isHovered)
        return {};
    // While the queue runs, retry, edit and remove stay visible but disabled; playing a finished
    // recording remains possible.
    const bool enabled = !flags.isQueueProcessing;
    std::vector<ShownButton> shown;
    if (status == Status::completed)
        shown.push_back({Button::playPause, true});
    if (status == Status::failed)
        shown.push_back({Button::retry, enabled});
    // An idle failed row gets retry, edit and remove, in that order. Opening it for editing takes
    // away the edit button alone.
    if ((status == Status::pending || status == Status::failed) && !flags.isEditing &&
        !flags.isCurrentlyGenerating)
        shown.push_back({Button::edit, enabled});
    if (!flags.isCurrentlyGenerating)
        shown.push_back({Button::remove, enabled});
    return shown;
}

QString accessibleName(Button button, bool isPlayingThisBlock)
{
    switch (button) {
    case Button::playPause:
        return isPlayingThisBlock ? QStringLiteral("Pause queue recording")
                                  : QStringLiteral("Play queue recording");
    case Button::retry:
        return QStringLiteral("Retry failed queue item");
    case Button::edit:
        return QStringLiteral("Edit");
    case Button::remove:
        return QStringLiteral("Delete");
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new button is not handled.
    return {};
}

QString toolTip(Button button, bool isPlayingThisBlock)
{
    switch (button) {
    case Button::playPause:
        return isPlayingThisBlock ? QStringLiteral("Pause") : QStringLiteral("Play");
    case Button::retry:
        return QStringLiteral("Retry");
    case Button::edit:
        return QStringLiteral("Edit text, model, and voice");
    case Button::remove:
        return QStringLiteral("Remove");
    }
    return {};
}

QString checkboxAccessibleName(const QString &text)
{
    return QStringLiteral("Select queue item: ") + graphemePrefix(text, kAccessibleTextLength);
}

} // namespace quenla::QueueRowRules

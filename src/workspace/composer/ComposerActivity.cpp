/*
 * Turns a snapshot of the composer's running work into what its bottom bar displays: the activity
 * card with its status and cancel button, or the control row's left item and button title. Flags
 * in the snapshot may overlap, so the status line ranks them by the order of its tests. Nothing is
 * stored here.
 */
#include "workspace/composer/ComposerActivity.h"

#include "foundation/Text.h"

namespace quenla::ComposerRules {

bool showsActivityCard(const ComposerActivity &activity)
{
    // Cancelling does not open the card by itself; it changes the text and the button of a card
    // that another flag shows.
    return activity.isGenerating || activity.isGeneratingDocument || activity.isImportingDocument ||
           activity.isSavingRecording;
}

QString activityStatus(const ComposerActivity &activity)
{
    if (activity.isSavingRecording)
        return QStringLiteral("Saving recording…");
    // Tested before the import and generation flags, which may still be set while the work stops;
    // otherwise the card would go on reporting progress.
    if (activity.isCancellingGeneration)
        return QStringLiteral("Stopping generation… Your text is kept.");
    if (activity.isImportingDocument && !activity.documentImportName.isEmpty())
        return QStringLiteral("Importing ") + activity.documentImportName + QStringLiteral("…");
    if (activity.isImportingDocument)
        return QStringLiteral("Importing document…");
    // The arg calls bind to the last literal alone, before the concatenation, so a "%1" in the
    // document's name is left as it is. Chunk 3 of 12 ends the line in "… 3/12".
    if (activity.isGeneratingDocument)
        return QStringLiteral("Generating ") + activity.documentGenerationName +
               QStringLiteral("… %1/%2")
                   .arg(activity.documentCurrentChunk)
                   .arg(activity.documentTotalChunks);
    if (!activity.engineStatusMessage.isEmpty())
        return activity.engineStatusMessage;
    return QStringLiteral("Generating audio…");
}

bool activityShowsCancel(const ComposerActivity &activity)
{
    return !activity.isSavingRecording;
}

bool activityCancelEnabled(const ComposerActivity &activity)
{
    return !activity.isCancellingGeneration;
}

BottomBarLeftItem bottomBarLeftItem(const std::optional<QString> &validationMessage,
                                    ContentViewWorkspaceMode mode, const QString &prompt,
                                    const QString &text)
{
    // Presence decides, not content: an empty message still takes the slot.
    if (validationMessage)
        return BottomBarLeftItem::validationMessage;
    if (mode == ContentViewWorkspaceMode::voiceDesign)
        return isBlank(prompt) && isBlank(text) ? BottomBarLeftItem::nothing
                                                : BottomBarLeftItem::startOver;
    return BottomBarLeftItem::counts;
}

QString generateButtonTitle(ContentViewWorkspaceMode mode)
{
    return mode == ContentViewWorkspaceMode::voiceDesign ? QStringLiteral("Generate Preview")
                                                         : QStringLiteral("Generate");
}

} // namespace quenla::ComposerRules

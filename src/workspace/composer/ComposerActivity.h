#pragma once

#include "workspace/window/NavigationItem.h"

#include <QString>

#include <optional>

namespace quenla::ComposerRules {

// The work the main window reports to the composer's bottom bar.
struct ComposerActivity {
    bool isGenerating = false;
    bool isImportingDocument = false;
    bool isGeneratingDocument = false;
    bool isSavingRecording = false;
    bool isCancellingGeneration = false;
    QString documentImportName;
    QString documentGenerationName;
    qint64 documentCurrentChunk = 0;
    qint64 documentTotalChunks = 0;
    // The engine manager's status while it works; empty when idle.
    QString engineStatusMessage;

    bool operator==(const ComposerActivity &) const = default;
};

// The activity card replaces the control row while any of the four kinds of work runs.
bool showsActivityCard(const ComposerActivity &activity);
// The card's status line; the first matching rule wins.
QString activityStatus(const ComposerActivity &activity);
// A finished recording being stored has nothing to cancel.
bool activityShowsCancel(const ComposerActivity &activity);
bool activityCancelEnabled(const ComposerActivity &activity);

// What stands at the left of the control row.
enum class BottomBarLeftItem { validationMessage, startOver, nothing, counts };
BottomBarLeftItem bottomBarLeftItem(const std::optional<QString> &validationMessage,
                                    ContentViewWorkspaceMode mode, const QString &prompt,
                                    const QString &text);

// "Generate Preview" in the voice-design workspace, "Generate" elsewhere.
QString generateButtonTitle(ContentViewWorkspaceMode mode);

} // namespace quenla::ComposerRules

#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"
#include "foundation/TaskScope.h"
#include "voices/community/CommunityVoice.h"
#include "workspace/window/ComposerHost.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class BatchQueue;
class BatchQueuePlayer;
class BatchQueueRunner;
struct BatchQueueParts;
class ToastManager;

// The queue item open in the editor sheet: its draft text and request.
struct QueueBlockEditState {
    QUuid id;
    QString text;
    SpeechGenerationRequest request;

    bool operator==(const QueueBlockEditState &) const = default;
};

// What the window gives the queue view, read anew on every change of the window: its current
// model, voices and language (the composer's values) and the community voice in use.
struct QueueViewInputs {
    ComposerState window;
    std::optional<CommunityVoice> selectedCommunityVoice;
};

// The window's actions behind the view's controls.
struct QueueViewActions {
    std::function<void()> onAddCurrentText;
    // True when the text became an item.
    std::function<bool(const QString &)> onAddText;
    std::function<void()> onExportAll;
    std::function<void(const std::function<void(SpeechModelPreferences &)> &)> onUpdatePreferences;
    std::function<void(const SpeechVoiceOption &)> onSelectPresetVoice;
    std::function<void(const ReferenceVoiceProfile &)> onSelectProfile;
    std::function<void(const CommunityVoice &)> onSelectCommunityVoice;
    // The window's filters of the picker's Explore tab.
    std::function<void(const QString &)> onCommunityVoiceSearchChanged;
    std::function<void(const QString &)> onCommunityVoiceSortChanged;
    std::function<void(const QString &)> onCommunityVoiceLangChanged;
};

// Everything the queue workspace keeps besides the queue itself: the inline text, the selection,
// the removal and clear-all confirmations, the voice picker and the item being edited. Widgets
// draw it and forward what the user does; every change of the queue goes through the queue, its
// runner and its player or the window's actions. Made anew, at its initial values, with every
// queue view. Lives on the GUI thread.
class QueueViewState : public QObject {
    Q_OBJECT

public:
    QueueViewState(BatchQueueParts &queue, ToastManager &toasts, QueueViewActions actions,
                   QObject *parent = nullptr);
    ~QueueViewState() override;

    BatchQueue &queue() const;
    BatchQueueRunner &runner() const;
    BatchQueuePlayer &player() const;
    const QueueViewActions &actions() const { return m_actions; }

    const QueueViewInputs &inputs() const { return m_inputs; }
    // A community download that ends while the picker shows with a voice still chosen (it
    // succeeded) closes the picker.
    void setInputs(QueueViewInputs inputs);
    // The Voice pill: the community voice, else the voice sample, else the preset voice, else
    // "Select".
    QString queueVoiceLabel() const;
    bool showsVoicePill() const;

    const QString &inlineText() const { return m_inlineText; }
    void setInlineText(const QString &text);
    bool canSubmitInlineText() const;
    // Hands the trimmed text to the window; the field empties only when it was added.
    void submitInlineText();
    void addCurrentText();

    const QSet<QUuid> &selectedIds() const { return m_selectedIds; }
    bool isSelected(const QUuid &id) const { return m_selectedIds.contains(id); }
    void toggleSelect(const QUuid &id);
    // Every block is selected: the bar offers "Deselect All".
    bool isAllSelected() const;
    void toggleSelectAll();
    // The selected ids whose block failed.
    QSet<QUuid> failedSelection() const;
    bool selectionHasFailedBlock() const { return !failedSelection().isEmpty(); }
    // Retries the failed selected blocks and empties the selection at once.
    void retrySelection();

    // The removal confirmation, opened by the selection bar, a row and "Clear Completed".
    void removeSelection();
    void removeBlock(const QUuid &id);
    void clearCompleted();
    bool showRemovalConfirmation() const { return m_showRemovalConfirmation; }
    const QSet<QUuid> &pendingRemovalIDs() const { return m_pendingRemovalIDs; }
    QString removalTitle() const;
    static QString removalMessage();
    void confirmRemoval();
    void cancelRemoval();

    bool showClearAllConfirmation() const { return m_showClearAllConfirmation; }
    void requestClearAll();
    void confirmClearAll();
    void cancelClearAll();

    bool showVoicePicker() const { return m_showVoicePicker; }
    void setShowVoicePicker(bool show);
    // The picker's choices of a preset voice and of a voice sample close it.
    void pickPresetVoice(const SpeechVoiceOption &voice);
    void pickProfile(const ReferenceVoiceProfile &profile);

    // Row and bar actions; a failed playback becomes an error toast.
    void playBlock(const QUuid &id);
    void retryBlock(const QUuid &id);
    void playAll();
    void generateAll();
    void retryAllFailed();
    void cancelProcessing();
    void exportAll();

    const std::optional<QueueBlockEditState> &editingState() const { return m_editingState; }
    bool isEditing(const QUuid &id) const { return m_editingState && m_editingState->id == id; }
    // Opens the editor on the block as the queue stores it.
    void beginEdit(const QUuid &id);
    // Counts the edits begun: a late answer for an edit that has gone is told apart by it.
    quint64 editSerial() const { return m_editSerial; }
    // The editor's three bindings.
    bool editSheetPresentation() const { return m_editingState.has_value(); }
    void setEditSheetPresentation(bool presented);
    QString editText() const;
    void setEditText(const QString &text);
    // The draft request; with no item edited, one made from the window's current choice.
    SpeechGenerationRequest editRequest() const;
    void setEditRequest(const SpeechGenerationRequest &request);
    // Saves the draft into the queue; the sheet closes only when the queue took it.
    bool saveEdit();
    void cancelEdit();

signals:
    void inputsChanged();
    void inlineTextChanged();
    void selectionChanged();
    void removalConfirmationChanged();
    void clearAllConfirmationChanged();
    void showVoicePickerChanged();
    // The edited item, or its draft, changed.
    void editingStateChanged();

private:
    void onBlocksChanged();
    void setSelectedIds(QSet<QUuid> ids);
    void setEditingState(std::optional<QueueBlockEditState> state);
    void openRemoval(QSet<QUuid> ids);
    void closeRemoval();
    template <class Factory> void startTask(Factory &&factory);
    QCoro::Task<void> reportPlaybackFailure(QCoro::Task<void> playing, QString prefix,
                                            CancellationToken token);

    BatchQueueParts &m_queue;
    ToastManager &m_toasts;
    QueueViewActions m_actions;
    QueueViewInputs m_inputs;
    QString m_inlineText;
    QSet<QUuid> m_selectedIds;
    std::vector<QUuid> m_blockIds;
    std::optional<QueueBlockEditState> m_editingState;
    quint64 m_editSerial = 0;
    bool m_showVoicePicker = false;
    bool m_showClearAllConfirmation = false;
    bool m_showRemovalConfirmation = false;
    QSet<QUuid> m_pendingRemovalIDs;
    // Each play and retry runs in a slot of its own: a second press starts another task and
    // leaves the first to end; they all end with the view.
    TaskScope m_tasks;
    int m_nextTask = 0;
};

} // namespace quenla

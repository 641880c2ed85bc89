#pragma once

#include "ui/design/QuenlaAlert.h"
#include "ui/queue/BatchQueueEditorSheet.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/queue/QueueViewState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QStackedWidget;

namespace quenla {

class AudioPlayerManager;
class DefaultsStore;
class QueueBottomBar;
class QueueListModel;
class QueueListView;
class QueueSelectionBar;
class QueueTopBar;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// The batch queue workspace: the top bar that adds texts and picks the voice of new items, the
// queue's save failure, the selection bar, the list of items (or the empty state) and the bottom
// bar, with the removal and clear-all confirmations, the voice picker and the item editor. The
// view keeps its state in a QueueViewState made with it, at its initial values; the queue itself
// changes only through its own operations, its runner's and the window's actions.
class BatchQueueView : public QWidget {
    Q_OBJECT

public:
    using CommunityVoiceDownload =
        std::function<QCoro::Task<QString>(CommunityVoice voice, CancellationToken token)>;

    struct Services {
        BatchQueueParts &queue;
        ToastManager &toasts;
        AudioPlayerManager &player;
        // The voice pickers' preview player and the catalogue client of their Explore tab.
        VoicePreviewService &preview;
        VoiceExplorerService &catalogue;
        // Where the pickers keep their favourites and the models' variants are read. Required.
        DefaultsStore *defaults = nullptr;
        std::optional<int> systemMemoryGB;
        // Fetches a community voice's sample for the item editor; without it the editor cannot
        // take community voices.
        CommunityVoiceDownload downloadCommunityVoice;
    };

    BatchQueueView(Services services, QueueViewActions actions, QWidget *parent = nullptr);
    ~BatchQueueView() override;

    QueueViewState &state() const { return *m_state; }
    // The window's voice choice changed.
    void setInputs(QueueViewInputs inputs);

    QueueTopBar *topBar() const { return m_topBar; }
    QLabel *persistenceLine() const { return m_persistence; }
    QueueSelectionBar *selectionBar() const { return m_selectionBar; }
    QueueListView *list() const { return m_list; }
    QueueListModel *rows() const { return m_rows; }
    QWidget *emptyState() const { return m_empty; }
    QueueBottomBar *bottomBar() const { return m_bottomBar; }
    // The dialogs while they show.
    QuenlaAlert *removalAlert() const { return m_removalAlert; }
    QuenlaAlert *clearAllAlert() const { return m_clearAllAlert; }
    VoicePickerSheet *voicePicker() const { return m_voicePicker; }
    BatchQueueEditorSheet *editorSheet() const { return m_editor; }

private:
    QWidget *buildEmptyState();
    QWidget *inset(QWidget *widget);
    void refreshPersistence();
    void refreshSelection();
    void refreshContent();
    void presentRemoval();
    void presentClearAll();
    void presentVoicePicker();
    void presentEditor();

    Services m_services;
    std::unique_ptr<QueueViewState> m_state;
    QueueTopBar *m_topBar = nullptr;
    QWidget *m_persistenceRow = nullptr;
    QLabel *m_persistence = nullptr;
    QWidget *m_selectionGroup = nullptr;
    QGraphicsOpacityEffect *m_selectionFade = nullptr;
    bool m_selectionShown = false;
    QueueSelectionBar *m_selectionBar = nullptr;
    QStackedWidget *m_content = nullptr;
    QueueListModel *m_rows = nullptr;
    QueueListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QueueBottomBar *m_bottomBar = nullptr;
    QPointer<QuenlaAlert> m_removalAlert;
    QPointer<QuenlaAlert> m_clearAllAlert;
    QPointer<VoicePickerSheet> m_voicePicker;
    QPointer<BatchQueueEditorSheet> m_editor;
};

} // namespace quenla

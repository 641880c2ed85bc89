#pragma once

#include "ui/shell/ConfirmationPrompt.h"
#include "ui/shell/SidebarHistoryModel.h"
#include "workspace/window/NavigationItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QAbstractButton;
class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace quenla {

class AudioPlayerManager;
class SidebarHistoryDelegate;
class SidebarNavRow;

// The left column of the main window: one row per workspace, then the collapsible History
// section with the recent recordings. It owns no data: the main window passes in what is
// selected and listed, and hears of every user action through the callbacks.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(NavigationItem)> onSelectNav;
        std::function<void(const SidebarHistoryItem &)> onSelectHistoryRecord;
        std::function<void(const SidebarHistoryItem &)> onQuickPlay;
        std::function<void()> onViewAllHistory;
        std::function<void(const SidebarHistoryItem &)> onRestoreRequest;
        std::function<void(const SidebarHistoryItem &)> onDeleteRecord;
        // Absent: the menu command does nothing.
        std::function<void(const SidebarHistoryItem &)> onSaveAsVoiceClone;
        // The History folder is opened in the file manager (from the load error's button).
        std::function<void()> onOpenHistoryFolder;
    };

    explicit SidebarView(AudioPlayerManager *player, QWidget *parent = nullptr);
    ~SidebarView() override;

    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    void setSelectedNav(NavigationItem item);
    void setSelectedHistoryRecord(std::optional<QUuid> id);
    void setShowHistoryBrowser(bool show);
    void setHistoryRecords(std::vector<SidebarHistoryItem> records);
    void setHistoryRecords(SharedRecordRows records);
    void setQueueBadgeCount(int count);
    // The history index could not be read at all: the History section says so, with a button
    // that opens the folder, in place of an empty list. Nothing clears it.
    void setHistoryLoadError(std::optional<QString> message);
    void setConfirmationPrompt(ConfirmationPrompt prompt) { m_confirm = std::move(prompt); }

    NavigationItem selectedNav() const { return m_selectedNav; }
    bool isHistoryExpanded() const { return m_isHistoryExpanded; }
    void setHistoryExpanded(bool expanded);

    // The pieces, for the main window's layout and for tests.
    SidebarNavRow *navRow(NavigationItem item) const;
    QToolButton *historyToggle() const { return m_historyToggle; }
    QToolButton *viewAllButton() const { return m_viewAll; }
    QListView *historyList() const { return m_list; }
    QLabel *collapsedSummary() const { return m_summary; }
    QWidget *historyLoadErrorPanel() const { return m_loadError; }
    QLabel *historyLoadErrorLabel() const { return m_loadErrorText; }
    QAbstractButton *openHistoryFolderButton() const { return m_openFolder; }
    SidebarHistoryModel *historyModel() const { return m_model; }
    // The context menu of a recording row, as shown on a right click.
    QMenu *contextMenuFor(const QModelIndex &index);
    static QString labelFor(NavigationItem item);
    static QString symbolFor(NavigationItem item);

    static constexpr const char *kVoiceDesignModelID = SidebarHistoryItem::kVoiceDesignModelID;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateNavSelection();
    void updateHistorySection();
    // Lays out the listed rows before the list is next painted, while it is on screen.
    void layOutHistory();
    void onPlayerChanged();
    void onListClicked(const QModelIndex &index, const QPoint &position);
    void onListContextMenu(const QPoint &position);
    void confirmDelete(const SidebarHistoryItem &record);

    QPointer<AudioPlayerManager> m_player;
    Callbacks m_callbacks;
    ConfirmationPrompt m_confirm = showConfirmationDialog;
    NavigationItem m_selectedNav = NavigationItem::tts;
    std::optional<QUuid> m_selectedRecord;
    bool m_showHistoryBrowser = false;
    bool m_isHistoryExpanded = true;
    std::map<NavigationItem, SidebarNavRow *> m_navRows;
    QToolButton *m_historyToggle = nullptr;
    QToolButton *m_viewAll = nullptr;
    QStackedWidget *m_historyContent = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_loadError = nullptr;
    QLabel *m_loadErrorText = nullptr;
    QAbstractButton *m_openFolder = nullptr;
    std::optional<QString> m_historyLoadError;
    SidebarHistoryModel *m_model = nullptr;
    SidebarHistoryDelegate *m_delegate = nullptr;
};

} // namespace quenla

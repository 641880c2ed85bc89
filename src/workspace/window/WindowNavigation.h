#pragma once

#include "workspace/window/NavigationItem.h"
#include "workspace/window/WindowContext.h"
#include "workspace/window/WindowHistory.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

class ModelPickerState;

// Where the window is: the selected workspace, the sidebar column, the history browser and the
// open recording, with the guards that keep running work from being left behind. The sidebar's,
// the history views' and the settings pane's callbacks end here.
class WindowNavigation : public QObject {
    Q_OBJECT

public:
    enum class ColumnVisibility { doubleColumn, detailOnly };
    // What the parts whose work would be left behind answer before the window leaves the
    // current workspace: the first to refuse says why.
    struct LeaveCheck {
        std::optional<QString> refusal;
    };

    WindowNavigation(WindowContext &context, ModelPickerState &models, QObject *parent = nullptr);

    NavigationItem selectedNav() const { return m_selectedNav.get(); }
    // Goes through the usual handling of a workspace change, without the leave guard.
    void setSelectedNav(NavigationItem item);
    ColumnVisibility columnVisibility() const { return m_columnVisibility.get(); }
    bool showHistoryBrowser() const { return m_showHistoryBrowser.get(); }
    const std::optional<GenerationRecord> &selectedHistoryRecord() const
    {
        return m_selectedHistoryRecord.get();
    }
    bool returnToHistoryBrowserOnClose() const { return m_returnToHistoryBrowserOnClose.get(); }
    const std::optional<GenerationRecord> &saveAsCloneRecord() const
    {
        return m_saveAsCloneRecord.get();
    }
    bool isSheetOpen() const { return m_sheetOpen.get(); }

    bool isComposerVisible() const;
    QString historyPlayerBackButtonTitle() const;

    // Refuses, with a toast, while composer work or the queue runs; asks an open project editor.
    bool canLeaveCurrentWorkspace();
    // The close guard: whether the window may close or the application may quit.
    bool prepareToClose();
    // The open project editor's leave check; empty while no editor is open.
    void setProjectSaveBeforeLeaving(std::function<bool()> hook);
    // A window-modal sheet (document preview, voice-sample editor) is open: menu actions pause.
    void setSheetOpen(bool open);

    void sidebarSelectNav(NavigationItem item);
    void sidebarSelectHistoryRecord(const GenerationRecord &record);
    void sidebarViewAllHistory();
    void sidebarRestoreRequest(const GenerationRecord &record);
    void sidebarDeleteRecord(const GenerationRecord &record);
    void sidebarSaveAsVoiceClone(const GenerationRecord &record);
    void setSaveAsCloneRecord(std::optional<GenerationRecord> record);
    void historyBrowserSelect(const GenerationRecord &record);
    void historyBrowserRegenerate(const GenerationRecord &record);
    void closeHistoryBrowser();
    void closeHistoryPlayer();
    void historyPlayerRegenerate(const GenerationRecord &record);
    // The settings pane's Back button.
    void settingsBack();
    // A new result replaces the open recording.
    void clearSelectedHistoryRecord();

signals:
    void selectedNavChanged();
    void columnVisibilityChanged();
    void showHistoryBrowserChanged();
    void selectedHistoryRecordChanged();
    void returnToHistoryBrowserOnCloseChanged();
    void saveAsCloneRecordChanged();
    void sheetOpenChanged();
    // Asked, before the value changes, whether the current workspace may be left.
    void leaveRequested(WindowNavigation::LeaveCheck &check);
    // Sent from the workspace change's handler, before the column and the model follow it.
    void navigationChanged(NavigationItem from, NavigationItem to);
    // A recording's request goes back into the composer; sent inside the operation, before the
    // history views close.
    void restoreRequested(const GenerationRecord &record);

private:
    void handleNavigationChange(NavigationItem from, NavigationItem to);
    void setSelectedHistoryRecord(std::optional<GenerationRecord> record);

    WindowContext &m_context;
    ModelPickerState &m_models;
    Observed<NavigationItem> m_selectedNav;
    Observed<bool> m_showHistoryBrowser;
    Published<ColumnVisibility> m_columnVisibility;
    Published<std::optional<GenerationRecord>> m_selectedHistoryRecord;
    Published<bool> m_returnToHistoryBrowserOnClose;
    Published<std::optional<GenerationRecord>> m_saveAsCloneRecord;
    Published<bool> m_sheetOpen;
    std::function<bool()> m_projectSaveBeforeLeaving;
};

} // namespace quenla

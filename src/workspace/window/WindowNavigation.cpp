/*
 * Moves the window between workspaces, the history browser and an open recording. The sidebar's
 * moves to another view first ask canLeaveCurrentWorkspace(), then change several published values
 * inside one batch. A changed workspace passes through handleNavigationChange(), which reports it,
 * tells the other parts, and then sets the column and the model. The history flags decide together
 * what is shown and where closing a recording leads.
 */
#include "workspace/window/WindowNavigation.h"

#include "domain/SettingsService.h"
#include "workspace/window/ModelPickerState.h"

namespace quenla {

using Batch = WindowContext::Batch;

WindowNavigation::WindowNavigation(WindowContext &context, ModelPickerState &models,
                                   QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_models(models)
    , m_selectedNav(context.changes, NavigationItem::tts, [this] { emit selectedNavChanged(); })
    , m_showHistoryBrowser(context.changes, false, [this] { emit showHistoryBrowserChanged(); })
    , m_columnVisibility(context.changes, ColumnVisibility::doubleColumn,
                         [this] { emit columnVisibilityChanged(); })
    , m_selectedHistoryRecord(context.changes, std::nullopt,
                              [this] { emit selectedHistoryRecordChanged(); })
    , m_returnToHistoryBrowserOnClose(context.changes, false,
                                      [this] { emit returnToHistoryBrowserOnCloseChanged(); })
    , m_saveAsCloneRecord(context.changes, std::nullopt,
                          [this] { emit saveAsCloneRecordChanged(); })
    , m_sheetOpen(context.changes, false, [this] { emit sheetOpenChanged(); })
{
    m_selectedNav.onChange(
        [this](NavigationItem from, NavigationItem to) { handleNavigationChange(from, to); });
    // Opening the browser closes an open recording, so the two are not shown together. Closing it
    // leaves the recording alone, which historyBrowserSelect() needs.
    m_showHistoryBrowser.onChange([this](bool, bool now) {
        if (now)
            setSelectedHistoryRecord(std::nullopt);
    });
}

void WindowNavigation::setSelectedNav(NavigationItem item)
{
    Batch batch(m_context.changes);
    m_selectedNav.set(item);
}

bool WindowNavigation::isComposerVisible() const
{
    const NavigationItem nav = selectedNav();
    // The history browser and an open recording cover the composer without changing the selected
    // workspace, so all three values are checked.
    return (nav == NavigationItem::tts || nav == NavigationItem::voiceDesign) &&
           !showHistoryBrowser() && !selectedHistoryRecord();
}

QString WindowNavigation::historyPlayerBackButtonTitle() const
{
    if (returnToHistoryBrowserOnClose())
        return QStringLiteral("History");
    return displayTitle(selectedNav());
}

bool WindowNavigation::canLeaveCurrentWorkspace()
{
    LeaveCheck check;
    // The answer is read as soon as the emit returns, so listeners must be connected directly and
    // fill in the refusal before they return.
    emit leaveRequested(check);
    if (check.refusal) {
        m_context.toast(ToastType::info, *check.refusal, 3);
        return false;
    }
    // The project hook is asked only when leaving the projects workspace, and only after no other
    // part refused. Without a hook, leaving is allowed.
    if (selectedNav() != NavigationItem::projects)
        return true;
    if (m_projectSaveBeforeLeaving)
        return m_projectSaveBeforeLeaving();
    return true;
}

void WindowNavigation::setProjectSaveBeforeLeaving(std::function<bool()> hook)
{
    m_projectSaveBeforeLeaving = std::move(hook);
}

bool WindowNavigation::prepareToClose()
{
    // Unlike canLeaveCurrentWorkspace(), this asks the hook whatever workspace is selected and
    // does not emit leaveRequested.
    return m_projectSaveBeforeLeaving ? m_projectSaveBeforeLeaving() : true;
}

void WindowNavigation::setSheetOpen(bool open)
{
    Batch batch(m_context.changes);
    m_sheetOpen.set(open);
}

void WindowNavigation::handleNavigationChange(NavigationItem from, NavigationItem to)
{
    m_context.track(QStringLiteral("Navigation.selected"),
                    {{QStringLiteral("destination"), rawValue(to)}});
    // Listeners run before the model is chosen below, so a model they select is the one the rest
    // of this handler compares with.
    emit navigationChanged(from, to);
    // Settings takes the whole width and has no model of its own, so the selected model is kept.
    if (to == NavigationItem::settings) {
        m_columnVisibility.set(ColumnVisibility::detailOnly);
        return;
    }
    // Done before the switch below, whose default case returns early: going from settings to
    // projects still brings the sidebar back.
    if (from == NavigationItem::settings)
        m_columnVisibility.set(ColumnVisibility::doubleColumn);

    const ComposerChoices current = m_context.choices();
    ContentViewWorkspaceMode mode = ContentViewWorkspaceMode::write;
    switch (to) {
    case NavigationItem::tts:
    case NavigationItem::clone:
    case NavigationItem::voiceDesign:
        mode = current.workspaceMode();
        break;
    // The queue shares the write mode's remembered model, whatever mode the composer was in.
    case NavigationItem::queue:
        mode = ContentViewWorkspaceMode::write;
        break;
    default:
        return;
    }
    ModelPickerState &models = m_models;
    const auto &remembered = m_context.services.settings->settings().workspaceModelIDs;
    // Models are remembered by mode. With an entry for the mode, that model is the starting point;
    // without one, the selected model is. preferredModelID() then has the last word.
    auto found = remembered.find(rawValue(mode));
    const QString starting = found != remembered.end() ? found->second : models.selectedModelID();
    const QString preferred = current.preferredModelID(mode, starting);
    if (preferred != models.selectedModelID())
        models.setSelectedModelID(preferred);
}

void WindowNavigation::setSelectedHistoryRecord(std::optional<GenerationRecord> record)
{
    m_selectedHistoryRecord.set(std::move(record));
}

void WindowNavigation::sidebarSelectNav(NavigationItem item)
{
    Batch batch(m_context.changes);
    // Choosing the workspace already selected skips the guard but still closes the history views,
    // which leads back to the workspace underneath.
    if (item != selectedNav() && !canLeaveCurrentWorkspace())
        return;
    m_showHistoryBrowser.set(false);
    m_returnToHistoryBrowserOnClose.set(false);
    setSelectedHistoryRecord(std::nullopt);
    m_selectedNav.set(item);
}

void WindowNavigation::sidebarSelectHistoryRecord(const GenerationRecord &record)
{
    Batch batch(m_context.changes);
    // The guard is asked although the selected workspace does not change, because the recording
    // takes the place of its view.
    if (!canLeaveCurrentWorkspace())
        return;
    m_showHistoryBrowser.set(false);
    // A recording opened from the sidebar closes to the workspace, not to the browser.
    m_returnToHistoryBrowserOnClose.set(false);
    setSelectedHistoryRecord(record);
}

void WindowNavigation::sidebarViewAllHistory()
{
    Batch batch(m_context.changes);
    if (!canLeaveCurrentWorkspace())
        return;
    m_showHistoryBrowser.set(true);
    m_returnToHistoryBrowserOnClose.set(false);
    setSelectedHistoryRecord(std::nullopt);
}

void WindowNavigation::sidebarRestoreRequest(const GenerationRecord &record)
{
    Batch batch(m_context.changes);
    if (!canLeaveCurrentWorkspace())
        return;
    // Sent while the history views are still open; they close only after the request has been
    // handed on.
    emit restoreRequested(record);
    m_showHistoryBrowser.set(false);
    setSelectedHistoryRecord(std::nullopt);
}

void WindowNavigation::sidebarDeleteRecord(const GenerationRecord &record)
{
    Batch batch(m_context.changes);
    // Matched by ID, and closed before the deletion, so the window does not hold on to a recording
    // that is gone. Deleting another recording leaves the open one in place.
    if (selectedHistoryRecord() && selectedHistoryRecord()->id == record.id)
        setSelectedHistoryRecord(std::nullopt);
    m_context.services.history->deleteRecords({record.id});
}

void WindowNavigation::sidebarSaveAsVoiceClone(const GenerationRecord &record)
{
    setSaveAsCloneRecord(record);
}

void WindowNavigation::setSaveAsCloneRecord(std::optional<GenerationRecord> record)
{
    Batch batch(m_context.changes);
    m_saveAsCloneRecord.set(std::move(record));
}

void WindowNavigation::historyBrowserSelect(const GenerationRecord &record)
{
    Batch batch(m_context.changes);
    // Remembers where the recording was opened from: closeHistoryPlayer() reads this flag to go
    // back to the browser, and the back button is then titled "History".
    m_returnToHistoryBrowserOnClose.set(true);
    m_showHistoryBrowser.set(false);
    setSelectedHistoryRecord(record);
}

void WindowNavigation::historyBrowserRegenerate(const GenerationRecord &record)
{
    Batch batch(m_context.changes);
    // No leave guard here: sidebarViewAllHistory() already asked it before opening the browser.
    emit restoreRequested(record);
    m_showHistoryBrowser.set(false);
    setSelectedHistoryRecord(std::nullopt);
}

void WindowNavigation::closeHistoryBrowser()
{
    Batch batch(m_context.changes);
    m_showHistoryBrowser.set(false);
}

void WindowNavigation::closeHistoryPlayer()
{
    Batch batch(m_context.changes);
    // Read first, because the flag is reset at the end. With true, the recording closes and the
    // browser reappears; with false, the workspace shows. Either way the next recording starts
    // with the flag down.
    const bool backToBrowser = returnToHistoryBrowserOnClose();
    setSelectedHistoryRecord(std::nullopt);
    m_showHistoryBrowser.set(backToBrowser);
    m_returnToHistoryBrowserOnClose.set(false);
}

void WindowNavigation::historyPlayerRegenerate(const GenerationRecord &record)
{
    Batch batch(m_context.changes);
    emit restoreRequested(record);
    setSelectedHistoryRecord(std::nullopt);
}

void WindowNavigation::clearSelectedHistoryRecord()
{
    Batch batch(m_context.changes);
    setSelectedHistoryRecord(std::nullopt);
}

void WindowNavigation::settingsBack()
{
    Batch batch(m_context.changes);
    // Back leads to the tts workspace, not to the one that was open before settings. The change
    // handler then restores the double column and picks the model.
    m_selectedNav.set(NavigationItem::tts);
}

} // namespace quenla

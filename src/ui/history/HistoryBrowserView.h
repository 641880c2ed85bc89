#pragma once

#include "domain/GenerationRecord.h"
#include "workspace/history/HistoryBrowserController.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quenla {

class AudioPlayerManager;
class QuenlaAlert;
class HistoryCardDelegate;
class HistoryListModel;
class HistoryModelChips;
class HistoryService;

// The full page over the speech history: header with the "N of M" count and "Clear Speech
// History", the storage error banner, search, model chips and sort, and the cards (or an empty
// state). It keeps only view state; every list is derived from the store's records, and every
// change goes through the store.
class HistoryBrowserView : public QWidget {
    Q_OBJECT

public:
    HistoryBrowserView(HistoryService *historyService, AudioPlayerManager *audioPlayerService,
                       QWidget *parent = nullptr);

    HistoryBrowserController &controller() const { return *m_controller; }
    const QString &searchText() const { return m_controller->searchText(); }
    void setSearchText(const QString &text) { m_controller->setSearchText(text); }
    const std::optional<QString> &filterModel() const { return m_controller->filterModel(); }
    void setFilterModel(std::optional<QString> model)
    {
        m_controller->setFilterModel(std::move(model));
    }
    HistorySortOrder sortOrder() const { return m_controller->sortOrder(); }
    void setSortOrder(HistorySortOrder order) { m_controller->setSortOrder(order); }

    // What is on screen, for the window and for tests.
    QString countText() const;
    QStringList chipLabels() const;
    std::optional<QString> bannerText() const;
    // "cards", "noResults" or "noHistory".
    QString shownState() const;
    const std::vector<GenerationRecord> &shownRecords() const;
    QListView *listView() const { return m_list; }
    HistoryCardDelegate *cardDelegate() const { return m_delegate; }
    bool isClearAllButtonShown() const;

    // The card menu's entries and the header button; each asks before deleting.
    void requestDelete(const GenerationRecord &record);
    void requestClearAll();
    QString clearAllMessage() const;

signals:
    void recordSelected(const GenerationRecord &record);
    void regenerateRequested(const GenerationRecord &record);
    void closeRequested();

protected:
    // Each showing starts fresh: no search, no model filter, newest first, no card current, at
    // the top of the list.
    void showEvent(QShowEvent *event) override;

private:
    void onRecordsChanged();
    void showSearchText(const QString &text);
    void showSortOrder(HistorySortOrder order);
    void showChipSelection();
    void showList();
    void showBanner();
    void rebuildChips(const QStringList &models);
    void showCardMenu(const QPoint &position);
    void layoutCards();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<HistoryService> m_history;
    QPointer<AudioPlayerManager> m_player;

    HistoryBrowserController *m_controller = nullptr;
    std::optional<GenerationRecord> m_pendingDeleteRecord;
    QPointer<QuenlaAlert> m_openAlert;

    QLabel *m_count = nullptr;
    QPushButton *m_clearAll = nullptr;
    QLabel *m_banner = nullptr;
    QWidget *m_bannerRow = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    HistoryModelChips *m_chips = nullptr;
    QComboBox *m_sort = nullptr;
    QStackedWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    HistoryListModel *m_model = nullptr;
    HistoryCardDelegate *m_delegate = nullptr;
    QWidget *m_noResults = nullptr;
    QWidget *m_noHistory = nullptr;
};

} // namespace quenla

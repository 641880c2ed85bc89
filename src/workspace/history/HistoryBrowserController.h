#pragma once

#include "domain/GenerationRecord.h"
#include "workspace/history/HistoryBrowserFilter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quenla {

// The history browser's search, model filter and sort over the store's records, and the list,
// chips and count they give. Lives on the GUI thread; publishes each value with its own signal,
// emitted only when the value changed.
class HistoryBrowserController : public QObject {
    Q_OBJECT

public:
    // What the browser's body shows.
    enum class Body { cards, noResults, noHistory };

    explicit HistoryBrowserController(QObject *parent = nullptr);

    // The store's records, newest first. A model that is gone from them no longer filters the
    // list, except when these are the first records (a filter chosen before them stays).
    void setRecords(const std::vector<GenerationRecord> &records);

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const std::optional<QString> &filterModel() const { return m_filterModel; }
    void setFilterModel(std::optional<QString> model);
    // A chip's click: "All" (no model) and the selected model clear the filter; another model
    // becomes the filter.
    void chooseChip(const std::optional<QString> &model);
    HistorySortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(HistorySortOrder order);
    // "Clear Filters": the search and the model filter; the sort stays.
    void clearFilters();
    // Search, model filter and sort as a new browser has them.
    void reset();

    // Model names of the general recordings, for the chips after "All".
    const QStringList &availableModels() const { return m_models; }
    const std::vector<GenerationRecord> &shownRecords() const { return m_shown; }
    // General recordings in all, whatever the filters.
    size_t totalCount() const { return m_general.size(); }
    // "N of M".
    QString countText() const;
    Body body() const;
    // How many recordings have had their search keys made, for checks that a browser opening or
    // a store change does not lower-case every text.
    qsizetype searchKeysMade() const { return m_search.keysMade(); }

signals:
    void searchTextChanged(const QString &text);
    void filterModelChanged();
    void sortOrderChanged(HistorySortOrder order);
    void availableModelsChanged(const QStringList &models);
    // The shown list or the total changed.
    void shownRecordsChanged();

private:
    void update();

    QString m_searchText;
    std::optional<QString> m_filterModel;
    HistorySortOrder m_sortOrder = HistorySortOrder::newest;
    bool m_hasRecords = false;
    std::vector<GenerationRecord> m_general;
    HistoryBrowserFilter::SearchIndex m_search;
    QStringList m_models;
    std::vector<GenerationRecord> m_shown;
    size_t m_shownTotal = 0;
};

} // namespace quenla

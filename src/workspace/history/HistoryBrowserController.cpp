/*
 * Holds the general records and the filter inputs, and derives the shown list from them. A setter
 * ignores an equal value; otherwise it stores the new one, emits its own signal and then calls
 * update(), so a handler of that signal still sees the old list. update() refilters and announces
 * the result only if the list or the total differs.
 */
#include "workspace/history/HistoryBrowserController.h"

namespace quenla {

HistoryBrowserController::HistoryBrowserController(QObject *parent)
    : QObject(parent)
{
}

void HistoryBrowserController::setRecords(const std::vector<GenerationRecord> &records)
{
    m_general = HistoryBrowserFilter::generalRecords(records);
    // The index must get the same list as m_general, because filteredRecords pairs keys with
    // records by position.
    m_search.setRecords(m_general);
    QStringList models = HistoryBrowserFilter::availableModels(m_general);
    const bool first = !m_hasRecords;
    m_hasRecords = true;
    if (models != m_models) {
        m_models = std::move(models);
        emit availableModelsChanged(m_models);
        if (!first && m_filterModel && !m_models.contains(*m_filterModel)) {
            // Reset here rather than through setFilterModel, so the list is refiltered once,
            // below.
            m_filterModel.reset();
            emit filterModelChanged();
        }
    }
    update();
}

void HistoryBrowserController::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged(m_searchText);
    update();
}

void HistoryBrowserController::setFilterModel(std::optional<QString> model)
{
    if (m_filterModel == model)
        return;
    m_filterModel = std::move(model);
    emit filterModelChanged();
    update();
}

void HistoryBrowserController::chooseChip(const std::optional<QString> &model)
{
    if (!model || m_filterModel == model)
        setFilterModel(std::nullopt);
    else
        setFilterModel(model);
}

void HistoryBrowserController::setSortOrder(HistorySortOrder order)
{
    if (m_sortOrder == order)
        return;
    m_sortOrder = order;
    emit sortOrderChanged(m_sortOrder);
    update();
}

void HistoryBrowserController::clearFilters()
{
    // Each setter updates by itself, so with both filters set shownRecordsChanged can fire twice,
    // first for a list still filtered by model.
    setSearchText({});
    setFilterModel(std::nullopt);
}

void HistoryBrowserController::reset()
{
    clearFilters();
    setSortOrder(HistorySortOrder::newest);
}

QString HistoryBrowserController::countText() const
{
    return QStringLiteral("%1 of %2").arg(m_shown.size()).arg(m_general.size());
}

HistoryBrowserController::Body HistoryBrowserController::body() const
{
    if (!m_shown.empty())
        return Body::cards;
    return m_general.empty() ? Body::noHistory : Body::noResults;
}

void HistoryBrowserController::update()
{
    static const std::vector<HistoryBrowserFilter::SearchKeys> unsearched;
    // keys() makes any missing search keys when called, so it is left alone while the search is
    // empty, when filteredRecords reads no keys.
    std::vector<GenerationRecord> shown = HistoryBrowserFilter::filteredRecords(
        m_general, m_searchText.isEmpty() ? unsearched : m_search.keys(), m_searchText,
        m_filterModel, m_sortOrder);
    // The total is part of what is shown ("N of M"), so an unchanged list with a changed total
    // is a change too.
    if (shown == m_shown && m_general.size() == m_shownTotal)
        return;
    m_shown = std::move(shown);
    m_shownTotal = m_general.size();
    emit shownRecordsChanged();
}

} // namespace quenla

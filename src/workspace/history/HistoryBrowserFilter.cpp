#include "workspace/history/HistoryBrowserFilter.h"

#include "foundation/Text.h"

#include <algorithm>
#include <set>

namespace quenla {

QString rawValue(HistorySortOrder order)
{
    switch (order) {
    case HistorySortOrder::newest:
        return QStringLiteral("Newest");
    case HistorySortOrder::oldest:
        return QStringLiteral("Oldest");
    case HistorySortOrder::longest:
        return QStringLiteral("Longest");
    case HistorySortOrder::shortest:
        return QStringLiteral("Shortest");
    }
    return {};
}

std::optional<HistorySortOrder> historySortOrderFromRawValue(const QString &raw)
{
    for (HistorySortOrder order : allHistorySortOrders())
        if (rawValue(order) == raw)
            return order;
    return std::nullopt;
}

const std::vector<HistorySortOrder> &allHistorySortOrders()
{
    static const std::vector<HistorySortOrder> orders{
        HistorySortOrder::newest, HistorySortOrder::oldest, HistorySortOrder::longest,
        HistorySortOrder::shortest};
    return orders;
}

namespace HistoryBrowserFilter {

std::vector<GenerationRecord> generalRecords(const std::vector<GenerationRecord> &records)
{
    std::vector<GenerationRecord> general;
    general.reserve(records.size());
    for (const GenerationRecord &record : records)
        if (record.isGeneralSpeech())
            general.push_back(record);
    return general;
}

QStringList availableModels(const std::vector<GenerationRecord> &general)
{
    std::set<QString> names;
    for (const GenerationRecord &record : general)
        names.insert(record.modelName);
    return QStringList(names.begin(), names.end());
}

QString searchKey(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

std::vector<SearchKeys> searchKeys(const std::vector<GenerationRecord> &general)
{
    std::vector<SearchKeys> keys;
    keys.reserve(general.size());
    for (const GenerationRecord &record : general)
        keys.push_back(
            {searchKey(record.text), searchKey(record.modelName), searchKey(record.voiceLabel)});
    return keys;
}

std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order)
{
    return filteredRecords(general, searchKeys(general), searchText, filterModel, order);
}

std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const std::vector<SearchKeys> &keys,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order)
{
    Q_ASSERT(keys.size() == general.size());
    std::vector<size_t> kept;
    kept.reserve(general.size());
    const bool searching = !searchText.isEmpty();
    const QString query =
        searching ? searchKey(trimmedWhitespaceAndNewlines(searchText)) : QString();
    if (searching && query.isEmpty())
        return {};
    for (size_t i = 0; i < general.size(); ++i) {
        if (searching && !std::any_of(keys[i].begin(), keys[i].end(),
                                      [&](const QString &key) { return key.contains(query); }))
            continue;
        if (filterModel && general[i].modelName != *filterModel)
            continue;
        kept.push_back(i);
    }
    // Sort keys are read once per recording; the sort then moves only indices.
    std::vector<double> value(general.size());
    const bool byDate = order == HistorySortOrder::newest || order == HistorySortOrder::oldest;
    for (size_t i : kept)
        value[i] =
            byDate ? double(general[i].createdAt.toMSecsSinceEpoch()) : general[i].durationSeconds;
    const bool descending = order == HistorySortOrder::newest || order == HistorySortOrder::longest;
    std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) {
        return descending ? value[b] < value[a] : value[a] < value[b];
    });
    std::vector<GenerationRecord> shown;
    shown.reserve(kept.size());
    for (size_t i : kept)
        shown.push_back(general[i]);
    return shown;
}

} // namespace HistoryBrowserFilter
} // namespace quenla

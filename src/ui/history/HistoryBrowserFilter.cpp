/*
 * Turns the list of generation records into what the history browser shows, and gives the sort
 * orders their text form. The functions keep no state: records go in, and a new list comes out,
 * narrowed by kind, search text and model and then sorted. Search works on keys from searchKey(),
 * which both the query and the record's fields must pass through to be comparable.
 */
#include "ui/history/HistoryBrowserFilter.h"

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
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new order lacks its text.
    return {};
}

// The match is exact, so "Newest" is found but "newest" gives nullopt. A new order must also be
// added to allHistorySortOrders() or its text is not recognised.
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

// The set removes duplicates and sorts by character code: "b", "A", "b" becomes "A", "b".
QStringList availableModels(const std::vector<GenerationRecord> &general)
{
    std::set<QString> names;
    for (const GenerationRecord &record : general)
        names.insert(record.modelName);
    return QStringList(names.begin(), names.end());
}

// Composing after lowercasing makes an "e" followed by a combining accent equal to the single
// character "é".
QString searchKey(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

namespace {

// The query must already be a searchKey(). It may occur anywhere in one of the three fields.
bool matches(const GenerationRecord &record, const QString &query)
{
    for (const QString *field : {&record.text, &record.modelName, &record.voiceLabel})
        if (searchKey(*field).contains(query))
            return true;
    return false;
}

} // namespace

// Takes the list by value and trims and sorts that copy, so the caller's records stay as they
// were.
std::vector<GenerationRecord> filteredRecords(std::vector<GenerationRecord> general,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order)
{
    if (!searchText.isEmpty()) {
        // An empty search keeps all records, but one made only of spaces trims to an empty query
        // and removes them all.
        const QString query = searchKey(trimmedWhitespaceAndNewlines(searchText));
        std::erase_if(general, [&](const GenerationRecord &record) {
            return query.isEmpty() || !matches(record, query);
        });
    }
    if (filterModel)
        std::erase_if(general, [&](const GenerationRecord &record) {
            return record.modelName != *filterModel;
        });
    // Descending swaps the operands rather than reversing the result, so ties keep their incoming
    // order both ways: durations 3, 5, 3 become 5, then the first 3, then the second.
    auto by = [&](auto key, bool descending) {
        std::stable_sort(general.begin(), general.end(),
                         [&](const GenerationRecord &a, const GenerationRecord &b) {
                             return descending ? key(b) < key(a) : key(a) < key(b);
                         });
    };
    auto created = [](const GenerationRecord &record) { return record.createdAt; };
    auto duration = [](const GenerationRecord &record) { return record.durationSeconds; };
    switch (order) {
    case HistorySortOrder::newest:
        by(created, true);
        break;
    case HistorySortOrder::oldest:
        by(created, false);
        break;
    case HistorySortOrder::longest:
        by(duration, true);
        break;
    case HistorySortOrder::shortest:
        by(duration, false);
        break;
    }
    return general;
}

} // namespace HistoryBrowserFilter
} // namespace quenla

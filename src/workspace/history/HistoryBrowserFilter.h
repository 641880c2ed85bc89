#pragma once

#include "domain/GenerationRecord.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace quenla {

// The orders of the browser's list; the raw value is also the menu label.
enum class HistorySortOrder { newest, oldest, longest, shortest };

QString rawValue(HistorySortOrder order);
std::optional<HistorySortOrder> historySortOrderFromRawValue(const QString &raw);
const std::vector<HistorySortOrder> &allHistorySortOrders();

// The derived lists of the history browser, worked out from the store's records (newest first).
namespace HistoryBrowserFilter {

// Recordings not made from a voice-design prompt, in the store's order.
std::vector<GenerationRecord> generalRecords(const std::vector<GenerationRecord> &records);
// Distinct model names of `general`, sorted by plain comparison of their text (upper case first).
QStringList availableModels(const std::vector<GenerationRecord> &general);
// The search's form of a text: lower-cased by the default case mapping and composed, so that
// canonically equal spellings compare equal while accents stay significant.
QString searchKey(const QString &text);
// The search keys of each record's text, model name and voice label, in that order.
using SearchKeys = std::array<QString, 3>;
std::vector<SearchKeys> searchKeys(const std::vector<GenerationRecord> &general);

// The search keys of the records a browser lists, made when a search first needs them rather
// than when the records arrive (a long history holds a gigabyte of text that an opening browser
// need not lower-case), and kept for each recording whose strings are those they were made from
// when the store's records change.
class SearchIndex {
public:
    void setRecords(const std::vector<GenerationRecord> &general);
    // The keys of each record, in the order of the records.
    const std::vector<SearchKeys> &keys();
    // How many recordings have had their keys made (each once while its strings stay).
    qsizetype keysMade() const { return m_made; }

private:
    struct Source {
        QUuid id;
        QString text;
        QString modelName;
        QString voiceLabel;
    };
    std::vector<Source> m_sources;
    // The keys made last, and the strings they were made from.
    std::vector<SearchKeys> m_keys;
    std::vector<Source> m_keyed;
    bool m_ready = true;
    qsizetype m_made = 0;
};
// Search (as typed; a query of blanks only matches nothing), model filter, then a stable sort.
std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order);
// The same with the keys of `general` made beforehand (they change only with the records);
// they are read only while searching.
std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const std::vector<SearchKeys> &keys,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order);

} // namespace HistoryBrowserFilter
} // namespace quenla

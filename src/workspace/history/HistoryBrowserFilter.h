#pragma once

#include "domain/GenerationRecord.h"

#include <QString>
#include <QStringList>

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
// Search (as typed; a query of blanks only matches nothing), model filter, then a stable sort.
std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order);
// The same with the keys of `general` made beforehand (they change only with the records).
std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const std::vector<SearchKeys> &keys,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order);

} // namespace HistoryBrowserFilter
} // namespace quenla

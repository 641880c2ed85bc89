#include "workspace/history/HistoryBrowserFilter.h"

#include "foundation/BackgroundPool.h"
#include "foundation/Text.h"

#include <QHash>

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

namespace {

// Characters that lower-case to themselves or to the character 0x20 above them: Latin-1 (whose
// capitals are A-Z and U+00C0-U+00DE without the multiplication sign) and general punctuation
// (quotes, dashes, ellipsis), which has no case.
bool lowersAlone(char16_t c)
{
    return c < 0x100 || (c >= 0x2000 && c <= 0x206F);
}

char16_t lowerAlone(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char16_t(c + 0x20);
    return c;
}

constexpr int kBlock = 16;

// lowerAlone() for a Latin-1 character, without branches.
char16_t lowerLatin1(char16_t c)
{
    const bool capital = char16_t(c - u'A') < 26 || (char16_t(c - 0xC0) < 31 && c != 0xD7);
    return char16_t(c + (capital ? 0x20 : 0));
}

// The default lower-case mapping, as QString::toLower gives it. That looks each character up in
// the Unicode tables, over a millisecond per 100,000 characters; the characters above are done
// here and every other run goes through toLower (the mapping takes each character alone, and
// such a run never splits a surrogate pair).
QString lowered(const QString &text)
{
    const char16_t *begin = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = begin + text.size();
    const char16_t *first = begin;
    while (first != end && lowersAlone(*first) && lowerAlone(*first) == *first)
        ++first;
    if (first == end)
        return text;
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    out = std::copy(begin, first, out);
    for (const char16_t *at = first; at != end;) {
        // Latin-1 comes in blocks lowered without a branch per character, which the compiler
        // turns into vector steps: a search over a long history lowers a gigabyte of it.
        while (end - at >= kBlock &&
               std::all_of(at, at + kBlock, [](char16_t c) { return c < 0x100; })) {
            for (int k = 0; k < kBlock; ++k)
                out[k] = lowerLatin1(at[k]);
            at += kBlock;
            out += kBlock;
        }
        if (at == end)
            break;
        if (lowersAlone(*at)) {
            *out++ = lowerAlone(*at++);
            continue;
        }
        const char16_t *run = at;
        while (at != end && !lowersAlone(*at))
            ++at;
        const QString lower = QStringView(run, at).toString().toLower();
        // The few characters whose lower case is longer (U+0130) leave it all to toLower.
        if (lower.size() != at - run)
            return text.toLower();
        out = std::copy_n(reinterpret_cast<const char16_t *>(lower.constData()), lower.size(), out);
    }
    return result;
}

} // namespace

QString searchKey(const QString &text)
{
    return lowered(text).normalized(QString::NormalizationForm_C);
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

void SearchIndex::setRecords(const std::vector<GenerationRecord> &general)
{
    m_sources.clear();
    m_sources.reserve(general.size());
    for (const GenerationRecord &record : general)
        m_sources.push_back({record.id, record.text, record.modelName, record.voiceLabel});
    m_ready = false;
}

const std::vector<SearchKeys> &SearchIndex::keys()
{
    if (m_ready)
        return m_keys;
    // Keys made before, by recording; the strings of a recording the store kept are the same
    // shared strings, so comparing them costs nothing.
    QHash<QUuid, qsizetype> earlier;
    earlier.reserve(qsizetype(m_keys.size()));
    for (size_t i = 0; i < m_keys.size(); ++i)
        earlier.insert(m_keyed[i].id, qsizetype(i));
    std::vector<SearchKeys> keys(m_sources.size());
    std::vector<size_t> unmade;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const Source &source = m_sources[i];
        const auto found = earlier.constFind(source.id);
        if (found != earlier.constEnd()) {
            const Source &before = m_keyed[size_t(*found)];
            if (before.text == source.text && before.modelName == source.modelName &&
                before.voiceLabel == source.voiceLabel) {
                keys[i] = m_keys[size_t(*found)];
                continue;
            }
        }
        unmade.push_back(i);
    }
    // A long history can hold a gigabyte of text: its keys are made on every core at once.
    const auto make = [this, &keys](size_t i) {
        const Source &source = m_sources[i];
        keys[i] = {searchKey(source.text), searchKey(source.modelName),
                   searchKey(source.voiceLabel)};
    };
    if (unmade.size() > 256)
        forEachInParallel(unmade.size(), [&](std::size_t n) { make(unmade[n]); });
    else
        std::for_each(unmade.begin(), unmade.end(), make);
    m_made += qsizetype(unmade.size());
    m_keys = std::move(keys);
    m_keyed = m_sources;
    m_ready = true;
    return m_keys;
}

std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order)
{
    return filteredRecords(general,
                           searchText.isEmpty() ? std::vector<SearchKeys>() : searchKeys(general),
                           searchText, filterModel, order);
}

std::vector<GenerationRecord> filteredRecords(const std::vector<GenerationRecord> &general,
                                              const std::vector<SearchKeys> &keys,
                                              const QString &searchText,
                                              const std::optional<QString> &filterModel,
                                              HistorySortOrder order)
{
    const bool searching = !searchText.isEmpty();
    Q_ASSERT(!searching || keys.size() == general.size());
    std::vector<size_t> kept;
    kept.reserve(general.size());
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

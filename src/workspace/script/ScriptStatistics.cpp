/*
 * Counts the words of a segmented script, estimates how long it takes to speak, and filters the
 * tag and speaker lists by a typed search. scriptStats hands segmentWords to the segmentation's
 * tally and arranges the counts in cast order. The tag functions compare labels trimmed and
 * lower-cased, while the speaker functions compare name keys. No state is kept between calls apart
 * from one compiled pattern.
 */
#include "workspace/script/ScriptStatistics.h"

#include "foundation/Text.h"
#include "projects/NameKey.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace quenla::ScriptStatistics {

namespace {

// Every "[...]" holding at least one character stands for a space.
QString withoutBracketed(QStringView text)
{
    // An empty "[]" and a "[" with no closing bracket do not match, so they stay in the text and
    // count as word characters. "a[x]b" becomes "a b", which is two words.
    static const QRegularExpression bracketed(QStringLiteral("\\[[^\\]]+\\]"));
    QString replaced = text.toString();
    replaced.replace(bracketed, QStringLiteral(" "));
    return replaced;
}

} // namespace

// Plain ASCII, where every character is its own grapheme apart from CR LF (both separators), is
// counted directly; anything else goes through the grapheme-aware count. Text without a "[" is
// counted as it stands.
qsizetype segmentWords(QStringView text)
{
    const QString replaced = text.contains(u'[') ? withoutBracketed(text) : QString();
    // This view points into `replaced` or into the caller's text, so `replaced` has to stay alive
    // until the count is done.
    const QStringView plain = replaced.isNull() ? text : QStringView(replaced);
    qsizetype words = 0;
    bool inWord = false;
    for (QChar c : plain) {
        const char16_t u = c.unicode();
        // One character beyond ASCII drops the count so far, and the whole text is counted again
        // by wordCount, brackets already replaced.
        if (u >= 0x80)
            return wordCount(plain);
        const bool separator = u == 0x09 || u == 0x20 || (u >= 0x0A && u <= 0x0D);
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

ScriptStats scriptStats(const ScriptSegmenter::Segmentation &segmentation,
                        const std::vector<Speaker> &cast)
{
    const ScriptSegmenter::Segmentation::Tally &tally = segmentation.tally(&segmentWords);
    ScriptStats stats;
    stats.wordCount = tally.total;
    // At 150 words a minute, 75 words give 30 seconds.
    stats.estimatedSeconds = double(tally.total) / kWordsPerMinute * 60;
    QHash<QUuid, bool> listed;
    for (const Speaker &speaker : cast) {
        const qsizetype words = tally.bySpeaker.value(speaker.id, 0);
        // A speaker listed twice in the cast gets one entry, and a speaker without words gets
        // none. An id the cast lacks has no entry either.
        if (words > 0 && !listed.contains(speaker.id)) {
            listed.insert(speaker.id, true);
            stats.speakerWords.emplace_back(speaker.id, words);
        }
    }
    if (tally.withoutSpeaker > 0)
        stats.speakerWords.emplace_back(std::nullopt, tally.withoutSpeaker);
    return stats;
}

QString formatDuration(double seconds)
{
    // Rounding comes before the choice of form, so 59.6 becomes 60 and reads "1:00", not "60s".
    // Minutes are not folded into hours: 4530 gives "75:30".
    const long long s = std::llround(seconds);
    if (s >= 60)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QString::number(s) + u's';
}

bool hasUnsupportedTags(const ScriptSegmenter::Segmentation &segmentation, bool modelIsTagCapable)
{
    return !modelIsTagCapable && segmentation.hasExpressionTags();
}

QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isSpaceOrTab = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

bool isBlankTagSearch(const QString &search)
{
    return trimmedSpacesAndTabs(search).isEmpty();
}

std::vector<ExpressionTagSupport::Tag>
filteredTags(const std::optional<ExpressionTagSupport::Catalog> &catalog, const QString &search)
{
    if (!catalog)
        return {};
    std::vector<ExpressionTagSupport::Tag> all = catalog->allTags();
    const QString query = trimmedSpacesAndTabs(search).toLower();
    if (query.isEmpty())
        return all;
    std::vector<ExpressionTagSupport::Tag> matches;
    // `all` is a local copy of the catalog's tags, so matches can be moved out of it.
    for (ExpressionTagSupport::Tag &tag : all) {
        if (tag.label.toLower().contains(query))
            matches.push_back(std::move(tag));
    }
    return matches;
}

std::vector<Speaker> filteredSpeakers(const std::vector<Speaker> &cast, const QString &search)
{
    const QString query = nameKey(search);
    if (query.isEmpty())
        return cast;
    std::vector<Speaker> matches;
    for (const Speaker &speaker : cast) {
        if (nameKey(speaker.name).contains(query))
            matches.push_back(speaker);
    }
    return matches;
}

bool canCreateSearchSpeaker(const std::vector<Speaker> &cast, const QString &search)
{
    const QString query = nameKey(search);
    if (query.isEmpty())
        return false;
    for (const Speaker &speaker : cast) {
        // Equality, not containment: with "Anna" in the cast, a search for "Ann" lists her and can
        // still create a new speaker.
        if (nameKey(speaker.name) == query)
            return false;
    }
    return true;
}

} // namespace quenla::ScriptStatistics

#include "workspace/script/ScriptStatistics.h"

#include "foundation/Text.h"
#include "projects/NameKey.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace quenla::ScriptStatistics {

namespace {

// Every "[...]" holding at least one character stands for a space.
QString withoutBracketed(const QString &text)
{
    static const QRegularExpression bracketed(QStringLiteral("\\[[^\\]]+\\]"));
    if (!text.contains(u'['))
        return text;
    QString replaced = text;
    replaced.replace(bracketed, QStringLiteral(" "));
    return replaced;
}

// The words of `text` outside brackets. Plain ASCII, where every character is its own grapheme
// apart from CR LF (both separators), is counted directly; anything else goes through the
// grapheme-aware count.
qsizetype wordsOutsideBrackets(const QString &text)
{
    const QString plain = withoutBracketed(text);
    qsizetype words = 0;
    bool inWord = false;
    for (QChar c : plain) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return wordCount(plain);
        const bool separator = u == 0x09 || u == 0x20 || (u >= 0x0A && u <= 0x0D);
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

} // namespace

std::shared_ptr<const Analysis> analyse(const QString &markup, const std::optional<QUuid> &scriptID)
{
    // Main thread only, like the views that ask.
    static std::shared_ptr<Analysis> last;
    if (last && last->segmentation.isValid() && last->segmentation.scriptID() == scriptID &&
        last->segmentation.markup() == markup)
        return last;
    // One still held elsewhere stays as it was.
    if (!last)
        last = std::make_shared<Analysis>();
    else if (last.use_count() > 1)
        last = std::make_shared<Analysis>(*last);
    last->segmentation.update(markup, scriptID);
    const std::vector<ScriptSegmenter::Segment> &segments = last->segments();
    ScriptSegmenter::Segmentation::follow(
        last->segmentWords, last->segmentation.lastChange(),
        [&](qsizetype i) { return wordsOutsideBrackets(segments[size_t(i)].text); });
    return last;
}

ScriptStats scriptStats(const Analysis &analysis, const std::vector<Speaker> &cast)
{
    QHash<QUuid, qsizetype> bySpeaker;
    std::optional<qsizetype> narrator;
    qsizetype total = 0;
    const std::vector<ScriptSegmenter::Segment> &segments = analysis.segments();
    for (size_t i = 0; i < segments.size(); ++i) {
        const ScriptSegmenter::Segment &segment = segments[i];
        const qsizetype words = analysis.segmentWords[i];
        total += words;
        if (segment.speakerID)
            bySpeaker[*segment.speakerID] += words;
        else
            narrator = narrator.value_or(0) + words;
    }
    ScriptStats stats;
    stats.wordCount = total;
    stats.estimatedSeconds = double(total) / kWordsPerMinute * 60;
    QHash<QUuid, bool> listed;
    for (const Speaker &speaker : cast) {
        const qsizetype words = bySpeaker.value(speaker.id, 0);
        if (words > 0 && !listed.contains(speaker.id)) {
            listed.insert(speaker.id, true);
            stats.speakerWords.emplace_back(speaker.id, words);
        }
    }
    if (narrator && *narrator > 0)
        stats.speakerWords.emplace_back(std::nullopt, *narrator);
    return stats;
}

QString formatDuration(double seconds)
{
    const long long s = std::llround(seconds);
    if (s >= 60)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QString::number(s) + u's';
}

bool hasUnsupportedTags(const Analysis &analysis, bool modelIsTagCapable)
{
    return !modelIsTagCapable && analysis.segmentation.hasExpressionTags();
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
        if (nameKey(speaker.name) == query)
            return false;
    }
    return true;
}

} // namespace quenla::ScriptStatistics

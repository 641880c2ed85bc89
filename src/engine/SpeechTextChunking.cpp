#include "engine/SpeechTextChunking.h"

#include "foundation/Text.h"

#include <QRegularExpression>

#include <unicode/uchar.h>

#include <limits>

namespace quenla {

namespace {

constexpr qsizetype kNoWordLimit = std::numeric_limits<qsizetype>::max();
constexpr qsizetype kFishPromptLength = 220;
constexpr qsizetype kFishPromptWords = 24;
constexpr int kFishPromptTags = 9;
constexpr qsizetype kFishDenseLength = 160;
constexpr qsizetype kFishDenseWords = 18;

// A text with its grapheme clusters, addressed by cluster index.
class Clusters {
public:
    explicit Clusters(QStringView text)
        : m_text(text)
        , m_bounds(graphemeBoundaries(text))
    {
    }

    qsizetype size() const { return static_cast<qsizetype>(m_bounds.size()) - 1; }
    // The UTF-16 offset where cluster i starts; the text's length for i == size().
    qsizetype offset(qsizetype i) const { return m_bounds[i]; }
    QStringView at(qsizetype i) const
    {
        return m_text.mid(m_bounds[i], m_bounds[i + 1] - m_bounds[i]);
    }
    bool is(qsizetype i, char16_t c) const
    {
        return m_bounds[i + 1] - m_bounds[i] == 1 && m_text[m_bounds[i]] == c;
    }
    char32_t firstScalar(qsizetype i) const
    {
        const QChar high = m_text[m_bounds[i]];
        if (high.isHighSurrogate() && m_bounds[i] + 1 < m_bounds[i + 1])
            return QChar::surrogateToUcs4(high, m_text[m_bounds[i] + 1]);
        return high.unicode();
    }
    QString text(qsizetype from, qsizetype to) const
    {
        return m_text.mid(m_bounds[from], m_bounds[to] - m_bounds[from]).toString();
    }
    QStringView view(qsizetype from, qsizetype to) const
    {
        return m_text.mid(m_bounds[from], m_bounds[to] - m_bounds[from]);
    }

    bool isWhitespace(qsizetype i) const
    {
        return u_isUWhiteSpace(static_cast<UChar32>(firstScalar(i)));
    }
    bool isLineBreak(qsizetype i) const
    {
        switch (firstScalar(i)) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
        }
    }
    bool isLetterOrNumber(qsizetype i) const
    {
        const auto c = static_cast<UChar32>(firstScalar(i));
        return u_isUAlphabetic(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    }
    bool isTrimmed(qsizetype i) const
    {
        const char32_t c = firstScalar(i);
        if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
            return true;
        const int type = u_charType(static_cast<UChar32>(c));
        return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR ||
               type == U_PARAGRAPH_SEPARATOR;
    }
    // [from, to) with the trimmed clusters removed from both ends.
    std::pair<qsizetype, qsizetype> trimmed(qsizetype from, qsizetype to) const
    {
        while (from < to && isTrimmed(from))
            ++from;
        while (to > from && isTrimmed(to - 1))
            --to;
        return {from, to};
    }
    QString trimmedText(qsizetype from, qsizetype to) const
    {
        const auto [start, end] = trimmed(from, to);
        return text(start, end);
    }

private:
    QStringView m_text;
    std::vector<qsizetype> m_bounds;
};

// Maximal runs of clusters that are neither whitespace nor line breaks.
qsizetype wordsIn(const Clusters &clusters, qsizetype from, qsizetype to)
{
    qsizetype words = 0;
    bool inWord = false;
    for (qsizetype i = from; i < to; ++i) {
        if (clusters.isWhitespace(i) || clusters.isLineBreak(i)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

// The words of a text once every tag is a space.
qsizetype fishWords(QStringView text)
{
    static const QRegularExpression tag(QStringLiteral(R"(\[[^\]]+\])"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    const QString untagged = text.toString().replace(tag, QStringLiteral(" "));
    const Clusters clusters(untagged);
    return wordsIn(clusters, 0, clusters.size());
}

// fishWords of a run of clusters; a run without a tag is counted on the clusters at hand.
qsizetype fishWords(const Clusters &clusters, qsizetype from, qsizetype to)
{
    const QStringView text = clusters.view(from, to);
    if (!text.contains(u'['))
        return wordsIn(clusters, from, to);
    return fishWords(text);
}

// The cluster index in [from, limit) where word maxWords + 1 starts, counted from `from`.
std::optional<qsizetype> wordBoundary(const Clusters &clusters, qsizetype from, qsizetype limit,
                                      qsizetype maxWords)
{
    if (maxWords == kNoWordLimit || from >= limit)
        return std::nullopt;
    qsizetype words = 0;
    bool inTag = false;
    bool inWord = false;
    for (qsizetype i = from; i < limit; ++i) {
        if (clusters.is(i, u'[')) {
            inTag = true;
            inWord = false;
        } else if (inTag) {
            if (clusters.is(i, u']'))
                inTag = false;
        } else if (clusters.isWhitespace(i) || clusters.isLineBreak(i)) {
            inWord = false;
        } else {
            if (!inWord && ++words > maxWords)
                return i;
            inWord = true;
        }
    }
    return std::nullopt;
}

// A run of clusters [first, second).
using ClusterRange = std::pair<qsizetype, qsizetype>;

bool isEmpty(ClusterRange range)
{
    return range.second <= range.first;
}

// Clusters of a text cut at cluster boundaries are the clusters of the whole text in that run
// (the break rules look no further than the cluster they are in), so one cluster table serves a
// text and every run cut from it. Everything below works on runs of one table and makes strings
// only for its results, which keeps chunking to about one pass of the break iterator.

int tagCount(const Clusters &clusters, ClusterRange range)
{
    int count = 0;
    bool open = false;
    for (qsizetype i = range.first; i < range.second; ++i) {
        if (clusters.is(i, u'[')) {
            open = true;
        } else if (clusters.is(i, u']')) {
            if (open)
                ++count;
            open = false;
        } else if (clusters.isLineBreak(i)) {
            open = false;
        }
    }
    return count;
}

// Trimmed sentences, each ending after ".", "!" or "?" that whitespace or the end follows.
std::vector<ClusterRange> sentenceRanges(const Clusters &clusters, ClusterRange range)
{
    std::vector<ClusterRange> sentences;
    qsizetype bufferStart = range.first;
    for (qsizetype i = range.first; i < range.second; ++i) {
        if (!clusters.is(i, u'.') && !clusters.is(i, u'!') && !clusters.is(i, u'?'))
            continue;
        if (i + 1 < range.second && !clusters.isWhitespace(i + 1))
            continue;
        const ClusterRange sentence = clusters.trimmed(bufferStart, i + 1);
        if (!isEmpty(sentence))
            sentences.push_back(sentence);
        bufferStart = i + 1;
    }
    const ClusterRange rest = clusters.trimmed(bufferStart, range.second);
    if (!isEmpty(rest))
        sentences.push_back(rest);
    return sentences;
}

// Cuts a trimmed run into pieces of at most maxLength clusters and maxWords words, each after the
// last separator of its window (",", ";", ":", then before a space), or hard at the window's end.
void appendSegmentPieces(const Clusters &clusters, ClusterRange range, qsizetype maxLength,
                         qsizetype maxWords, std::vector<ClusterRange> &pieces)
{
    auto fits = [&](qsizetype from, qsizetype to) {
        if (to - from > maxLength)
            return false;
        return maxWords == kNoWordLimit || fishWords(clusters, from, to) <= maxWords;
    };
    if (fits(range.first, range.second)) {
        pieces.push_back(range);
        return;
    }

    static const char16_t kSeparators[] = {u',', u';', u':', u' '};
    qsizetype start = range.first;
    qsizetype end = range.second;
    while (start < end) {
        if (fits(start, end)) {
            pieces.push_back({start, end});
            break;
        }
        const qsizetype hardEnd = start + std::min(maxLength, end - start);
        // A word boundary beyond the hard end cannot shorten the window, so the scan stops there;
        // that keeps the whole cut linear in the text's length.
        const qsizetype wordEnd = wordBoundary(clusters, start, hardEnd, maxWords).value_or(end);
        const qsizetype windowEnd = std::min(hardEnd, wordEnd);
        qsizetype cut = windowEnd;
        for (const char16_t separator : kSeparators) {
            qsizetype found = -1;
            for (qsizetype i = windowEnd - 1; i >= start; --i) {
                if (clusters.is(i, separator)) {
                    found = i;
                    break;
                }
            }
            if (found >= 0) {
                cut = separator == u' ' ? found : found + 1;
                break;
            }
        }
        const ClusterRange piece = clusters.trimmed(start, cut);
        if (!isEmpty(piece))
            pieces.push_back(piece);
        const ClusterRange rest = clusters.trimmed(cut, end);
        // Only a limit of 0 can leave the run as it was; never loop without progress.
        start = rest.first == start && rest.second == end ? start + 1 : rest.first;
        end = rest.second;
    }
}

// The Fish pieces of a run: its sentences (or the whole run when it has none), each cut with the
// tighter limits when it holds three tags or more.
std::vector<ClusterRange> fishTextPieces(const Clusters &clusters, ClusterRange range)
{
    std::vector<ClusterRange> sentences = sentenceRanges(clusters, range);
    if (sentences.empty())
        sentences.push_back(range);
    std::vector<ClusterRange> pieces;
    for (const ClusterRange &sentence : sentences) {
        const ClusterRange trimmed = clusters.trimmed(sentence.first, sentence.second);
        if (isEmpty(trimmed))
            continue;
        const bool dense = tagCount(clusters, trimmed) >= 3;
        appendSegmentPieces(clusters, trimmed, dense ? kFishDenseLength : kFishPromptLength,
                            dense ? kFishDenseWords : kFishPromptWords, pieces);
    }
    return pieces;
}

std::vector<QString> texts(const Clusters &clusters, const std::vector<ClusterRange> &ranges)
{
    std::vector<QString> result;
    result.reserve(ranges.size());
    for (const ClusterRange &range : ranges)
        result.push_back(clusters.text(range.first, range.second));
    return result;
}

// The prompt with a space put between a tag and the words around it and every run of spaces made
// one; not yet trimmed.
QString spacedFishPrompt(const QString &text)
{
    const Clusters clusters(text);
    QString output;
    output.reserve(text.size() + text.size() / 8);
    // Unchanged text is copied in runs up to each space put in.
    qsizetype copiedTo = 0;
    auto insertSpaceAt = [&](qsizetype offset) {
        output.append(QStringView(text).mid(copiedTo, offset - copiedTo));
        output.append(u' ');
        copiedTo = offset;
    };
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        if (clusters.is(i, u'[') && i > 0 && !clusters.isWhitespace(i - 1) &&
            !clusters.is(i - 1, u'['))
            insertSpaceAt(clusters.offset(i));
        if (clusters.is(i, u']') && i + 1 < clusters.size() && clusters.isLetterOrNumber(i + 1))
            insertSpaceAt(clusters.offset(i + 1));
    }
    output.append(QStringView(text).mid(copiedTo));
    // Every run of spaces becomes one space, in place; tabs and line breaks stay.
    QChar *data = output.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < output.size(); ++i) {
        if (data[i] == u' ' && i > 0 && data[i - 1] == u' ')
            continue;
        data[kept++] = data[i];
    }
    output.truncate(kept);
    return output;
}

} // namespace

namespace SpeechTextChunking {

int fishTagCount(const QString &text)
{
    const Clusters clusters(text);
    return tagCount(clusters, {0, clusters.size()});
}

int fishWordCount(const QString &text)
{
    return static_cast<int>(fishWords(text));
}

QString normalizeFishPrompt(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QString spaced = spacedFishPrompt(text);
    const Clusters clusters(spaced);
    return clusters.trimmedText(0, clusters.size());
}

std::vector<QString> sentenceSegments(const QString &text)
{
    const Clusters clusters(text);
    std::vector<QString> sentences =
        texts(clusters, sentenceRanges(clusters, {0, clusters.size()}));
    if (sentences.empty())
        sentences.push_back(text);
    return sentences;
}

std::optional<qsizetype> fishWordBoundary(const QString &text, qsizetype maxWords)
{
    const Clusters clusters(text);
    return wordBoundary(clusters, 0, clusters.size(), maxWords);
}

std::vector<QString> splitFishSegment(const QString &text, qsizetype maxLength, qsizetype maxWords)
{
    const Clusters clusters(text);
    std::vector<ClusterRange> pieces;
    appendSegmentPieces(clusters, {0, clusters.size()}, maxLength, maxWords, pieces);
    if (pieces.size() == 1 && pieces.front() == ClusterRange{0, clusters.size()})
        return {text};
    return texts(clusters, pieces);
}

std::vector<QString> splitFishText(const QString &text)
{
    const Clusters clusters(text);
    return texts(clusters, fishTextPieces(clusters, {0, clusters.size()}));
}

std::vector<QString> stabilizedFishChunks(const QString &text)
{
    if (text.isEmpty())
        return {text};
    const QString spaced = spacedFishPrompt(text);
    const Clusters clusters(spaced);
    const ClusterRange prompt = clusters.trimmed(0, clusters.size());
    const QString promptText = clusters.text(prompt.first, prompt.second);
    const int tags = tagCount(clusters, prompt);
    const qsizetype length = prompt.second - prompt.first;
    // The word count needs a pass of its own, so it is asked for last.
    const bool split = length > kFishPromptLength || tags > kFishPromptTags ||
                       (tags > 5 && length >= 180) ||
                       fishWords(clusters, prompt.first, prompt.second) > kFishPromptWords;
    if (!split)
        return {promptText};
    std::vector<ClusterRange> pieces;
    for (const ClusterRange &piece : fishTextPieces(clusters, prompt)) {
        const ClusterRange trimmed = clusters.trimmed(piece.first, piece.second);
        if (!isEmpty(trimmed))
            pieces.push_back(trimmed);
    }
    if (pieces.empty())
        return {promptText};
    return texts(clusters, pieces);
}

std::vector<QString> stabilizedBridgeChunks(const QString &text, const SpeechModelDescriptor &model)
{
    if (model.id == QStringLiteral("fish-s2-pro"))
        return stabilizedFishChunks(text);
    if (model.backendKind == SpeechBackendKind::nativeKokoro)
        return {text};
    qsizetype limit = 320;
    if (model.id == QStringLiteral("chatterbox") ||
        model.id == QStringLiteral("chatterbox-turbo") || model.id == QStringLiteral("spark"))
        limit = 240;
    else if (model.id == QStringLiteral("qwen3-base") || model.id == QStringLiteral("omnivoice"))
        limit = 360;
    const Clusters clusters(text);
    const ClusterRange trimmed = clusters.trimmed(0, clusters.size());
    if (trimmed.second - trimmed.first <= limit)
        return {clusters.text(trimmed.first, trimmed.second)};
    std::vector<ClusterRange> sentences = sentenceRanges(clusters, trimmed);
    if (sentences.empty())
        sentences.push_back(trimmed);
    std::vector<ClusterRange> pieces;
    for (const ClusterRange &sentence : sentences)
        appendSegmentPieces(clusters, sentence, limit, kNoWordLimit, pieces);
    if (pieces.empty())
        return {clusters.text(trimmed.first, trimmed.second)};
    return texts(clusters, pieces);
}

} // namespace SpeechTextChunking

} // namespace quenla

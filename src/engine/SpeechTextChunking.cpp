#include "engine/SpeechEngineManager.h"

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

qsizetype fishWords(QStringView text)
{
    static const QRegularExpression tag(QStringLiteral(R"(\[[^\]]+\])"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    const QString untagged = text.toString().replace(tag, QStringLiteral(" "));
    const Clusters clusters(untagged);
    qsizetype words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        if (clusters.isWhitespace(i) || clusters.isLineBreak(i)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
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

} // namespace

int SpeechEngineManager::fishTagCount(const QString &text)
{
    const Clusters clusters(text);
    int count = 0;
    bool open = false;
    for (qsizetype i = 0; i < clusters.size(); ++i) {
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

int SpeechEngineManager::fishWordCount(const QString &text)
{
    return static_cast<int>(fishWords(text));
}

QString SpeechEngineManager::normalizeFishPrompt(const QString &text)
{
    if (text.isEmpty())
        return text;
    const Clusters clusters(text);
    QString output;
    output.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        if (clusters.is(i, u'[') && i > 0 && !clusters.isWhitespace(i - 1) &&
            !clusters.is(i - 1, u'['))
            output += u' ';
        output += clusters.at(i);
        if (clusters.is(i, u']') && i + 1 < clusters.size() && clusters.isLetterOrNumber(i + 1))
            output += u' ';
    }
    // Every run of spaces becomes one space; tabs and line breaks stay.
    QString collapsed;
    collapsed.reserve(output.size());
    for (qsizetype i = 0; i < output.size(); ++i) {
        if (output[i] == u' ' && !collapsed.isEmpty() && collapsed.back() == u' ')
            continue;
        collapsed += output[i];
    }
    const Clusters result(collapsed);
    return result.trimmedText(0, result.size());
}

std::vector<QString> SpeechEngineManager::sentenceSegments(const QString &text)
{
    const Clusters clusters(text);
    std::vector<QString> sentences;
    qsizetype bufferStart = 0;
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        if (!clusters.is(i, u'.') && !clusters.is(i, u'!') && !clusters.is(i, u'?'))
            continue;
        if (i + 1 < clusters.size() && !clusters.isWhitespace(i + 1))
            continue;
        const QString sentence = clusters.trimmedText(bufferStart, i + 1);
        if (!sentence.isEmpty())
            sentences.push_back(sentence);
        bufferStart = i + 1;
    }
    const QString rest = clusters.trimmedText(bufferStart, clusters.size());
    if (!rest.isEmpty())
        sentences.push_back(rest);
    if (sentences.empty())
        sentences.push_back(text);
    return sentences;
}

std::optional<qsizetype> SpeechEngineManager::fishWordBoundary(const QString &text,
                                                               qsizetype maxWords)
{
    const Clusters clusters(text);
    return wordBoundary(clusters, 0, clusters.size(), maxWords);
}

std::vector<QString> SpeechEngineManager::splitFishSegment(const QString &text, qsizetype maxLength,
                                                           qsizetype maxWords)
{
    const Clusters clusters(text);
    auto fits = [&](qsizetype from, qsizetype to) {
        if (to - from > maxLength)
            return false;
        return maxWords == kNoWordLimit || fishWords(clusters.view(from, to)) <= maxWords;
    };
    if (fits(0, clusters.size()))
        return {text};

    static const char16_t kSeparators[] = {u',', u';', u':', u' '};
    std::vector<QString> pieces;
    qsizetype start = 0;
    qsizetype end = clusters.size();
    while (start < end) {
        if (fits(start, end)) {
            pieces.push_back(clusters.text(start, end));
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
        const auto [pieceStart, pieceEnd] = clusters.trimmed(start, cut);
        if (pieceEnd > pieceStart)
            pieces.push_back(clusters.text(pieceStart, pieceEnd));
        const auto [restStart, restEnd] = clusters.trimmed(cut, end);
        if (restStart == start && restEnd == end)
            ++cut; // cannot happen with limits of at least 1; never loop without progress
        start = restStart;
        end = restEnd;
    }
    return pieces;
}

std::vector<QString> SpeechEngineManager::splitFishText(const QString &text)
{
    std::vector<QString> pieces;
    for (const QString &sentence : sentenceSegments(text)) {
        const Clusters clusters(sentence);
        const QString trimmed = clusters.trimmedText(0, clusters.size());
        if (trimmed.isEmpty())
            continue;
        const bool dense = fishTagCount(trimmed) >= 3;
        for (QString &piece :
             splitFishSegment(trimmed, dense ? kFishDenseLength : kFishPromptLength,
                              dense ? kFishDenseWords : kFishPromptWords))
            pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<QString> SpeechEngineManager::stabilizedFishChunks(const QString &text)
{
    const QString prompt = normalizeFishPrompt(text);
    const int tags = fishTagCount(prompt);
    const qsizetype words = fishWords(prompt);
    const qsizetype length = graphemeCount(prompt);
    const bool split = length > kFishPromptLength || words > kFishPromptWords ||
                       tags > kFishPromptTags || (tags > 5 && length >= 180);
    if (!split)
        return {prompt};
    std::vector<QString> chunks;
    for (const QString &piece : splitFishText(prompt)) {
        const Clusters clusters(piece);
        QString trimmed = clusters.trimmedText(0, clusters.size());
        if (!trimmed.isEmpty())
            chunks.push_back(std::move(trimmed));
    }
    if (chunks.empty())
        return {prompt};
    return chunks;
}

std::vector<QString> SpeechEngineManager::stabilizedBridgeChunks(const QString &text,
                                                                 const SpeechModelDescriptor &model)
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
    const QString trimmed = clusters.trimmedText(0, clusters.size());
    if (graphemeCount(trimmed) <= limit)
        return {trimmed};
    std::vector<QString> chunks;
    for (const QString &sentence : sentenceSegments(trimmed)) {
        for (QString &piece : splitFishSegment(sentence, limit, kNoWordLimit))
            chunks.push_back(std::move(piece));
    }
    if (chunks.empty())
        return {trimmed};
    return chunks;
}

} // namespace quenla

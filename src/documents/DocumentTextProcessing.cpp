// Cleaning, chunking and the preview of DocumentImportService: the pipeline every page text of
// both importers goes through.
#include "documents/DocumentImportService.h"

#include "foundation/Text.h"

#include <QRegularExpression>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace quenla {

namespace {

using Service = DocumentImportService;
using TextChunk = Service::TextChunk;

// Joins paragraphs and chunks, and is also what pages are split on. The literal 2 added to lengths
// throughout this file is its size, so the two must change together.
const QString kBlankLine = QStringLiteral("\n\n");

// The id and the selected flag come from TextChunk's defaults, so every call yields a chunk with a
// new identity.
TextChunk makeChunk(QString text, int pageNumber)
{
    TextChunk chunk;
    chunk.text = std::move(text);
    chunk.pageNumber = pageNumber;
    return chunk;
}

// The option makes classes such as [[:alpha:]] match letters of any script instead of ASCII ones
// alone.
QRegularExpression unicodePattern(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern),
                              QRegularExpression::UseUnicodePropertiesOption);
}

// Counts a word at its first character, when the walk leaves whitespace, so leading, trailing and
// repeated whitespace add nothing: " a  b\n" gives 2.
int countWords(QStringView text)
{
    int words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is classified as one code point. An unpaired surrogate is passed on by
        // its own value.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // ASCII, most of any text, is told apart here without a call.
        const bool whitespace =
            c < 0x80 ? c == u' ' || (c >= u'\t' && c <= u'\r') : u_isUWhiteSpace(UChar32(c));
        if (whitespace) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

// Cuts the text at ICU's sentence boundaries under root locale rules, so the result does not
// depend on the user's language settings. The pieces are trimmed and empty ones dropped.
std::vector<QString> sentencesOf(const QString &text)
{
    std::vector<QString> sentences;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && iterator) {
        // This constructor aliases the string's buffer instead of copying it, so text must stay
        // alive and unchanged while the iterator is in use. Both sides count UTF-16 units, which
        // lets the iterator's offsets index the QString directly.
        const icu::UnicodeString unicode(false, reinterpret_cast<const UChar *>(text.utf16()),
                                         int32_t(text.size()));
        iterator->setText(unicode);
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
             start = end, end = iterator->next()) {
            QString sentence =
                trimmedWhitespaceAndNewlines(QStringView(text).mid(start, end - start));
            if (!sentence.isEmpty())
                sentences.push_back(std::move(sentence));
        }
    }
    // Reached when ICU could not supply an iterator or found nothing but whitespace. The plain
    // split consumes its separator, so "One. Two." gives "One" and "Two.", the first without its
    // full stop.
    if (sentences.empty()) {
        for (const QString &piece : text.split(QStringLiteral(". "))) {
            QString sentence = trimmedWhitespaceAndNewlines(piece);
            if (!sentence.isEmpty())
                sentences.push_back(std::move(sentence));
        }
    }
    return sentences;
}

} // namespace

void Service::PageStatistics::add(const QString &text)
{
    add(PageStatistics{int(graphemeCount(text)), countWords(text), 1});
}

void Service::PageStatistics::add(const PageStatistics &following)
{
    // Without this return, adding empty totals would still charge 2 characters for a separator
    // that joins nothing.
    if (following.pages == 0)
        return;
    // The separator counts only when pages stand on both sides: 10 characters followed by 5 make
    // 17, while 5 added to empty totals stay 5.
    totalCharacters += following.totalCharacters + (pages > 0 ? 2 : 0);
    wordCount += following.wordCount;
    pages += following.pages;
}

QString Service::cleanText(const QString &text)
{
    // The rules, in the order they apply: line ends become line feeds; a hyphen that breaks a
    // word across lines goes with its line feed; a lone line feed is a wrapped line and becomes a
    // space; each run of spaces and tabs becomes one space; three or more line feeds become a
    // blank line; other control characters go. Each rule reads the text the one before left;
    // they run without regular expressions, which cost ten times as much on every page of every
    // document.
    QString cleaned(text.size(), Qt::Uninitialized);
    // No rule lengthens the text, so the buffer sized to the input is enough and is cut down
    // afterwards.
    QChar *data = cleaned.data();
    qsizetype length = 0;
    bool hasHyphenatedBreak = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\r') {
            // The carriage return of a CR LF pair is dropped and its line feed copied on the next
            // turn; a lone one becomes a line feed. "a\r\nb\rc" turns into "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            c = u'\n';
        }
        // Only a hint that the expression is worth running; whether letters stand on both sides is
        // decided there.
        if (c == u'\n' && length > 0 && data[length - 1] == u'-')
            hasHyphenatedBreak = true;
        data[length++] = c;
    }
    cleaned.truncate(length);
    if (hasHyphenatedBreak) {
        // Rare, and it needs Unicode's letters on both sides: left to an expression.
        thread_local const QRegularExpression hyphenatedBreak =
            unicodePattern("(?<=[[:alpha:]])-\\n(?=[[:alpha:]])");
        // The letters are matched by lookaround and so survive: "exam-\nple" becomes "example".
        // "10-\n20" does not match, keeps its hyphen and ends up as "10- 20".
        cleaned.replace(hyphenatedBreak, QString());
    }

    // The other four rules in one walk, each taking what the one before it let through: a lone
    // line feed is judged by its neighbours as they stood before any rule ran (the walk writes
    // behind where it reads, and the character before is kept aside).
    data = cleaned.data();
    length = cleaned.size();
    qsizetype kept = 0;
    char16_t previous = 0;
    bool inSpaces = false;
    qsizetype lineFeeds = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t original = data[i].unicode();
        char16_t c = original;
        if (c == u'\n' && previous != u'\n' && (i + 1 == length || data[i + 1] != u'\n'))
            c = u' ';
        // Must hold the character as read, not the rewritten c or the slot before, which the walk
        // may have overwritten. Thus "a\nb\n\nc" becomes "a b\n\nc".
        previous = original;
        const bool space = c == u' ' || c == u'\t';
        // Line feeds already turned into spaces take part in the run, so "a \n b" shrinks to "a
        // b".
        if (space && inSpaces)
            continue;
        inSpaces = space;
        if (space)
            c = u' ';
        // Any other character restarts the count, even a space or a control character that is
        // dropped further down.
        lineFeeds = c == u'\n' ? lineFeeds + 1 : 0;
        if (lineFeeds > 2)
            continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            continue;
        data[kept++] = QChar(c);
    }
    cleaned.truncate(kept);
    return trimmedWhitespaceAndNewlines(cleaned);
}

// Chunks are built page by page, then short ones are merged over the whole document, so a chunk
// may span pages. The lengths are carried along in step with the chunks to spare the merge a
// second grapheme count.
std::vector<TextChunk> Service::createChunks(const std::vector<Page> &pages,
                                             const CancellationToken &cancellation) const
{
    std::vector<TextChunk> chunks;
    std::vector<qsizetype> lengths;
    for (const Page &page : pages) {
        cancellation.throwIfCancelled();
        PageChunks ofPage = chunksOfPage(page);
        std::move(ofPage.chunks.begin(), ofPage.chunks.end(), std::back_inserter(chunks));
        lengths.insert(lengths.end(), ofPage.lengths.begin(), ofPage.lengths.end());
    }
    return mergeSmallChunks(std::move(chunks), lengths, cancellation);
}

// Packs paragraphs greedily up to the maximum. With a limit of 1000, paragraphs of 300, 400 and
// 500 characters give chunks of 702 and 500, since 702 + 500 + 2 would exceed it.
Service::PageChunks Service::chunksOfPage(const Page &page) const
{
    PageChunks result;
    QString current;
    qsizetype currentLength = 0;
    // Adds a chunk and its length together, keeping both vectors parallel. The explicit clear
    // matters because a moved-from string has no guaranteed content.
    const auto flush = [&] {
        if (!current.isEmpty()) {
            result.chunks.push_back(makeChunk(std::move(current), page.pageNumber));
            result.lengths.push_back(currentLength);
        }
        current.clear();
        currentLength = 0;
    };
    const QStringView text(page.text);
    // The last paragraph sets from beyond the end, which stops the loop. A text ending in a blank
    // line yields one more, empty paragraph, which is skipped.
    for (qsizetype from = 0; from <= text.size();) {
        qsizetype to = text.indexOf(kBlankLine, from);
        if (to < 0)
            to = text.size();
        const QStringView paragraph = trimmedWhitespaceAndNewlinesView(text.mid(from, to - from));
        from = to + kBlankLine.size();
        if (paragraph.isEmpty())
            continue;
        const qsizetype length = graphemeCount(paragraph);
        if (length > m_maxChunkSize) {
            // What has been gathered so far must go out first, or the pieces of the long paragraph
            // would precede it.
            flush();
            for (TextChunk &chunk : splitBySentences(paragraph.toString(), page.pageNumber)) {
                // The length has to be taken before the next line moves the text away.
                result.lengths.push_back(graphemeCount(chunk.text));
                result.chunks.push_back(std::move(chunk));
            }
        } else if (!current.isEmpty() && currentLength + length + 2 <= m_maxChunkSize) {
            current += kBlankLine;
            current += paragraph;
            currentLength += length + 2;
        } else {
            flush();
            current = paragraph.toString();
            currentLength = length;
        }
    }
    flush();
    return result;
}

// Packs whole sentences up to the maximum, joined by one space whatever whitespace stood between
// them. A sentence that is itself too long is split by words, and the sentence after it starts a
// new chunk.
std::vector<TextChunk> Service::splitBySentences(const QString &text, int pageNumber) const
{
    std::vector<TextChunk> chunks;
    QString current;
    qsizetype currentLength = 0;
    const auto flush = [&] {
        if (!current.isEmpty())
            chunks.push_back(makeChunk(std::move(current), pageNumber));
        current.clear();
        currentLength = 0;
    };
    for (const QString &sentence : sentencesOf(text)) {
        const qsizetype length = graphemeCount(sentence);
        if (length > m_maxChunkSize) {
            flush();
            for (TextChunk &chunk : splitByWords(sentence, pageNumber))
                chunks.push_back(std::move(chunk));
        } else if (!current.isEmpty() && currentLength + length + 1 <= m_maxChunkSize) {
            current += u' ' + sentence;
            currentLength += length + 1;
        } else {
            flush();
            current = sentence;
            currentLength = length;
        }
    }
    flush();
    return chunks;
}

// Breaks only at spaces. With a limit of 10, "alpha beta gamma" gives "alpha beta" (5 + 4 + 1 =
// 10) and "gamma". A single word longer than the limit is kept whole, so its chunk exceeds the
// maximum.
std::vector<TextChunk> Service::splitByWords(const QString &text, int pageNumber) const
{
    std::vector<TextChunk> chunks;
    QString current;
    qsizetype currentLength = 0;
    for (const QStringView word : QStringView(text).split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype length = graphemeCount(word);
        if (current.isEmpty() || currentLength + length + 1 > m_maxChunkSize) {
            if (!current.isEmpty())
                chunks.push_back(makeChunk(std::move(current), pageNumber));
            current = word.toString();
            currentLength = length;
        } else {
            current += u' ';
            current += word;
            currentLength += length + 1;
        }
    }
    if (!current.isEmpty())
        chunks.push_back(makeChunk(std::move(current), pageNumber));
    return chunks;
}

std::vector<TextChunk> Service::mergeSmallChunks(std::vector<TextChunk> chunks,
                                                 const CancellationToken &cancellation) const
{
    std::vector<qsizetype> lengths;
    lengths.reserve(chunks.size());
    for (const TextChunk &chunk : chunks)
        lengths.push_back(graphemeCount(chunk.text));
    return mergeSmallChunks(std::move(chunks), lengths, cancellation);
}

// Expects one length per chunk, in the same order. A chunk below the minimum absorbs its
// successors until it is long enough or the next would break the maximum. With limits 400 and
// 1000, lengths 150, 200 and 700 become 352 and 700. A short last chunk stays as it is, since
// merging only looks forward.
std::vector<TextChunk> Service::mergeSmallChunks(std::vector<TextChunk> chunks,
                                                 const std::vector<qsizetype> &lengths,
                                                 const CancellationToken &cancellation) const
{
    // Also keeps size() - 1 below from wrapping around on an empty vector.
    if (chunks.size() < 2)
        return chunks;

    std::vector<TextChunk> merged;
    const std::size_t last = chunks.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        cancellation.throwIfCancelled();
        TextChunk candidate = std::move(chunks[i]);
        qsizetype length = lengths[i];
        while (length < m_minChunkSize && i < last) {
            const qsizetype nextLength = lengths[i + 1];
            if (length + nextLength + 2 > m_maxChunkSize)
                break;
            // A merged chunk gets a new id and is selected again, and it carries the page number
            // of its first part. Chunks that absorb nothing keep their identity.
            TextChunk joined;
            joined.text = candidate.text + kBlankLine + chunks[i + 1].text;
            joined.pageNumber = candidate.pageNumber;
            candidate = std::move(joined);
            length += nextLength + 2;
            // Moves the outer loop past the absorbed chunk.
            ++i;
        }
        merged.push_back(std::move(candidate));
    }
    return merged;
}

Service::Preview Service::makePreviewText(const std::vector<TextChunk> &chunks)
{
    if (chunks.empty())
        return {};
    QString preview;
    qsizetype previewLength = 0;
    bool truncated = false;
    for (const TextChunk &chunk : chunks) {
        const qsizetype separatorLength = preview.isEmpty() ? 0 : 2;
        // Room for this chunk's text once the separator is paid for: after 5990 characters, 6000 -
        // 5990 - 2 leaves 8.
        const qsizetype room = previewCharacterLimit - previewLength - separatorLength;
        if (room < 1) {
            // Another chunk is waiting here, so text was left out. Chunks that fill the limit
            // exactly with nothing after them are not marked as truncated.
            truncated = true;
            break;
        }
        const qsizetype length = graphemeCount(chunk.text);
        if (separatorLength > 0)
            preview += kBlankLine;
        if (room < length) {
            preview += trimmedWhitespaceAndNewlines(graphemePrefix(chunk.text, room));
            truncated = true;
            break;
        }
        preview += chunk.text;
        previewLength += separatorLength + length;
    }
    // Trimming comes before the ellipsis is appended, and the ellipsis with its blank line is not
    // counted against the limit.
    Preview result{trimmedWhitespaceAndNewlines(preview), truncated};
    if (truncated)
        result.text += QStringLiteral("\n\n\u2026");
    return result;
}

} // namespace quenla

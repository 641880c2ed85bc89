// Cleaning, chunking and the preview of DocumentImportService: the pipeline every page text of
// both importers goes through.
#include "documents/DocumentImportService.h"

#include "foundation/Text.h"

#include <QRegularExpression>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <memory>

namespace quenla {

namespace {

using Service = DocumentImportService;
using TextChunk = Service::TextChunk;

const QString kBlankLine = QStringLiteral("\n\n");

TextChunk makeChunk(QString text, int pageNumber)
{
    TextChunk chunk;
    chunk.text = std::move(text);
    chunk.pageNumber = pageNumber;
    return chunk;
}

QRegularExpression unicodePattern(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern),
                              QRegularExpression::UseUnicodePropertiesOption);
}

int countWords(QStringView text)
{
    int words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (u_isUWhiteSpace(UChar32(c))) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::vector<QString> sentencesOf(const QString &text)
{
    std::vector<QString> sentences;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && iterator) {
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
    totalCharacters += int(graphemeCount(text)) + (pages > 0 ? 2 : 0);
    wordCount += countWords(text);
    ++pages;
}

QString Service::cleanText(const QString &text)
{
    // One set per thread: the PDF importer cleans pages on several threads at once.
    thread_local const QRegularExpression hyphenatedBreak =
        unicodePattern("(?<=[[:alpha:]])-\\n(?=[[:alpha:]])");
    thread_local const QRegularExpression lineWrap = unicodePattern("(?<!\\n)\\n(?!\\n)");
    thread_local const QRegularExpression spaces = unicodePattern("[ \\t]+");
    thread_local const QRegularExpression manyBreaks = unicodePattern("\\n{3,}");
    thread_local const QRegularExpression controls =
        unicodePattern("[\\x00-\\x08\\x0B\\x0C\\x0E-\\x1F]");

    QString cleaned = text;
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cleaned.replace(u'\r', u'\n');
    cleaned.replace(hyphenatedBreak, QString());
    cleaned.replace(lineWrap, QStringLiteral(" "));
    cleaned.replace(spaces, QStringLiteral(" "));
    cleaned.replace(manyBreaks, kBlankLine);
    cleaned.replace(controls, QString());
    return trimmedWhitespaceAndNewlines(cleaned);
}

std::vector<TextChunk> Service::createChunks(const std::vector<Page> &pages,
                                             const CancellationToken &cancellation) const
{
    std::vector<TextChunk> chunks;
    for (const Page &page : pages) {
        cancellation.throwIfCancelled();
        QString current;
        qsizetype currentLength = 0;
        const auto flush = [&] {
            if (!current.isEmpty())
                chunks.push_back(makeChunk(std::move(current), page.pageNumber));
            current.clear();
            currentLength = 0;
        };
        for (const QStringView piece : QStringView(page.text).split(kBlankLine)) {
            const QString paragraph = trimmedWhitespaceAndNewlines(piece);
            if (paragraph.isEmpty())
                continue;
            const qsizetype length = graphemeCount(paragraph);
            if (length > m_maxChunkSize) {
                flush();
                for (TextChunk &chunk : splitBySentences(paragraph, page.pageNumber))
                    chunks.push_back(std::move(chunk));
            } else if (!current.isEmpty() && currentLength + length + 2 <= m_maxChunkSize) {
                current += kBlankLine + paragraph;
                currentLength += length + 2;
            } else {
                flush();
                current = paragraph;
                currentLength = length;
            }
        }
        flush();
    }
    return mergeSmallChunks(std::move(chunks), cancellation);
}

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
    if (chunks.size() < 2)
        return chunks;
    std::vector<qsizetype> lengths;
    lengths.reserve(chunks.size());
    for (const TextChunk &chunk : chunks)
        lengths.push_back(graphemeCount(chunk.text));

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
            TextChunk joined;
            joined.text = candidate.text + kBlankLine + chunks[i + 1].text;
            joined.pageNumber = candidate.pageNumber;
            candidate = std::move(joined);
            length += nextLength + 2;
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
        const qsizetype room = previewCharacterLimit - previewLength - separatorLength;
        if (room < 1) {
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
    Preview result{trimmedWhitespaceAndNewlines(preview), truncated};
    if (truncated)
        result.text += QStringLiteral("\n\n\u2026");
    return result;
}

} // namespace quenla

#include "documents/DocumentImportService.h"

#include "documents/EpubReader.h"
#include "documents/PdfPageText.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QThread>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace quenla {

namespace {

using Service = DocumentImportService;
using ImportError = Service::ImportError;

const QString kFileErrorDomain = QStringLiteral("DocumentImportService.FileError");

// Removes the book's unpacking folder on every way out of the import.
class TemporaryFolder {
public:
    TemporaryFolder()
        : m_path(QDir::tempPath() + QStringLiteral("/QuenlaEPUB-") + uuidText(QUuid::createUuid()))
    {
        if (!QDir().mkpath(m_path))
            throw QuenlaError(kFileErrorDomain, 2,
                              QStringLiteral("The folder for unpacking the book could not be "
                                             "created."));
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~TemporaryFolder() { QDir(m_path).removeRecursively(); }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

QString kindName(ImportError::Kind kind)
{
    switch (kind) {
    case ImportError::Kind::extractionFailed:
        return QStringLiteral("extractionFailed");
    case ImportError::Kind::fileNotFound:
        return QStringLiteral("fileNotFound");
    case ImportError::Kind::encryptedPDF:
        return QStringLiteral("encryptedPDF");
    case ImportError::Kind::emptyDocument:
        return QStringLiteral("emptyDocument");
    case ImportError::Kind::imageOnlyPDF:
        return QStringLiteral("imageOnlyPDF");
    }
    return QStringLiteral("unknown");
}

// The pages of one import cut into one run of pages per worker. A reader walks its document's
// page tree as far as the page it reads, and every reader has a tree of its own: were the pages
// dealt out in turn, each worker would walk the whole tree; with a run each, four workers walk
// it about three fifths as far in all. A worker whose run is done takes pages from the back of
// another's, an earlier run first (its reader has walked past those already), so that none
// waits while another has work left.
class PageRuns {
public:
    PageRuns(int pageCount, int workers)
    {
        for (int w = 0; w < workers; ++w)
            m_runs.push_back(
                {int(qint64(pageCount) * w / workers), int(qint64(pageCount) * (w + 1) / workers)});
    }

    // The index of the next page for `worker` to read, or -1 when every page is taken.
    int take(int worker)
    {
        const std::lock_guard lock(m_mutex);
        Run &own = m_runs[worker];
        if (own.next < own.end)
            return own.next++;
        for (int w = worker - 1; w >= 0; --w) {
            if (m_runs[w].next < m_runs[w].end)
                return --m_runs[w].end;
        }
        for (int w = worker + 1; w < int(m_runs.size()); ++w) {
            if (m_runs[w].next < m_runs[w].end)
                return --m_runs[w].end;
        }
        return -1;
    }

private:
    struct Run {
        int next;
        int end;
    };
    std::mutex m_mutex;
    std::vector<Run> m_runs;
};

// Hands the text of every page, by its index, to `readPage` (which runs on the worker that read
// the page). Reading a page is almost all of an import's time, so long documents are read by a
// few workers at once, each with a reader of its own (Poppler does not promise that one document
// can be read from several threads) over the one copy of the file. `first` is the open reader
// that counted the pages: the calling thread's worker reads with it while the others open theirs,
// and a reader that does not count the pages as it did reads none (the others take its pages).
template <class ReadPage>
void readPdfPages(const QString &path, const PdfBytes &bytes, std::unique_ptr<PdfTextReader> first,
                  int pageCount, const CancellationToken &cancellation, const ReadPage &readPage)
{
    constexpr int pagesPerWorker = 16;
    const int workers = std::clamp(std::min(QThread::idealThreadCount(), 4), 1,
                                   std::max(1, pageCount / pagesPerWorker));
    PageRuns runs(std::max(pageCount, 0), workers);
    std::atomic<bool> failed = false;
    std::vector<std::exception_ptr> errors(workers);
    const auto work = [&](int worker, PdfTextReader &reader) {
        try {
            for (int i = runs.take(worker); i >= 0 && !failed; i = runs.take(worker)) {
                cancellation.throwIfCancelled();
                readPage(i, reader.pageText(i, cancellation));
            }
        } catch (...) {
            errors[worker] = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) {
        threads.emplace_back([&, w] {
            PdfTextReader reader(path, bytes);
            if (reader.isOpen() && reader.pageCount() == pageCount)
                work(w, reader);
        });
    }
    work(0, *first);
    for (std::thread &thread : threads)
        thread.join();
    cancellation.throwIfCancelled();
    for (const std::exception_ptr &error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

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

Service::ImportError::ImportError(Kind kind, QString description, QString message)
    : QuenlaError(QStringLiteral("DocumentImportService.ImportError"), int(kind),
                  std::move(description))
    , m_kind(kind)
    , m_message(std::move(message))
{
}

ImportError Service::ImportError::extractionFailed(const QString &message)
{
    return ImportError(Kind::extractionFailed, QStringLiteral("Text extraction failed: ") + message,
                       message);
}

ImportError Service::ImportError::fileNotFound()
{
    return ImportError(Kind::fileNotFound, QStringLiteral("File not found"));
}

ImportError Service::ImportError::encryptedPDF()
{
    return ImportError(Kind::encryptedPDF,
                       QStringLiteral("Cannot read encrypted PDF. Please unlock the file first."));
}

ImportError Service::ImportError::emptyDocument()
{
    return ImportError(Kind::emptyDocument, QStringLiteral("Document contains no text"));
}

ImportError Service::ImportError::imageOnlyPDF()
{
    return ImportError(Kind::imageOnlyPDF,
                       QStringLiteral("PDF contains only images. OCR not supported."));
}

QString rawValue(Service::DocumentKind kind)
{
    return kind == Service::DocumentKind::pdf ? QStringLiteral("pdf") : QStringLiteral("epub");
}

std::optional<Service::DocumentKind> documentKindFromRawValue(QStringView raw)
{
    if (raw == u"pdf")
        return Service::DocumentKind::pdf;
    if (raw == u"epub")
        return Service::DocumentKind::epub;
    return std::nullopt;
}

QString documentNameFromPath(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

QuenlaError documentFileError(const QString &path, const QString &reason)
{
    return QuenlaError(kFileErrorDomain, 1,
                       QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.")
                           .arg(QFileInfo(path).fileName()),
                       reason);
}

Service::DocumentImportService(int minChunkSize, int maxChunkSize,
                               std::shared_ptr<DocumentImportReporter> reporter)
    : m_minChunkSize(minChunkSize)
    , m_maxChunkSize(maxChunkSize)
    , m_reporter(std::move(reporter))
{
}

QString Service::errorKindName(const std::exception &error)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return QStringLiteral("cancelled");
    if (auto *importError = dynamic_cast<const ImportError *>(&error))
        return kindName(importError->kind());
    if (auto *quenlaError = dynamic_cast<const QuenlaError *>(&error)) {
        if (quenlaError->domain() == kFileErrorDomain)
            return QStringLiteral("fileError");
        if (quenlaError->domain() == u"QXmlStreamReader")
            return QStringLiteral("parseError");
    }
    return QStringLiteral("unknown");
}

void Service::reportSuccess(const ImportResult &result) const
{
    if (!m_reporter)
        return;
    m_reporter->track(QStringLiteral("Document.imported"),
                      {{QStringLiteral("pageCount"), QString::number(result.pageCount)},
                       {QStringLiteral("chunkCount"), QString::number(result.chunks.size())}});
}

void Service::reportFailure(const std::exception_ptr &failure, DocumentKind kind) const
{
    if (!m_reporter)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        reportFailure(error, kind);
    } catch (...) {
        reportFailure(QuenlaError(QStringLiteral("DocumentImportService"), 0,
                                  QStringLiteral("The document could not be imported.")),
                      kind);
    }
}

void Service::reportFailure(const std::exception &error, DocumentKind kind) const
{
    // The kind of failure only: descriptions can carry the user's file names.
    m_reporter->track(QStringLiteral("Document.importFailed"),
                      {{QStringLiteral("error"), errorKindName(error)}});
    m_reporter->captureError(error, {{QStringLiteral("action"),
                                      kind == DocumentKind::pdf ? QStringLiteral("documentImport")
                                                                : QStringLiteral("epubImport")}});
}

QCoro::Task<Service::ImportResult> Service::importPDF(QString path,
                                                      CancellationToken cancellation) const
{
    return runImport(std::move(path), DocumentKind::pdf, std::move(cancellation));
}

QCoro::Task<Service::ImportResult> Service::importEPUB(QString path,
                                                       CancellationToken cancellation) const
{
    return runImport(std::move(path), DocumentKind::epub, std::move(cancellation));
}

QCoro::Task<Service::ImportResult> Service::runImport(QString path, DocumentKind kind,
                                                      CancellationToken cancellation) const
{
    // Not a coroutine itself: the work and its captured copies are set up here, so that the
    // coroutine below only awaits and reports.
    QCoro::Task<ImportResult> work = runInBackground(
        [service = *this, path = std::move(path), kind, cancellation]() -> ImportResult {
            return kind == DocumentKind::pdf ? service.importPDFSynchronously(path, cancellation)
                                             : service.importEPUBSynchronously(path, cancellation);
        });
    return awaitImport(*this, kind, std::move(work));
}

QCoro::Task<Service::ImportResult> Service::awaitImport(DocumentImportService service,
                                                        DocumentKind kind,
                                                        QCoro::Task<ImportResult> work)
{
    std::optional<ImportResult> result;
    try {
        result.emplace(co_await std::move(work));
    } catch (...) {
        service.reportFailure(std::current_exception(), kind);
        throw;
    }
    service.reportSuccess(*result);
    co_return std::move(*result);
}

Service::ImportResult Service::makeResult(const QString &path, DocumentKind kind, int pageCount,
                                          std::vector<TextChunk> chunks,
                                          const PageStatistics &stats) const
{
    ImportResult result;
    result.documentName = documentNameFromPath(path);
    result.documentKind = kind;
    result.pageCount = pageCount;
    const Preview preview = makePreviewText(chunks);
    result.chunks = std::move(chunks);
    result.totalCharacters = stats.totalCharacters;
    result.wordCount = stats.wordCount;
    result.previewText = preview.text;
    result.previewIncludesTruncation = preview.isTruncated;
    return result;
}

Service::ImportResult Service::importPDFSynchronously(const QString &path,
                                                      const CancellationToken &cancellation) const
{
    qCInfo(lcDocuments) << "Importing PDF";
    qCDebug(lcDocuments) << "Importing PDF from:" << path;
    cancellation.throwIfCancelled();
    if (!QFileInfo::exists(path))
        throw ImportError::fileNotFound();

    const PdfBytes bytes = readPdfBytes(path);
    auto reader = std::make_unique<PdfTextReader>(path, bytes);
    // A document that needs a password to open is refused before anything else is read.
    if (reader->needsPassword())
        throw ImportError::encryptedPDF();
    if (!reader->isOpen())
        throw ImportError::extractionFailed(QStringLiteral("Failed to open PDF file"));

    const int pageCount = reader->pageCount();
    qCInfo(lcDocuments) << "PDF has" << pageCount << "pages";
    // Each page is cleaned, counted and cut into chunks on the worker that read it; only the
    // merging of short chunks, which runs across pages, is left for the end.
    struct PageResult {
        PageStatistics stats;
        PageChunks chunks;
    };
    std::vector<PageResult> results(std::max(pageCount, 0));
    readPdfPages(path, bytes, std::move(reader), pageCount, cancellation,
                 [&](int index, const QString &text) {
                     const Page page{index + 1, cleanText(text)};
                     if (page.text.isEmpty())
                         return;
                     results[index].stats.add(page.text);
                     results[index].chunks = chunksOfPage(page);
                 });
    PageStatistics stats;
    std::vector<TextChunk> chunks;
    std::vector<qsizetype> lengths;
    for (PageResult &result : results) {
        stats.add(result.stats);
        std::move(result.chunks.chunks.begin(), result.chunks.chunks.end(),
                  std::back_inserter(chunks));
        lengths.insert(lengths.end(), result.chunks.lengths.begin(), result.chunks.lengths.end());
    }
    results.clear();
    if (pageCount <= 0)
        throw ImportError::emptyDocument();
    if (stats.pages == 0)
        throw ImportError::imageOnlyPDF();

    chunks = mergeSmallChunks(std::move(chunks), lengths, cancellation);
    if (chunks.empty())
        throw ImportError::emptyDocument();
    qCInfo(lcDocuments) << "Created" << chunks.size() << "chunks from" << stats.totalCharacters
                        << "characters";
    return makeResult(path, DocumentKind::pdf, pageCount, std::move(chunks), stats);
}

Service::ImportResult Service::importEPUBSynchronously(const QString &path,
                                                       const CancellationToken &cancellation) const
{
    qCInfo(lcDocuments) << "Importing EPUB";
    qCDebug(lcDocuments) << "Importing EPUB from:" << path;
    cancellation.throwIfCancelled();
    if (!QFileInfo::exists(path))
        throw ImportError::fileNotFound();

    const TemporaryFolder folder;
    extractEPUBArchive(path, folder.path(), cancellation);
    const QString packagePath = packageDocumentPath(folder.path());
    EPUBPackageParser packageParser;
    packageParser.parse(packagePath);

    QStringList files = packageParser.package.orderedContentFiles(QFileInfo(packagePath).path());
    files.removeIf([&](const QString &file) { return !isInsideFolder(file, folder.path()); });
    if (files.isEmpty())
        throw ImportError::emptyDocument();

    static const QRegularExpression looseBreaks(QStringLiteral("[ \\t\\n]{3,}"));
    std::vector<Page> pages;
    pages.reserve(files.size());
    PageStatistics stats;
    for (qsizetype k = 0; k < files.size(); ++k) {
        cancellation.throwIfCancelled();
        // A document that is not well-formed XML is read as HTML; one that cannot be read even
        // so fails the book rather than being left out unseen.
        EPUBTextParser parser;
        parser.parse(files[k]);
        QString text = parser.buffer;
        text.replace(looseBreaks, QStringLiteral("\n\n"));
        text = cleanText(trimmedWhitespaceAndNewlines(text));
        if (text.isEmpty())
            continue;
        stats.add(text);
        pages.push_back({int(k + 1), std::move(text)});
    }
    if (pages.empty())
        throw ImportError::emptyDocument();

    std::vector<TextChunk> chunks = createChunks(pages, cancellation);
    if (chunks.empty())
        throw ImportError::emptyDocument();
    qCInfo(lcDocuments) << "Created" << chunks.size() << "chunks from EPUB with"
                        << stats.totalCharacters << "characters";
    const int pageCount = int(pages.size());
    return makeResult(path, DocumentKind::epub, pageCount, std::move(chunks), stats);
}

// Cleaning, chunking and the preview: the pipeline every page text of both importers goes through.
void Service::PageStatistics::add(const QString &text)
{
    add(PageStatistics{int(graphemeCount(text)), countWords(text), 1});
}

void Service::PageStatistics::add(const PageStatistics &following)
{
    if (following.pages == 0)
        return;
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
    QChar *data = cleaned.data();
    qsizetype length = 0;
    bool hasHyphenatedBreak = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            c = u'\n';
        }
        if (c == u'\n' && length > 0 && data[length - 1] == u'-')
            hasHyphenatedBreak = true;
        data[length++] = c;
    }
    cleaned.truncate(length);
    if (hasHyphenatedBreak) {
        // Rare, and it needs Unicode's letters on both sides: left to an expression.
        thread_local const QRegularExpression hyphenatedBreak =
            unicodePattern("(?<=[[:alpha:]])-\\n(?=[[:alpha:]])");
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
        previous = original;
        const bool space = c == u' ' || c == u'\t';
        if (space && inSpaces)
            continue;
        inSpaces = space;
        if (space)
            c = u' ';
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

Service::PageChunks Service::chunksOfPage(const Page &page) const
{
    PageChunks result;
    QString current;
    qsizetype currentLength = 0;
    const auto flush = [&] {
        if (!current.isEmpty()) {
            result.chunks.push_back(makeChunk(std::move(current), page.pageNumber));
            result.lengths.push_back(currentLength);
        }
        current.clear();
        currentLength = 0;
    };
    const QStringView text(page.text);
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
            flush();
            for (TextChunk &chunk : splitBySentences(paragraph.toString(), page.pageNumber)) {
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
    std::vector<qsizetype> lengths;
    lengths.reserve(chunks.size());
    for (const TextChunk &chunk : chunks)
        lengths.push_back(graphemeCount(chunk.text));
    return mergeSmallChunks(std::move(chunks), lengths, cancellation);
}

std::vector<TextChunk> Service::mergeSmallChunks(std::vector<TextChunk> chunks,
                                                 const std::vector<qsizetype> &lengths,
                                                 const CancellationToken &cancellation) const
{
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

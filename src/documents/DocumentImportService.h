#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/QuenlaError.h"

#include <QFuture>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// Where an import reports its outcome: the usage event and the crash reporter. The window hands
// in an adapter over its analytics facade; without one nothing is reported.
class DocumentImportReporter {
public:
    virtual ~DocumentImportReporter() = default;
    virtual void track(const QString &event, const QMap<QString, QString> &parameters) = 0;
    virtual void captureError(const std::exception &error, const QVariantMap &context) = 0;
};

// Turns a PDF or EPUB file into cleaned text chunks ready for chunked speech generation. A small
// value: it holds its two chunk-size limits and the reporter, and is copied into the background
// task of each import, so no state is shared between imports.
class DocumentImportService {
public:
    enum class DocumentKind { pdf, epub };

    struct TextChunk {
        QUuid id = QUuid::createUuid();
        QString text;
        std::optional<int> pageNumber;
        bool isSelected = true;

        // Chunks are identified by their id alone.
        bool operator==(const TextChunk &other) const { return id == other.id; }
    };

    struct ImportResult {
        QUuid id = QUuid::createUuid();
        QString documentName;
        DocumentKind documentKind = DocumentKind::pdf;
        int pageCount = 0;
        std::vector<TextChunk> chunks;
        int totalCharacters = 0;
        int wordCount = 0;
        QString previewText;
        bool previewIncludesTruncation = false;

        bool operator==(const ImportResult &) const = default;
    };

    // The cleaned, non-empty text of one PDF page or one EPUB content document.
    struct Page {
        int pageNumber = 0;
        QString text;
    };

    struct Preview {
        QString text;
        bool isTruncated = false;
    };

    class ImportError : public QuenlaError {
    public:
        enum class Kind {
            extractionFailed,
            fileNotFound,
            encryptedPDF,
            emptyDocument,
            imageOnlyPDF
        };

        static ImportError extractionFailed(const QString &message);
        static ImportError fileNotFound();
        static ImportError encryptedPDF();
        static ImportError emptyDocument();
        static ImportError imageOnlyPDF();

        Kind kind() const { return m_kind; }
        // The message of extractionFailed; empty for the other kinds.
        const QString &message() const { return m_message; }

    private:
        ImportError(Kind kind, QString description, QString message = {});
        Kind m_kind;
        QString m_message;
    };

    // Running totals over the appended page texts: characters as if the texts were joined with
    // one blank line between them, and words as maximal runs of non-whitespace.
    struct PageStatistics {
        int totalCharacters = 0;
        int wordCount = 0;
        int pages = 0;
        void add(const QString &text);
        // Appends the totals of the pages that follow these.
        void add(const PageStatistics &following);
    };

    DocumentImportService(int minChunkSize = 400, int maxChunkSize = 1000,
                          std::shared_ptr<DocumentImportReporter> reporter = {});

    int minChunkSize() const { return m_minChunkSize; }
    int maxChunkSize() const { return m_maxChunkSize; }

    // Both run the import on the thread pool and resume the caller on its own thread. Cancelling
    // the token stops the import at its next check with CancellationError. Every failure,
    // cancellation included, is reported before it is thrown on.
    QCoro::Task<ImportResult> importPDF(QString path, CancellationToken cancellation = {}) const;
    QCoro::Task<ImportResult> importEPUB(QString path, CancellationToken cancellation = {}) const;

    // The blocking importers behind the entry points; they report nothing.
    ImportResult importPDFSynchronously(const QString &path,
                                        const CancellationToken &cancellation = {}) const;
    ImportResult importEPUBSynchronously(const QString &path,
                                         const CancellationToken &cancellation = {}) const;

    static QString cleanText(const QString &text);
    std::vector<TextChunk> createChunks(const std::vector<Page> &pages,
                                        const CancellationToken &cancellation = {}) const;
    std::vector<TextChunk> splitBySentences(const QString &text, int pageNumber) const;
    std::vector<TextChunk> splitByWords(const QString &text, int pageNumber) const;
    std::vector<TextChunk> mergeSmallChunks(std::vector<TextChunk> chunks,
                                            const CancellationToken &cancellation = {}) const;
    static Preview makePreviewText(const std::vector<TextChunk> &chunks);

    // A name for the kind of an import failure that carries nothing of the user's files:
    // the ImportError case, "cancelled", "fileError" or "unknown".
    static QString errorKindName(const std::exception &error);

    static constexpr int previewCharacterLimit = 6000;

private:
    // A page's chunks before short ones are merged across pages, with their lengths in
    // characters.
    struct PageChunks {
        std::vector<TextChunk> chunks;
        std::vector<qsizetype> lengths;
    };
    PageChunks chunksOfPage(const Page &page) const;
    std::vector<TextChunk> mergeSmallChunks(std::vector<TextChunk> chunks,
                                            const std::vector<qsizetype> &lengths,
                                            const CancellationToken &cancellation) const;
    ImportResult makeResult(const QString &path, DocumentKind kind, int pageCount,
                            std::vector<TextChunk> chunks, const PageStatistics &stats) const;
    void reportSuccess(const ImportResult &result) const;
    void reportFailure(const std::exception &error, DocumentKind kind) const;
    void reportFailure(const std::exception_ptr &failure, DocumentKind kind) const;
    QCoro::Task<ImportResult> runImport(QString path, DocumentKind kind,
                                        CancellationToken cancellation) const;
    static QCoro::Task<ImportResult> awaitImport(DocumentImportService service, DocumentKind kind,
                                                 QCoro::Task<ImportResult> work);

    int m_minChunkSize;
    int m_maxChunkSize;
    std::shared_ptr<DocumentImportReporter> m_reporter;
};

QString rawValue(DocumentImportService::DocumentKind kind);
std::optional<DocumentImportService::DocumentKind> documentKindFromRawValue(QStringView raw);

// The file's last path component without its last extension ("Annual.Report.pdf" gives
// "Annual.Report").
QString documentNameFromPath(const QString &path);

// Errors of reading a file the import needed (a content document of a book, say).
QuenlaError documentFileError(const QString &path, const QString &reason);

} // namespace quenla

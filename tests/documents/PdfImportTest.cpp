/*
 * Runs the document import over a real manual and over small PDFs that the tests write into the
 * temporary directory, and checks the text, page numbers, counts, preview and error texts that
 * come out. Some tests call the import synchronously, while those about reporting and cancelling
 * run its coroutine to the end through test::runTask and then read what a RecordingReporter
 * collected. Two tests use PdfTextReader directly, so that its page texts serve as the measure for
 * the import's own reading. CancelOnceOpened works through Qt's process-wide message handler and
 * static state, so at most one may exist at a time.
 */
#include "documents/DocumentImportService.h"

#include "DocumentTestFiles.h"
#include "documents/PdfPageText.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

using namespace quenla;
using Service = DocumentImportService;

namespace {

// Builds the path without creating a file, so a name that no test writes stands for a missing
// file.
QString tempFile(const QString &name)
{
    return test::currentEnvironment().tempDir() + u'/' + name;
}

// Keeps the reports in the order they arrive, which lets a test tell the events of two imports
// apart by index. There is no lock, so read the vectors after runTask has returned.
struct RecordingReporter : DocumentImportReporter {
    std::vector<std::pair<QString, QMap<QString, QString>>> events;
    std::vector<QVariantMap> captured;
    void track(const QString &event, const QMap<QString, QString> &parameters) override
    {
        events.emplace_back(event, parameters);
    }
    // Keeps the context alone: the exception arrives as a base reference, and copying it would
    // slice off its real type.
    void captureError(const std::exception &, const QVariantMap &context) override
    {
        captured.push_back(context);
    }
};

// The user-facing text of what the import threw, or "" when it succeeded.
QString importFailure(const QString &path)
{
    // An exception that does not derive from std::exception passes through and fails the calling
    // test, instead of turning into a text.
    try {
        Service().importPDFSynchronously(path);
        return {};
    } catch (const std::exception &error) {
        return userFacingDescription(error);
    }
}

// Cancels a token the moment the import, on its worker, reports that it has opened the document
// and goes on to read its pages: the cancel lands in the middle of the import, whatever the
// machine's speed.
class CancelOnceOpened {
public:
    // The old info setting is read in the initializer, before the body switches it on. Token and
    // flag are set before the handler is installed, because from then on a message on any thread
    // may run handle().
    explicit CancelOnceOpened(const CancellationToken &token)
        : m_wasEnabled(lcDocuments().isInfoEnabled())
    {
        s_token = token;
        s_cancelled = false;
        // Qt drops info messages of a disabled category before they reach a handler, so without
        // this line the cancel would not happen under quieter logging settings.
        documents().setEnabled(QtInfoMsg, true);
        s_previous = qInstallMessageHandler(&handle);
    }
    // Undoes the constructor in reverse: the handler goes first, so that new messages no longer
    // reach handle() when the token is reset.
    ~CancelOnceOpened()
    {
        qInstallMessageHandler(s_previous);
        documents().setEnabled(QtInfoMsg, m_wasEnabled);
        s_token.reset();
    }
    // A copy would run the destructor a second time and put the handler and the log setting back
    // while the other object still needs them.
    CancelOnceOpened(const CancelOnceOpened &) = delete;
    CancelOnceOpened &operator=(const CancelOnceOpened &) = delete;

    // The flag outlives the object and is cleared by the next constructor, not by the destructor.
    static bool cancelled() { return s_cancelled; }

private:
    // The category object itself is not const; only its accessor hands it out so.
    static QLoggingCategory &documents() { return const_cast<QLoggingCategory &>(lcDocuments()); }
    // Recognises the moment by log category and by the start of the message, so this depends on
    // the import's wording: if the text no longer begins with "PDF has", nothing is cancelled and
    // the cancellation test fails. Every message is passed on, so the normal log output stays
    // complete.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_token && qstrcmp(context.category, lcDocuments().categoryName()) == 0 &&
            message.startsWith(QLatin1String("PDF has"))) {
            // Set before the cancel, so whoever sees the cancellation also finds the flag true.
            s_cancelled = true;
            s_token->cancel();
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    bool m_wasEnabled;
    // A Qt message handler is a plain function pointer with no room for an object, so what
    // handle() needs has to be static.
    static inline std::optional<CancellationToken> s_token;
    // Atomic because the handler writes it on the thread that logs, while the test reads it on its
    // own.
    static inline std::atomic<bool> s_cancelled = false;
    static inline QtMessageHandler s_previous = nullptr;
};

// One line of 14 words; the word count expected further down relies on that.
const QStringList kPlainPage = {
    QStringLiteral("The quick brown fox jumps over the lazy dog near the quiet river bank."),
};

} // namespace

TEST(PdfImport, readsTheBzip2ManualIntoChunksWithinBounds)
{
    const QString path = test::bzip2ManualPdf();
    ASSERT_FALSE(path.isEmpty());
    const Service service(400, 1000);
    const auto result = service.importPDFSynchronously(path);
    EXPECT_EQ(result.documentKind, Service::DocumentKind::pdf);
    EXPECT_EQ(result.documentName, QStringLiteral("bzip2-manual"));
    EXPECT_EQ(result.pageCount, 38);
    EXPECT_TRUE(result.previewText.startsWith(QStringLiteral("bzip2 and libbzip2, version 1.0.8")))
        << result.previewText.left(200).toStdString();
    ASSERT_GT(result.chunks.size(), 20u);
    for (std::size_t i = 0; i < result.chunks.size(); ++i) {
        const auto &chunk = result.chunks[i];
        // The limits count characters as a reader sees them, so size(), which counts UTF-16 units,
        // would be the wrong measure.
        const qsizetype length = graphemeCount(chunk.text);
        // Only a single word longer than the maximum may pass it.
        if (length > 1000) {
            EXPECT_FALSE(chunk.text.contains(u' ')) << i;
        }
        // An assertion that ends the test, because the next lines dereference the optional.
        ASSERT_TRUE(chunk.pageNumber.has_value());
        EXPECT_GE(*chunk.pageNumber, 1);
        EXPECT_LE(*chunk.pageNumber, 38);
        // U+FB01 is the single-character "fi" ligature; the import has to hand it on as two
        // letters.
        EXPECT_FALSE(chunk.text.contains(QChar(0xFB01)));
    }
    EXPECT_GT(result.wordCount, 5000);
    EXPECT_TRUE(result.previewIncludesTruncation);
    // 6000 characters of text plus the mark, which is two line feeds and an ellipsis: 6003.
    EXPECT_LE(graphemeCount(result.previewText), 6003);
}

TEST(PdfImport, readsTheLeftColumnBeforeTheRightOne)
{
    const QString path = tempFile(QStringLiteral("columns.pdf"));
    const QStringList left = {
        QStringLiteral("Apples grow on trees in the orchard behind the old farmhouse every "
                       "autumn when the days get shorter."),
        QStringLiteral("Bananas ripen in the warm sun of the southern coast before the ships "
                       "carry them north."),
    };
    const QStringList right = {
        QStringLiteral("Cherries blossom early in spring and the petals cover the paths of "
                       "the park like snow."),
        QStringLiteral("Dates are picked from tall palms by climbers who work from dawn until "
                       "the heat of noon."),
    };
    test::writeTwoColumnPdf(path, left, right);
    const auto result = Service().importPDFSynchronously(path);
    // With everything in one chunk, the four positions below can be compared within one string.
    ASSERT_EQ(result.chunks.size(), 1u);
    const QString text = result.chunks[0].text;
    const qsizetype apples = text.indexOf(QStringLiteral("Apples grow"));
    const qsizetype bananasEnd = text.indexOf(QStringLiteral("carry them north."));
    const qsizetype cherries = text.indexOf(QStringLiteral("Cherries blossom"));
    const qsizetype datesEnd = text.indexOf(QStringLiteral("the heat of noon."));
    // Checking the first position is enough: a phrase that is not found gives -1 and breaks the
    // rising chain that follows.
    ASSERT_GE(apples, 0) << text.toStdString();
    EXPECT_LT(apples, bananasEnd);
    EXPECT_LT(bananasEnd, cherries) << text.toStdString();
    EXPECT_LT(cherries, datesEnd);
    // The lines of each paragraph are joined back into one sentence.
    EXPECT_TRUE(text.contains(QStringLiteral("the old farmhouse every autumn when")))
        << text.toStdString();
}

TEST(PdfImport, oneReaderGivesEachPageTheTextAFreshReaderGives)
{
    // The import's workers each read a run of pages and then pages from the back of the others'
    // runs, so one reader meets them out of order: what
    // a page reads as must not depend on the pages its reader read before, nor on whether the
    // reader parses the file's bytes in memory or the file itself.
    const QString path = test::bzip2ManualPdf();
    ASSERT_FALSE(path.isEmpty());
    const PdfBytes bytes = readPdfBytes(path);
    ASSERT_TRUE(bytes);
    PdfTextReader shared(path, bytes);
    ASSERT_TRUE(shared.isOpen());
    const int count = shared.pageCount();
    // More than 20 pages make index 7 valid and keep it apart from the middle page, whose index is
    // then at least 10.
    ASSERT_GT(count, 20);
    // Jumps from the end to the start, to the middle and back, and reads the middle page twice.
    // With 38 pages the indexes are 37, 0, 19, 1, 19 and 7.
    for (int page : {count - 1, 0, count / 2, 1, count / 2, 7}) {
        PdfTextReader fresh(path);
        const QString text = shared.pageText(page);
        EXPECT_EQ(text, fresh.pageText(page)) << "page " << page + 1;
        // Two empty strings would be equal as well, so one page known to hold text shows that
        // something was read.
        if (page == 7) {
            EXPECT_GT(text.size(), 500) << text.toStdString();
        }
    }
    // Page indexes start at zero, so count is the first one past the end. It gives empty text
    // instead of failing.
    EXPECT_EQ(shared.pageText(count), QString());
    EXPECT_FALSE(readPdfBytes(tempFile(QStringLiteral("missing.pdf"))));
    // A reader on a missing file can still be asked everything: it is not open, does not claim to
    // need a password and has no pages.
    PdfTextReader missing(tempFile(QStringLiteral("missing.pdf")));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.needsPassword());
    EXPECT_EQ(missing.pageCount(), 0);
    EXPECT_EQ(missing.pageText(0), QString());
}

TEST(PdfImport, readsEveryPageOnceWhicheverWorkerReadsIt)
{
    // The workers share the pages out among themselves: the import must hold each page's text
    // once and in page order, as one reader going through the pages one by one finds it.
    const QString path = test::bzip2ManualPdf();
    ASSERT_FALSE(path.isEmpty());
    PdfTextReader reader(path);
    ASSERT_TRUE(reader.isOpen());
    Service::PageStatistics expected;
    // Filled in rising order, which the binary_search below needs.
    std::vector<int> pagesWithText;
    for (int i = 0; i < reader.pageCount(); ++i) {
        const QString text = Service::cleanText(reader.pageText(i));
        // Blank pages stay out of the expected totals, as they do in the import, because each
        // added page after the first also counts two characters for the break before it.
        if (text.isEmpty())
            continue;
        expected.add(text);
        pagesWithText.push_back(i + 1);
    }
    const auto result = Service(400, 1000).importPDFSynchronously(path);
    // A page that is read twice or left out would shift these totals.
    EXPECT_EQ(result.totalCharacters, expected.totalCharacters);
    EXPECT_EQ(result.wordCount, expected.wordCount);
    std::vector<int> chunkPages;
    for (const auto &chunk : result.chunks)
        chunkPages.push_back(*chunk.pageNumber);
    // Equal neighbours are allowed, since a long page gives several chunks with the same number.
    EXPECT_TRUE(std::is_sorted(chunkPages.begin(), chunkPages.end()));
    // Merging joins short pages to the next, so each page with text starts a chunk or is joined.
    for (int page : chunkPages)
        EXPECT_TRUE(std::binary_search(pagesWithText.begin(), pagesWithText.end(), page)) << page;
}

TEST(PdfImport, numbersChunksByTheirPageAndCountsEveryPage)
{
    const QString path = tempFile(QStringLiteral("third.pdf"));
    // Text stands on the third of five pages, so a number counted among the pages with text would
    // be 1 instead of 3.
    test::writeTextPdf(path, {{}, {}, kPlainPage, {}, {}});
    const auto result = Service().importPDFSynchronously(path);
    EXPECT_EQ(result.pageCount, 5);
    ASSERT_EQ(result.chunks.size(), 1u);
    EXPECT_EQ(result.chunks[0].pageNumber, 3);
    EXPECT_EQ(result.chunks[0].text, kPlainPage[0]);
    EXPECT_EQ(result.wordCount, 14);
    EXPECT_EQ(result.totalCharacters, kPlainPage[0].size());
    EXPECT_FALSE(result.previewIncludesTruncation);
    EXPECT_EQ(result.previewText, kPlainPage[0]);
}

TEST(PdfImport, failsWithTheFixedTexts)
{
    const QString imageOnly = tempFile(QStringLiteral("scan.pdf"));
    test::writeImageOnlyPdf(imageOnly, 2);
    const QString notPdf = tempFile(QStringLiteral("fake.pdf"));
    QFile file(notPdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a PDF at all");
    // Closed before the import so that the buffered bytes are on disk when the file is read.
    file.close();

    EXPECT_EQ(importFailure(imageOnly),
              QStringLiteral("PDF contains only images. OCR not supported."));
    EXPECT_EQ(importFailure(notPdf),
              QStringLiteral("Text extraction failed: Failed to open PDF file"));
    // A missing file has its own text, different from that of a file which exists but cannot be
    // opened as a PDF.
    EXPECT_EQ(importFailure(tempFile(QStringLiteral("missing.pdf"))),
              QStringLiteral("File not found"));
}

TEST(PdfImport, refusesAPasswordProtectedFileAndReadsAnOwnerOnlyOne)
{
    const QString plain = tempFile(QStringLiteral("plain.pdf"));
    test::writeTextPdf(plain, {kPlainPage});
    const QString locked = tempFile(QStringLiteral("locked.pdf"));
    const QString ownerOnly = tempFile(QStringLiteral("owner.pdf"));
    // The helper depends on an external tool, so a false from either call skips the test instead
    // of failing it.
    if (!test::encryptPdf(plain, locked, QStringLiteral("user-secret"), QStringLiteral("owner")) ||
        !test::encryptPdf(plain, ownerOnly, QString(), QStringLiteral("owner")))
        GTEST_SKIP() << "qpdf is not installed";

    EXPECT_EQ(importFailure(locked),
              QStringLiteral("Cannot read encrypted PDF. Please unlock the file first."));
    const auto result = Service().importPDFSynchronously(ownerOnly);
    ASSERT_EQ(result.chunks.size(), 1u);
    EXPECT_EQ(result.chunks[0].text, kPlainPage[0]);
}

TEST(PdfImport, reportsOneEventPerImportWithoutFileNames)
{
    const QString good = tempFile(QStringLiteral("Secret Plans.pdf"));
    test::writeTextPdf(good, {kPlainPage, kPlainPage});
    auto reporter = std::make_shared<RecordingReporter>();
    const Service service(400, 1000, reporter);

    const auto result = test::runTask(service.importPDF(good));
    ASSERT_EQ(reporter->events.size(), 1u);
    EXPECT_EQ(reporter->events[0].first, QStringLiteral("Document.imported"));
    EXPECT_EQ(reporter->events[0].second.value(QStringLiteral("pageCount")), QStringLiteral("2"));
    // Compared with the returned result, so the test does not fix how many chunks the two pages
    // make.
    EXPECT_EQ(reporter->events[0].second.value(QStringLiteral("chunkCount")),
              QString::number(result.chunks.size()));

    const QString missing = tempFile(QStringLiteral("Secret Plans 2.pdf"));
    EXPECT_THROW(test::runTask(service.importPDF(missing)), Service::ImportError);
    ASSERT_EQ(reporter->events.size(), 2u);
    EXPECT_EQ(reporter->events[1].first, QStringLiteral("Document.importFailed"));
    // The whole map is compared, so an added parameter, such as a path, would fail here.
    EXPECT_EQ(reporter->events[1].second,
              (QMap<QString, QString>{{QStringLiteral("error"), QStringLiteral("fileNotFound")}}));
    // A single capture after two imports shows that the successful one captured no error.
    ASSERT_EQ(reporter->captured.size(), 1u);
    EXPECT_EQ(reporter->captured[0].value(QStringLiteral("action")).toString(),
              QStringLiteral("documentImport"));
}

TEST(PdfImport, cancelledImportStopsAndIsReported)
{
    const QString path = test::bzip2ManualPdf();
    auto reporter = std::make_shared<RecordingReporter>();
    const Service service(400, 1000, reporter);
    CancellationToken token;
    // Needs a name: a temporary would be destroyed at the end of this line and take its handler
    // away before the import starts.
    const CancelOnceOpened cancel(token);
    EXPECT_THROW(test::runTask(service.importPDF(path, token)), CancellationError);
    EXPECT_TRUE(CancelOnceOpened::cancelled()) << "cancelled while the import ran";
    // A cancelled import still reports exactly one event, with the cancellation as its error.
    ASSERT_EQ(reporter->events.size(), 1u);
    EXPECT_EQ(reporter->events[0].second.value(QStringLiteral("error")),
              QStringLiteral("cancelled"));
}

TEST(PdfImport, foldsLigatures)
{
    EXPECT_EQ(foldLigatures(QStringLiteral("\uFB01nd the \uFB00ect of \uFB03ce")),
              QStringLiteral("find the ffect of ffice"));
    EXPECT_EQ(foldLigatures(QStringLiteral("plain")), QStringLiteral("plain"));
}

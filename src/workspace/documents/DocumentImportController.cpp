/*
 * Brings files into the composer or into an import result, and turns imported chunks into speech,
 * reporting to the window through the host. Text files are read at once; PDF and EPUB imports and
 * speech generation run as coroutines, each kind in its own task slot. Work can outlast its
 * welcome, so an import proves it is current by its session id and a generation by its
 * cancellation token before either clears shared flags. State is changed first, and then the host
 * and the signals announce it.
 */
#include "workspace/documents/DocumentImportController.h"

#include "foundation/Text.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

namespace quenla {

namespace {

const QString kImportCancelled = QStringLiteral("Document import cancelled");
const QString kGenerationCancelled = QStringLiteral("Document generation cancelled");

// Returns the whole file or throws: code 1 when it cannot be opened, code 2 when its bytes are not
// valid UTF-8. No other encoding is tried.
QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QuenlaError(QStringLiteral("DocumentImportController"), 1,
                          QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.")
                              .arg(QFileInfo(path).fileName()),
                          file.errorString());
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the data an error, instead of holding it
    // back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError means something only after
    // it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw QuenlaError(QStringLiteral("DocumentImportController"), 2,
                          QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened because "
                                         "the text encoding of its contents can\u2019t be "
                                         "determined.")
                              .arg(QFileInfo(path).fileName()));
    return text;
}

} // namespace

DocumentImportController::DocumentImportController(DocumentWindowHost &host,
                                                   ChunkedSpeechGenerator &engine,
                                                   DocumentOpenPanel &openPanel,
                                                   DocumentImportService service, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_engine(engine)
    , m_openPanel(openPanel)
    , m_service(std::move(service))
{
}

DocumentImportController::~DocumentImportController() = default;

void DocumentImportController::showOpenPanel(bool restrictToPDF)
{
    if (!m_host.canShowOpenPanel())
        return;
    // The panel may answer after the controller is gone; the guarded pointer is null by then and
    // the answer is dropped. A missing or empty path ends without a message.
    QPointer<DocumentImportController> self(this);
    m_openPanel.open(restrictToPDF, [self](std::optional<QString> path) {
        if (self && path && !path->isEmpty())
            self->openFile(*path);
    });
}

void DocumentImportController::openFile(const QString &path)
{
    // Only the last suffix counts, in any letter case: "Book.PDF" is imported as a document,
    // "book.pdf.txt" is read as text.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"pdf" || extension == u"epub")
        importDocument(path);
    else
        importTextFile(path);
}

void DocumentImportController::importTextFile(const QString &path)
{
    QString contents;
    try {
        contents = readUtf8File(path);
    } catch (const std::exception &error) {
        m_host.showToast(ToastType::error, userFacingDescription(error), 5);
        return;
    }
    if (isBlank(contents)) {
        m_host.showToast(ToastType::error,
                         QStringLiteral("This file contains no text to generate."), 5);
        return;
    }
    const QString current = m_host.composerText();
    // Different text in the composer is not overwritten; the file's contents are handed over as
    // pending and no success toast appears. A blank composer, or one holding the same text, takes
    // the contents directly.
    if (!isBlank(current) && current != contents) {
        m_host.setPendingImportedText(contents);
        return;
    }
    m_host.setComposerText(contents);
    m_host.showToast(ToastType::success, QStringLiteral("Text imported"), 3);
}

void DocumentImportController::importDocument(const QString &path)
{
    const bool isEPUB = QFileInfo(path).suffix().toLower() == u"epub";
    const QString name = documentNameFromPath(path);
    const QUuid id = QUuid::createUuid();
    // The new session id makes the previous import fail its check in runImport, so its late
    // outcome cannot alter the state set below.
    m_tasks.cancel(Slot::import);
    m_documentImportSessionID = id;
    const bool hadResult = m_importResult.has_value();
    m_importResult.reset();
    m_isImportingDocument = true;
    m_documentImportName = name;
    m_host.documentImportStateChanged(true, name);
    // Signals wait until all fields describe the new import, so a listener never reads a mix of
    // old and new.
    if (hadResult)
        emit importResultChanged();
    emit stateChanged();
    // The lambda borrows locals and must run before this method returns. runImport takes path,
    // isEPUB and id by value, so the coroutine owns what it needs after a suspension.
    m_tasks.start(Slot::import,
                  [&](CancellationToken token) { return runImport(path, isEPUB, id, token); });
}

QCoro::Task<void> DocumentImportController::runImport(QString path, bool isEPUB, QUuid sessionID,
                                                      CancellationToken cancellation)
{
    // The controller can be destroyed while the import is suspended, so self is tested before
    // members are used again.
    QPointer<DocumentImportController> self(this);
    std::optional<DocumentImportService::ImportResult> result;
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        if (isEPUB)
            result = co_await m_service.importEPUB(path, cancellation);
        else
            result = co_await m_service.importPDF(path, cancellation);
    } catch (const CancellationError &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    // Only the newest import may change anything; an older one's outcome is dropped.
    if (!self || m_documentImportSessionID != sessionID)
        co_return;
    if (result) {
        // The result is stored before endImport emits stateChanged, so a listener to that signal
        // already finds it.
        m_importResult = std::move(result);
        endImport(cancellation);
        emit importResultChanged();
    } else if (cancelled) {
        endImport(cancellation);
        m_host.showToast(ToastType::info, kImportCancelled, 3);
    } else {
        endImport(cancellation);
        m_host.showToast(ToastType::error, failure.value_or(QString()), 5);
    }
}

// Shared ending of an import that is still current; the flags and the slot are settled before the
// host and listeners are told.
void DocumentImportController::endImport(const CancellationToken &cancellation)
{
    m_isImportingDocument = false;
    m_documentImportName.clear();
    m_tasks.release(Slot::import, cancellation);
    m_host.documentImportStateChanged(false, QString());
    emit stateChanged();
}

void DocumentImportController::clearImportResult()
{
    if (!m_importResult)
        return;
    m_importResult.reset();
    emit importResultChanged();
}

bool DocumentImportController::generateFromImportResult()
{
    if (!m_importResult)
        return false;
    QStringList texts;
    for (const auto &chunk : m_importResult->chunks)
        texts << chunk.text;
    // The result is cleared only after the generation has started. If it is refused, for example
    // because other work is active, the result stays for another try.
    if (!generateFromChunks(texts, m_importResult->documentName))
        return false;
    clearImportResult();
    return true;
}

// True means that the generation was started, not that it succeeded; its outcome comes later as a
// toast or through finishGeneration.
bool DocumentImportController::generateFromChunks(const QStringList &chunks,
                                                  const QString &documentName)
{
    if (chunks.isEmpty() || m_host.hasActiveComposerWork())
        return false;
    // The request is built from the joined text, so "a" and "b" are checked as "a", a blank line
    // and "b". The engine still receives the separate chunks.
    const QString joined = chunks.join(QStringLiteral("\n\n"));
    const std::optional<SpeechGenerationRequest> request = m_host.buildRequest(joined, true);
    if (!request) {
        if (const auto message = m_host.validationMessage(joined))
            m_host.showToast(ToastType::error, *message, 5);
        return false;
    }
    // The flags are set before the task starts and published with 0 done, so three chunks first
    // show as 0 of 3.
    m_isGeneratingDocument = true;
    m_host.setCancellingGeneration(false);
    m_documentGenerationName = documentName;
    m_documentCurrentChunk = 0;
    m_documentTotalChunks = chunks.size();
    m_tasks.cancel(Slot::generation);
    publishGenerationState();
    // The borrowed chunks and request are copied into runGeneration's value parameters, which live
    // as long as the coroutine.
    m_tasks.start(Slot::generation, [&](CancellationToken token) {
        return runGeneration(std::vector<QString>(chunks.cbegin(), chunks.cend()), *request,
                             documentName, token);
    });
    return true;
}

QCoro::Task<void> DocumentImportController::runGeneration(std::vector<QString> chunks,
                                                          SpeechGenerationRequest request,
                                                          QString documentName,
                                                          CancellationToken cancellation)
{
    QPointer<DocumentImportController> self(this);
    QElapsedTimer clock;
    clock.start();
    // Progress reaches the counters through the event loop, in order, shortly after each chunk.
    const auto report = [self](qint64 done, qint64 total) {
        // The queued call runs in the controller's thread, whichever thread reports. self is
        // tested once more on delivery, as the controller may have gone in between.
        QMetaObject::invokeMethod(
            self.data(),
            [self, done, total] {
                if (self)
                    self->setProgress(done, total);
            },
            Qt::QueuedConnection);
    };
    std::optional<SpeechGenerationResult> result;
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        result = co_await m_engine.performGenerateChunked(std::move(chunks), request, report,
                                                          kInterChunkPause);
        // A result that arrives after Cancel is not kept.
        if (cancellation.isCancelled()) {
            result.reset();
            cancelled = true;
        }
    } catch (const CancellationError &) {
        cancelled = true;
    } catch (const std::exception &error) {
        // An error that follows Cancel is treated as the cancellation, so the user sees that
        // message and not a failure.
        if (cancellation.isCancelled())
            cancelled = true;
        else
            failure = userFacingDescription(error);
    }
    if (!self)
        co_return;
    // The outcome is announced before the ownership check below, so a generation replaced by a
    // newer one still reports its end. The time is passed in seconds: 2500 ms become 2.5.
    if (result)
        m_host.finishGeneration(std::move(*result), request, documentName,
                                clock.elapsed() / 1000.0);
    else if (cancelled)
        m_host.showToast(ToastType::info, kGenerationCancelled, 3);
    else
        m_host.showToast(ToastType::error, failure.value_or(QString()), 5);
    // A newer document generation owns the flags once it has started.
    if (const auto running = m_tasks.token(Slot::generation);
        running && !(*running == cancellation))
        co_return;
    // Reached when the slot is empty or still holds this generation's token.
    m_isGeneratingDocument = false;
    m_host.setCancellingGeneration(false);
    m_tasks.release(Slot::generation, cancellation);
    publishGenerationState();
}

// A queued report may arrive after the generation has ended; it then changes the counters but
// leaves the generating flag as it is.
void DocumentImportController::setProgress(qint64 done, qint64 total)
{
    m_documentCurrentChunk = done;
    m_documentTotalChunks = total;
    publishGenerationState();
}

void DocumentImportController::publishGenerationState()
{
    m_host.documentGenerationStateChanged(m_isGeneratingDocument, m_documentGenerationName,
                                          m_documentCurrentChunk, m_documentTotalChunks);
    emit stateChanged();
}

// Drops the import at once: with a fresh session id, runImport returns without calling endImport,
// which is why the import flags are cleared here. A generation is only asked to stop and clears
// its own flags later.
void DocumentImportController::cancelActiveWork()
{
    m_documentImportSessionID = QUuid::createUuid();
    m_tasks.cancel(Slot::import);
    stopGeneration();
    if (m_isImportingDocument || !m_documentImportName.isEmpty()) {
        m_isImportingDocument = false;
        m_documentImportName.clear();
        m_host.documentImportStateChanged(false, QString());
        emit stateChanged();
    }
}

void DocumentImportController::closeWindow()
{
    // Must be read first, because cancelActiveWork clears the flag. The toast is shown here since
    // the changed session id keeps runImport from showing it.
    const bool importing = m_isImportingDocument;
    cancelActiveWork();
    if (importing)
        m_host.showToast(ToastType::info, kImportCancelled, 3);
}

// Leaves the session id alone, unlike closeWindow, so runImport still passes its check, clears the
// flags and shows the cancellation toast itself.
void DocumentImportController::disappear()
{
    // The import keeps its place until it has reported its cancellation.
    if (const auto import = m_tasks.token(Slot::import))
        import->cancel();
    stopGeneration();
}

// Without a generation in the slot this does nothing, so callers need not check first.
void DocumentImportController::stopGeneration()
{
    // A stopped generation still clears its flags when it ends, so it keeps its slot till then.
    if (const auto generation = m_tasks.token(Slot::generation))
        generation->cancel();
}

} // namespace quenla

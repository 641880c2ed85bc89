#pragma once

#include "documents/DocumentImportService.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"
#include "workspace/Toast.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

// What the document side needs of the main window: its composer, its request building and
// validation, the finishing step that stores a result in the history and plays it, and toasts.
class DocumentWindowHost {
public:
    virtual ~DocumentWindowHost() = default;
    // The composer is visible, the text-to-speech workspace is selected and nothing runs.
    virtual bool canShowOpenPanel() const = 0;
    virtual bool hasActiveComposerWork() const = 0;
    // The text-to-speech composer text.
    virtual QString composerText() const = 0;
    virtual void setComposerText(const QString &text) = 0;
    // Shows the replace-draft alert while set.
    virtual void setPendingImportedText(const QString &text) = 0;
    virtual std::optional<SpeechGenerationRequest> buildRequest(const QString &text,
                                                                bool applyFadeOutForSinglePass) = 0;
    virtual std::optional<QString> validationMessage(const QString &text) const = 0;
    // Takes the audio over: a long document's is held once on its way to History.
    virtual void finishGeneration(SpeechGenerationResult result,
                                  const SpeechGenerationRequest &request,
                                  const QString &filenameSeed, double generationTime) = 0;
    virtual void showToast(ToastType type, const QString &message, double seconds) = 0;
    // The window mirrors the document work so that its busy test, leave guard and Cancel see it.
    virtual void documentImportStateChanged(bool importing, const QString &name) = 0;
    virtual void documentGenerationStateChanged(bool generating, const QString &name,
                                                qint64 currentChunk, qint64 totalChunks) = 0;
    virtual void setCancellingGeneration(bool cancelling) = 0;
};

// The engine manager's chunked generation: the chunks in order with `interChunkPause` seconds of
// silence between them, `onProgress(done, total)` on the GUI thread after every chunk.
class ChunkedSpeechGenerator {
public:
    virtual ~ChunkedSpeechGenerator() = default;
    virtual QCoro::Task<SpeechGenerationResult>
    performGenerateChunked(std::vector<QString> chunks, SpeechGenerationRequest request,
                           std::function<void(qint64, qint64)> onProgress,
                           double interChunkPause) = 0;
};

// The open panel for one file (no folders): PDF, plain text and EPUB, or PDF alone. Answers
// without blocking: `completion` gets the chosen path, or nothing when the user cancelled.
class DocumentOpenPanel {
public:
    virtual ~DocumentOpenPanel() = default;
    virtual void open(bool restrictToPDF,
                      std::function<void(std::optional<QString> path)> completion) = 0;
};

// The window's side of document import and chunked generation, without widgets: the open panel,
// text files into the composer, PDF and EPUB imports where only the newest one counts, the
// preview's import result, and the generation of a document's chunks into one recording.
// Lives on the GUI thread.
class DocumentImportController : public QObject {
    Q_OBJECT

public:
    DocumentImportController(DocumentWindowHost &host, ChunkedSpeechGenerator &engine,
                             DocumentOpenPanel &openPanel,
                             DocumentImportService service = DocumentImportService(400, 1000),
                             QObject *parent = nullptr);
    ~DocumentImportController() override;

    static constexpr double kInterChunkPause = 0.3;

    void showOpenPanel(bool restrictToPDF = false);
    // The panel's answer: PDF and EPUB (by extension, any case) are imported, anything else is
    // read as UTF-8 text into the composer.
    void openFile(const QString &path);
    void importDocument(const QString &path);
    void importTextFile(const QString &path);

    const std::optional<DocumentImportService::ImportResult> &importResult() const
    {
        return m_importResult;
    }
    // The preview sheet's Cancel.
    void clearImportResult();
    // The preview sheet's Generate: starts the chunked generation; true when it started, and
    // then the import result is cleared.
    bool generateFromImportResult();
    bool generateFromChunks(const QStringList &chunks, const QString &documentName);

    // The window's Cancel: a running import's outcome is dropped, both tasks stop.
    void cancelActiveWork();
    // The window leaves the screen: both tasks stop; a running import still reports its
    // cancellation.
    void disappear();
    // The window goes for good: both tasks stop, and a running import ends with its
    // cancellation toast now, since its task will find nobody left to tell.
    void closeWindow();

    bool isImportingDocument() const { return m_isImportingDocument; }
    const QString &documentImportName() const { return m_documentImportName; }
    bool isGeneratingDocument() const { return m_isGeneratingDocument; }
    const QString &documentGenerationName() const { return m_documentGenerationName; }
    qint64 documentCurrentChunk() const { return m_documentCurrentChunk; }
    qint64 documentTotalChunks() const { return m_documentTotalChunks; }
    const QUuid &documentImportSessionID() const { return m_documentImportSessionID; }

signals:
    void stateChanged();
    void importResultChanged();

private:
    QCoro::Task<void> runImport(QString path, bool isEPUB, QUuid sessionID,
                                CancellationToken cancellation);
    QCoro::Task<void> runGeneration(std::vector<QString> chunks, SpeechGenerationRequest request,
                                    QString documentName, CancellationToken cancellation);
    void endImport(const CancellationToken &cancellation);
    void stopGeneration();
    void setProgress(qint64 done, qint64 total);
    void publishGenerationState();

    DocumentWindowHost &m_host;
    ChunkedSpeechGenerator &m_engine;
    DocumentOpenPanel &m_openPanel;
    DocumentImportService m_service;

    std::optional<DocumentImportService::ImportResult> m_importResult;
    bool m_isImportingDocument = false;
    QString m_documentImportName;
    QUuid m_documentImportSessionID = QUuid::createUuid();
    bool m_isGeneratingDocument = false;
    QString m_documentGenerationName;
    qint64 m_documentCurrentChunk = 0;
    qint64 m_documentTotalChunks = 0;
    // The running import and document generation. A task also learns from its token that the
    // user stopped it, so it checks that its controller is still there before it reports.
    enum class Slot { import, generation };
    TaskScope m_tasks;
};

} // namespace quenla

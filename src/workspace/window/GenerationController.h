#pragma once

#include "domain/AudioExportFormat.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"
#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace quenla {

class ComposerDraft;
class WindowNavigation;
class VoiceSelection;

// The composer's generation from Generate to the history and the player: the request and its
// validation, the run and its cancellation, storing the result and handing it to the player,
// failure reports, and file names. The document side reports its import and chunked runs here,
// so that the busy test, the leave guard and Cancel cover them too.
class GenerationController : public QObject {
    Q_OBJECT

public:
    GenerationController(WindowContext &context, const ComposerDraft &draft,
                         WindowNavigation &navigation, const VoiceSelection &voices,
                         QObject *parent = nullptr);

    bool isGenerating() const { return m_isGenerating.get(); }
    bool isCancellingGeneration() const { return m_isCancellingGeneration.get(); }
    // A finished result is being stored in the history and handed to the player.
    bool isSavingRecording() const { return m_isSavingRecording.get(); }
    bool hasGenerationTask() const { return m_tasks.isRunning(Slot::generate); }
    bool hasFinishGenerationTask() const { return m_tasks.isRunning(Slot::save); }
    bool isImportingDocument() const { return m_isImportingDocument.get(); }
    const QString &documentImportName() const { return m_documentImportName.get(); }
    bool isGeneratingDocument() const { return m_isGeneratingDocument.get(); }
    const QString &documentGenerationName() const { return m_documentGenerationName.get(); }
    qint64 documentCurrentChunk() const { return m_documentProgress.get().first; }
    qint64 documentTotalChunks() const { return m_documentProgress.get().second; }
    const QUuid &documentImportSessionID() const { return m_documentImportSessionID.get(); }

    bool hasActiveComposerWork() const;
    std::optional<QString> validationMessage(const QString &text) const;
    std::optional<SpeechGenerationRequest> buildRequest(const QString &text,
                                                        bool applyFadeOutForSinglePass);

    void triggerGeneration();
    void cancelActiveGeneration();
    // Takes the audio over, so that it is held once on its way to History.
    void finishGeneration(SpeechGenerationResult result, const SpeechGenerationRequest &request,
                          const QString &filenameSeed, double generationTime);
    // Stops the kept tasks when the window goes.
    void cancelTasks();
    static QString makeFilename(const QString &seed, AudioExportFormat format);

    void setDocumentImportState(bool importing, const QString &name);
    void setDocumentGenerationState(bool generating, const QString &name, qint64 current,
                                    qint64 total);
    // The document side's generation starts (false) or its cancellation is under way.
    void setCancellingGeneration(bool cancelling);
    // Called by cancelActiveGeneration() for the document side's own tasks.
    void setDocumentCancelHandler(std::function<void()> handler);
    // What stops the document's work when the window goes (its Cancel otherwise): a running
    // import then ends with its cancellation toast, where the Cancel ends it without a word.
    void setDocumentDisappearHandler(std::function<void()> handler);
    void setOpenPanelHandler(std::function<void()> handler);
    void showOpenPanel();
    // Stops whatever the engine is speaking for the window.
    void cancelEngineGeneration();

    // For tests: the generation and finishing coroutines that ran to their end.
    int finishedGenerationRunsForTesting() const { return m_finishedGenerationRuns; }

signals:
    void isGeneratingChanged();
    void isCancellingGenerationChanged();
    void isSavingRecordingChanged();
    void isImportingDocumentChanged();
    void documentImportNameChanged();
    void isGeneratingDocumentChanged();
    void documentGenerationNameChanged();
    void documentProgressChanged();
    void documentImportSessionIDChanged();

private:
    QCoro::Task<void> generateCurrentText(SpeechGenerationRequest request, CancellationToken token);
    QCoro::Task<void> storeAndLoad(SpeechGenerationRequest request, SpeechGenerationResult result,
                                   double generationTime, bool autoplay, QString filename,
                                   CancellationToken token);
    void endSaving(const CancellationToken &token);
    void reportGenerationFailure(const std::exception &error,
                                 const SpeechGenerationRequest &request);

    WindowContext &m_context;
    const ComposerDraft &m_draft;
    WindowNavigation &m_navigation;
    const VoiceSelection &m_voices;
    Published<bool> m_isGenerating;
    Published<bool> m_isCancellingGeneration;
    Published<bool> m_isSavingRecording;
    Published<bool> m_isImportingDocument;
    Published<QString> m_documentImportName;
    Published<bool> m_isGeneratingDocument;
    Published<QString> m_documentGenerationName;
    Published<std::pair<qint64, qint64>> m_documentProgress;
    Published<QUuid> m_documentImportSessionID;
    std::function<void()> m_documentCancelHandler;
    std::function<void()> m_documentDisappearHandler;
    std::function<void()> m_openPanelHandler;
    int m_finishedGenerationRuns = 0;
    // Whether the user stopped the running generation or saving. A stopped task still ends its
    // run (the cancelled notice, the saving state), so the slot stays held until it has; a task's
    // own token is cancelled only when a newer save or the window's end leaves it nobody to tell.
    bool m_generationStopped = false;
    bool m_savingStopped = false;
    enum class Slot { generate, save };
    TaskScope m_tasks;
};

} // namespace quenla

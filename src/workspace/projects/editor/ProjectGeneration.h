#pragma once

#include "foundation/TaskScope.h"
#include "projects/Script.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class ProjectEditorModel;
class ProjectGenerationService;
class ProjectsService;
class SpeechEngineManager;
class TimelineEditingController;
class ToastManager;

// The open project's generations: the whole script (asked first over generated clips, merged
// into the stored script when the service returns) and another take or a fresh one of one clip,
// one at a time, with what they report when they fail or are cancelled. Each result goes into the
// working copy as one undo step of the script it was started for, and is saved at once.
class ProjectGeneration : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        // The working copy a result is merged into, and the script and cast it starts from.
        ProjectEditorModel &workingCopy;
        ProjectsService &projects;
        SpeechEngineManager &engine;
        ToastManager &toasts;
        // The selected script's undo, which takes each merge as one step.
        TimelineEditingController &editing;
        // Stores the working copy; false when the store refused it.
        std::function<bool()> save;
    };

    struct Progress {
        int current = 0;
        int total = 0;
        bool operator==(const Progress &) const = default;
    };

    explicit ProjectGeneration(Inputs inputs, QObject *parent = nullptr);
    ~ProjectGeneration() override;

    // Made by `makeService` and shared with the generations it runs; none before.
    ProjectGenerationService *generationService() const { return m_service.get(); }
    // The service, once: the editor's first appearance makes it.
    void makeService();

    bool generationInFlight() const { return m_inFlight; }
    // A generation started here has not finished, or the service still renders: Export, the
    // engine menu, leaving and every other generation wait.
    bool isGenerationRunning() const;
    std::optional<Progress> generationProgress() const;
    // The first reason the current script cannot be generated; none when it can.
    std::optional<QString> generationBlockReason() const;
    // The replace question is asked: "Replace generated dialogue?".
    bool confirmReplaceDialogue() const { return m_confirmReplace; }

    // Generate Script: asks first when the script already has generated clips.
    void requestGeneration();
    // The replace question's answer: "Replace Dialogue" generates, "Cancel" does nothing.
    void answerReplaceDialogue(bool replace);
    // The whole script, merged into the stored script when the service returns.
    void generate();
    // Another take of one clip (`appendTake`), or its takes replaced by a fresh one.
    void generateClipVersion(const QUuid &clipID, bool appendTake);
    void regenerateSelectedClip();
    void cancelGeneration();
    // The toast of a failed or cancelled generation.
    void reportGenerationError(std::exception_ptr error, const QString &prefix,
                               bool cancelled = false);
    // Set by the generation while it runs.
    void setGenerationInFlight(bool inFlight);

signals:
    void generationInFlightChanged();
    // The service's progress: segment, total, speaker or text preview.
    void generationProgressChanged();
    void generationServiceChanged();
    void confirmReplaceDialogueChanged();
    // A whole script's generation was merged into `merged` and stored.
    void scriptGenerated(const Script &merged);

private:
    void setConfirmReplaceDialogue(bool confirm);
    QCoro::Task<void> runGeneration(Script script, QUuid projectID, CancellationToken token);
    void mergeGeneration(const Script &generated, const QUuid &scriptID);
    QCoro::Task<void> runClipVersion(Script script, TimelineClip clip, bool appendTake,
                                     QUuid projectID, CancellationToken token);
    void mergeClipVersion(const TimelineClip &result, const QUuid &clipID, bool appendTake,
                          const Script &started);

    Inputs m_inputs;
    // Shared with each running generation, which may outlive the editor by one resumption.
    std::shared_ptr<ProjectGenerationService> m_service;
    bool m_inFlight = false;
    // The user cancelled the running generation.
    bool m_cancelled = false;
    bool m_confirmReplace = false;
    TaskScope m_tasks;
};

} // namespace quenla

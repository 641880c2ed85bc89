/*
 * Takes one script through an export: the choices, the save panel, the replace question, then the
 * audio and its additional files. `chooseDestinationAndExport` starts the destination task, which
 * leads to `startExport` directly or through the question's answer, and that starts `runExport`.
 * `m_choosing` and `m_exporting` mark the two busy phases, and every way out of a phase resets its
 * flag while the controller exists. The run works on its own copies of script and options, so it
 * can finish after the controller has gone; a cancelled token means the controller must not be
 * touched.
 */
#include "workspace/projects/export/ProjectExportController.h"

#include "audio/ExportSavePanel.h"
#include "foundation/QuenlaError.h"
#include "workspace/ToastManager.h"
#include "workspace/history/FileRevealer.h"

#include <QFileInfo>

namespace quenla {

namespace {

// Separate slots, because `startExport` can be called from inside the destination task while that
// task is still finishing.
enum class Slot { destination, run };

// QFileInfo::exists follows links and is false for one whose target is missing; the second test
// makes such a link count as taken too.
bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

ProjectExportController::ProjectExportController(Script script, QUuid projectID,
                                                 Collaborators collaborators,
                                                 std::function<void()> onDismiss, QObject *parent)
    : QObject(parent)
    , m_script(std::move(script))
    , m_projectID(projectID)
    , m_collaborators(std::move(collaborators))
    , m_onDismiss(std::move(onDismiss))
{
}

ProjectExportController::~ProjectExportController() = default;

// A clip counts only with a take and a trimmed range longer than zero: in point 2.0 and out point
// 2.0 leave nothing to hear.
bool ProjectExportController::hasAudio(const Timeline &timeline)
{
    return std::any_of(timeline.clips.begin(), timeline.clips.end(), [](const TimelineClip &clip) {
        return !clip.takes.empty() && clip.effectiveOutPoint() > clip.inPointSeconds;
    });
}

void ProjectExportController::setFormat(Format format)
{
    if (m_options.format == format || !isIdle())
        return;
    m_options.format = format;
    emit changed();
}

// The pointer to member lets the three public setters share one guard and one `changed` signal;
// setting the value already held emits nothing.
void ProjectExportController::setSwitch(bool ExportOptions::*option, bool on)
{
    // The choices are fixed while the panel is open or the export runs.
    if (m_options.*option == on || !isIdle())
        return;
    m_options.*option = on;
    emit changed();
}

void ProjectExportController::setIncludeTranscript(bool include)
{
    setSwitch(&ExportOptions::includeTranscript, include);
}

void ProjectExportController::setIncludeMarkers(bool include)
{
    setSwitch(&ExportOptions::includeMarkers, include);
}

void ProjectExportController::setIncludeSeparateClips(bool include)
{
    setSwitch(&ExportOptions::includeSeparateClips, include);
}

void ProjectExportController::chooseDestinationAndExport()
{
    if (!canExport())
        return;
    // Set before the task starts, so the choices are locked by the time the panel opens. The
    // previous attempt's error and path are cleared along with it.
    m_choosing = true;
    m_errorMessage.reset();
    m_exportedAudioPath.reset();
    emit changed();
    // This copy travels through the panel, the question and the run, so all steps see the same
    // choices.
    const ExportOptions options = m_options;
    m_tasks.start(Slot::destination, [this, options](CancellationToken token) {
        return chooseDestination(options, token);
    });
}

QCoro::Task<void> ProjectExportController::chooseDestination(ExportOptions options,
                                                             CancellationToken token)
{
    // Held by the frame: the panel answers into it even when the sheet has gone.
    const std::shared_ptr<ExportSavePanel> panel = m_collaborators.savePanel;
    std::optional<QString> chosen;
    try {
        chosen = co_await panel->chooseTitledDestination(
            QStringLiteral("Export ") + m_script.name,
            ProjectExportNames::audioFormat(options.format), std::nullopt,
            ProjectExportNames::proposedFileName(m_script.name, options.format));
    } catch (const std::exception &error) {
        if (!token.isCancelled())
            fail(QStringLiteral("Audio could not be exported. ") + userFacingDescription(error));
        co_return;
    }
    // The controller may have gone while the panel was open, so the token is checked before any
    // member is used.
    if (token.isCancelled())
        co_return;
    // Closing the panel without a choice is not an error: the sheet returns to its earlier state
    // with no message.
    if (!chosen || chosen->isEmpty()) {
        setChoosing(false);
        co_return;
    }
    const QString destination =
        ProjectExportNames::destinationWithExtension(*chosen, options.format);
    const QStringList existing = existingTargets(m_script, *chosen, destination, options);
    if (existing.isEmpty() || !m_collaborators.confirmReplace) {
        startExport(destination, options);
        co_return;
    }
    // The question outlives this task, and may be answered after the controller has gone.
    QPointer<ProjectExportController> self(this);
    // `m_choosing` stays true while the question is open, which keeps the choices locked. Either
    // answer ends that phase.
    m_collaborators.confirmReplace(existing, [self, destination, options](bool replace) {
        if (!self)
            return;
        if (replace)
            self->startExport(destination, options);
        else
            self->setChoosing(false);
    });
}

QStringList ProjectExportController::existingTargets(const Script &script, const QString &chosen,
                                                     const QString &destination,
                                                     const ExportOptions &options)
{
    const ExportSidecars sidecars = ProjectExportNames::sidecars(destination);
    // The panel asked about the name it was given; a name that changed its extension since
    // was never asked about.
    QStringList existing;
    // If "talk" was chosen and became "talk.wav", an existing "talk.wav" is listed here; an
    // unchanged name is left out.
    if (destination != chosen && exists(destination))
        existing << QFileInfo(destination).fileName();
    if (options.includeTranscript && exists(sidecars.transcript))
        existing << QFileInfo(sidecars.transcript).fileName();
    // The same conditions as in `exportSidecars`, so the question names only targets the run would
    // write. Keep the two in step.
    if (options.includeMarkers && !script.timeline.markers.empty() && exists(sidecars.markers))
        existing << QFileInfo(sidecars.markers).fileName();
    if (options.includeSeparateClips && exists(sidecars.clips))
        existing << QFileInfo(sidecars.clips).fileName();
    return existing;
}

void ProjectExportController::startExport(const QString &destination, const ExportOptions &options)
{
    if (options.includeSeparateClips) {
        // A clips folder of the user's own is refused before the audio is written, not after.
        try {
            ProjectExportService::checkReplaceableClipsFolder(
                ProjectExportNames::sidecars(destination).clips);
        } catch (const std::exception &error) {
            fail(QStringLiteral("Audio could not be exported. ") + userFacingDescription(error));
            return;
        }
    }
    // Both flags change before `changed` is emitted, so no listener sees an idle moment between
    // choosing and exporting.
    m_choosing = false;
    m_exporting = true;
    m_errorMessage.reset();
    emit changed();
    // Holds what the run needs without the controller. `toasts` is a plain pointer, so the toast
    // manager must outlive the run.
    Run run{.service = m_collaborators.exportService,
            .revealer = m_collaborators.revealer,
            .toasts = &m_collaborators.toasts,
            .script = m_script,
            .projectID = m_projectID,
            .options = options,
            .destination = destination};
    // A started export goes on to its end; its token only says whether this controller is still
    // there to show it.
    m_tasks.start(Slot::run, [this, run = std::move(run)](CancellationToken token) {
        return runExport(this, token, run);
    });
}

// `owner` may be used only after checking the token, and again after each co_await. `run` is taken
// by value and lives in this coroutine's frame until the end.
QCoro::Task<void> ProjectExportController::runExport(ProjectExportController *owner,
                                                     CancellationToken token, Run run)
{
    try {
        co_await run.service->exportTimeline(run.script, run.projectID, run.options.format,
                                             run.destination);
    } catch (const std::exception &error) {
        if (!token.isCancelled())
            owner->fail(QStringLiteral("Audio could not be exported. ") +
                        userFacingDescription(error));
        co_return;
    }
    // Published before the additional files are written, and `fail` leaves it set, so the audio
    // can still be revealed when one of those files fails.
    if (!token.isCancelled()) {
        owner->m_exportedAudioPath = run.destination;
        emit owner->changed();
    }
    try {
        co_await exportSidecars(run);
    } catch (const std::exception &error) {
        if (!token.isCancelled())
            owner->fail(QStringLiteral("Your audio was saved as ") +
                        QFileInfo(run.destination).fileName() +
                        QStringLiteral(", but an additional file could not be exported. ") +
                        userFacingDescription(error));
        co_return;
    }
    if (!token.isCancelled()) {
        owner->m_exporting = false;
        emit owner->changed();
        // Closing the sheet may take the controller with it.
        if (const std::function<void()> dismiss = owner->m_onDismiss)
            dismiss();
    }
    // From here on only `run` is used, since the dismiss callback may have destroyed `owner`. The
    // toast and the reveal follow even when the controller went earlier.
    run.toasts->show(
        ToastType::success,
        exportSuccessMessage(run.script, QFileInfo(run.destination).fileName(), run.options),
        kSuccessToastSeconds);
    if (run.revealer)
        run.revealer->reveal(run.destination);
}

// Writes in a fixed order, and the first exception skips the rest: if the transcript fails,
// neither markers nor clips are written. `run` is a reference into the caller's frame, which waits
// for this to finish.
QCoro::Task<void> ProjectExportController::exportSidecars(const Run &run)
{
    const ExportSidecars sidecars = ProjectExportNames::sidecars(run.destination);
    if (run.options.includeTranscript)
        run.service->exportTranscript(run.script, sidecars.transcript);
    if (run.options.includeMarkers && !run.script.timeline.markers.empty())
        run.service->exportMarkers(run.script, sidecars.markers);
    if (run.options.includeSeparateClips)
        co_await run.service->exportSeparateClips(run.script, run.projectID, run.options.format,
                                                  sidecars.clips);
}

// Ignored while the panel is open or an export runs; `runExport` calls the callback itself once it
// has succeeded.
void ProjectExportController::dismiss()
{
    if (isIdle() && m_onDismiss)
        m_onDismiss();
}

void ProjectExportController::revealExportedAudio()
{
    if (m_exportedAudioPath && m_collaborators.revealer)
        m_collaborators.revealer->reveal(*m_exportedAudioPath);
}

// With transcript and clips this gives "Exported audio + transcript, clips"; with neither, nor
// markers, it names the audio file instead. Markers are mentioned only if the script has some.
QString ProjectExportController::exportSuccessMessage(const Script &script, const QString &filename,
                                                      const ExportOptions &options)
{
    QStringList written;
    if (options.includeTranscript)
        written << QStringLiteral("transcript");
    if (options.includeMarkers && !script.timeline.markers.empty())
        written << QStringLiteral("markers");
    if (options.includeSeparateClips)
        written << QStringLiteral("clips");
    if (written.isEmpty())
        return QStringLiteral("Exported ") + filename;
    return QStringLiteral("Exported audio + ") + written.join(QStringLiteral(", "));
}

// Clears both busy flags, so it can end either phase and allow another attempt.
void ProjectExportController::fail(const QString &message)
{
    m_choosing = false;
    m_errorMessage = message;
    m_exporting = false;
    emit changed();
}

void ProjectExportController::setChoosing(bool choosing)
{
    if (m_choosing == choosing)
        return;
    m_choosing = choosing;
    emit changed();
}

} // namespace quenla

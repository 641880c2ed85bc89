/*
 * Copies a media file into the project's audio folder on a worker and adds it to the timeline as a
 * clip with a single take. The dialog and drop entries merely choose a path and a start time; both
 * go through importClip, which counts the import and starts runImport as a task. After the copy,
 * runImport checks for cancellation before it touches any member, then reports a failure or
 * commits and selects the new clip. The running count goes up in importClip and comes down in
 * runImport's scope guard.
 */
#include "workspace/timeline/TimelineClipImport.h"

#include "foundation/BackgroundTask.h"
#include "foundation/TemporaryFiles.h"
#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/ToastManager.h"
#include "workspace/timeline/TimelineDocument.h"
#include "workspace/timeline/TimelineEdits.h"
#include "workspace/timeline/TimelineMediaImport.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>

namespace quenla {

namespace {

Q_LOGGING_CATEGORY(lcTimelineClipImport, "com.quenla.app.TimelineEditor")

constexpr double kMessageSeconds = 3;

} // namespace

TimelineClipImport::TimelineClipImport(TimelineDocument &document, const QUuid &projectID,
                                       ProjectsService &projectsService,
                                       const TimelinePlayer &player, ToastManager &toasts,
                                       QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_projectID(projectID)
    , m_projectsService(projectsService)
    , m_player(player)
    , m_toasts(toasts)
{
    // What an import that a crash cut short left in the project's audio folder.
    runDetachedInBackground(lcTimelineClipImport(), "Removing unfinished imports",
                            [folder = projectsService.audioDirectory(projectID)] {
                                // The folder is captured by value and not read through this
                                // object, because the detached task may outlive it.
                                sweepHiddenTemporaryFiles(folder);
                            });
}

TimelineClipImport::~TimelineClipImport() = default;

void TimelineClipImport::importClip(const QString &path, double startTime)
{
    // Counted before the task starts, so runningImports() includes the import at once; the guard
    // in runImport takes it off again.
    ++m_runningImports;
    m_tasks.start(m_nextImportSlot++, [this, path, startTime](CancellationToken token) {
        return runImport(path, startTime, token);
    });
}

void TimelineClipImport::importFromDialog(const QString &path)
{
    // Generated clips are left out: with media clips ending at 4 s and 9.5 s the new one starts at
    // 9.5 s, and with none it starts at 0.
    double end = 0;
    for (const TimelineClip &clip : m_document.timeline().clips) {
        if (clip.kind == TimelineClip::Kind::imported)
            end = std::max(end, clip.endTime());
    }
    importClip(path, end);
}

void TimelineClipImport::importDropped(const QList<QUrl> &urls, const QString &text)
{
    const auto dropped = TimelineMediaImport::droppedFile(urls, text);
    if (const auto *refused = std::get_if<TimelineMediaImport::DropRefused>(&dropped)) {
        m_toasts.show(Toast(ToastType::error,
                            TimelineMediaImport::failureMessage(refused->description),
                            kMessageSeconds));
        return;
    }
    // The playhead is read at the drop, so playback or seeking during the copy does not shift the
    // clip.
    importClip(std::get<TimelineMediaImport::DroppedFile>(dropped).path, m_player.playheadTime());
}

// The path is a value parameter because the coroutine runs on after the caller's string may be
// gone.
QCoro::Task<void> TimelineClipImport::runImport(QString path, double startTime,
                                                CancellationToken token)
{
    const QString folder = m_projectsService.audioDirectory(m_projectID);
    std::optional<TimelineMediaImport::ImportedFile> imported;
    std::optional<QString> failure;
    try {
        auto copy = runInBackground(
            [path, folder] { return TimelineMediaImport::copyIntoAudioFolder(path, folder); });
        imported = co_await std::move(copy);
    } catch (const TimelineMediaImport::NotAudioError &error) {
        // This error's own text is shown as it is; the other failures are wrapped by
        // failureMessage.
        failure = error.description();
    } catch (const QuenlaError &error) {
        failure = TimelineMediaImport::failureMessage(error.description());
    } catch (const std::exception &error) {
        failure = TimelineMediaImport::failureMessage(userFacingDescription(error));
    }
    // The editor has gone (its tasks are cancelled with it): only the copy is ours to undo.
    if (token.isCancelled()) {
        if (imported)
            QFile::remove(imported->path);
        co_return;
    }
    // Created after the cancellation check because it uses this object. Each exit from here on
    // lowers the count and then emits importFinished, on success after the clip is committed and
    // selected.
    auto finished = qScopeGuard([this] {
        --m_runningImports;
        emit importFinished();
    });
    if (failure) {
        m_toasts.show(Toast(ToastType::error, *failure, kMessageSeconds));
        co_return;
    }
    // Without a binding no clip is added, so the copy would stay in the folder with nothing
    // referring to it.
    if (!m_document.binding()) {
        QFile::remove(imported->path);
        co_return;
    }
    TimelineClip::Take take;
    take.id = QUuid::createUuid();
    take.audioFilename = imported->fileName;
    // The cast keeps the division from cutting fractions: 72000 frames at 48000 give 1.5 s.
    take.durationSeconds = double(imported->frames) / imported->sampleRate;
    take.sampleRate = imported->sampleRate;
    take.createdAt = QDateTime::currentDateTimeUtc();
    TimelineClip clip;
    clip.id = QUuid::createUuid();
    clip.kind = TimelineClip::Kind::imported;
    clip.takes = {take};
    clip.activeTakeID = take.id;
    clip.startTime = startTime;
    clip.volume = 1;

    // Read after the wait, so edits made while the file was being copied are kept.
    Timeline timeline = m_document.timeline();
    timeline.clips.push_back(clip);
    TimelineEdits::sortByStart(timeline.clips.edit());
    m_document.commit(std::move(timeline));
    m_document.controller().selectOnly(clip.id);
}

} // namespace quenla

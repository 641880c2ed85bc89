/*
 * Makes the window's batch queue, feeds it the composer's text, shows its notices and exports its
 * finished audio. createQueue builds the parts once and connects their signals to the badge count,
 * the change tracker and the toasts; until then the other calls do nothing or answer zero or
 * false. Added text first becomes a request through the generation controller. The export is a
 * coroutine that fixes its input, asks for a destination and writes one joined file.
 */
#include "workspace/window/QueueHandoff.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/ExportSavePanel.h"
#include "domain/AppSettings.h"
#include "domain/SettingsService.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "queue/BatchQueueParts.h"
#include "workspace/ToastManager.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/WindowNavigation.h"

#include <QDateTime>

namespace quenla {

using Batch = WindowContext::Batch;

QueueHandoff::QueueHandoff(WindowContext &context, const ComposerDraft &draft,
                           WindowNavigation &navigation, GenerationController &generation,
                           QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_draft(draft)
    , m_navigation(navigation)
    , m_generation(generation)
    , m_queueBadgeCount(context.changes, 0, [this] { emit queueBadgeCountChanged(); })
{
    // The answer travels back through the reference, so the handler has to run during the emit, as
    // a direct connection does. A refusal set by an earlier handler is kept.
    connect(&navigation, &WindowNavigation::leaveRequested, this,
            [this](WindowNavigation::LeaveCheck &check) {
                if (!check.refusal && isProcessing())
                    check.refusal = QStringLiteral(
                        "Stop the queue before switching workspaces. Pending items are kept.");
            });
}

// Defined here, where BatchQueueParts is a complete type; the header only declares it, and
// unique_ptr cannot delete it there.
QueueHandoff::~QueueHandoff() = default;

void QueueHandoff::createQueue()
{
    if (m_batchQueue || !m_context.services.engineManager)
        return;
    // One program runs per user: mixes in the temporary folder from before its first queue are an
    // earlier run's leftovers; this run's own, of any window, are newer. The sweep reads the whole
    // shared temporary folder, so it runs off the GUI thread, and the first window's frame does
    // not wait for it.
    static const QDateTime firstQueue = QDateTime::currentDateTime();
    // The cut-off is fixed once per run. If the first queue is made at 10:00, a window opened at
    // 10:05 still sweeps with 10:00, and a mix written at 10:02 stays. The task gets its own copy
    // of the time.
    runDetachedInBackground(lcAudio(), "Removing leftover queue mixes", [before = firstQueue] {
        BatchQueuePlayer::removeLeftoverMixFiles(before);
    });
    m_batchQueue = std::make_unique<BatchQueueParts>(*m_context.services.engineManager,
                                                     *m_context.services.player,
                                                     m_context.services.queueDirectory);
    BatchQueue &queue = m_batchQueue->queue;
    m_batchQueue->runner.setHistoryService(m_context.services.historyStore);
    connect(&queue, &BatchQueue::blocksChanged, this, [this] {
        Batch batch(m_context.changes);
        m_queueBadgeCount.set(m_batchQueue->queue.queueBadgeCount());
        // Noted as well as the count, because blocks can change while their count stays the same.
        m_context.changes.noteWrite();
    });
    connect(&m_batchQueue->runner, &BatchQueueRunner::isProcessingChanged, this, [this] {
        Batch batch(m_context.changes);
        m_context.changes.noteWrite();
    });
    connect(&queue, &BatchQueue::noticePosted, this, &QueueHandoff::showNotice);
    // The handlers above were connected after the queue was built, so blocks it already holds are
    // counted here by hand.
    m_queueBadgeCount.set(queue.queueBadgeCount());
    m_context.changes.noteWrite();
    emit batchQueueChanged();
    // A restore fails while the queue is made, before anything listens to it.
    if (const std::optional<QString> &error = queue.persistenceError())
        m_context.toast(ToastType::error, *error, 5);
}

void QueueHandoff::showNotice(const BatchQueueNotice &notice)
{
    ToastType type = ToastType::info;
    if (notice.kind == BatchQueueNotice::Kind::success)
        type = ToastType::success;
    else if (notice.kind == BatchQueueNotice::Kind::error)
        type = ToastType::error;
    m_context.toast(type, notice.message, notice.seconds);
}

// Asks the queue itself; the member m_queueBadgeCount serves to send the change signal.
int QueueHandoff::queueBadgeCount() const
{
    return m_batchQueue ? m_batchQueue->queue.queueBadgeCount() : 0;
}

bool QueueHandoff::isProcessing() const
{
    return m_batchQueue && m_batchQueue->runner.isProcessing();
}

void QueueHandoff::addCurrentTextToQueue()
{
    if (!m_batchQueue)
        return;
    Batch batch(m_context.changes);
    // Navigation follows only a successful add: a refused text leaves the user on the page where
    // it can be corrected.
    if (!addTextToQueue(m_draft.text()))
        return;
    if (m_navigation.selectedNav() != NavigationItem::queue)
        m_navigation.setSelectedNav(NavigationItem::queue);
}

bool QueueHandoff::addTextToQueue(const QString &text)
{
    if (!m_batchQueue)
        return false;
    Batch batch(m_context.changes);
    GenerationController &generation = m_generation;
    std::optional<SpeechGenerationRequest> request = generation.buildRequest(text, true);
    if (!request) {
        if (auto message = generation.validationMessage(text))
            m_context.toast(ToastType::error, *message, 5);
        return false;
    }
    // The block takes the text of the built request, not the argument. A refusal by the queue
    // returns false with no toast from here, unlike a text that fails validation.
    if (!m_batchQueue->queue.addBlock(request->text, *request))
        return false;
    m_context.toast(ToastType::success, QStringLiteral("Added to queue"), 3);
    return true;
}

// The check for results must stay ahead of the export, which reads the first one without asking.
// Dropping the task object does not stop the work: a QCoro task starts at once and runs on by
// itself.
void QueueHandoff::exportQueueAudio()
{
    if (!m_batchQueue || !m_batchQueue->queue.hasCompletedBlocks() ||
        m_batchQueue->queue.completedResults().empty())
        return;
    auto exporting = runQueueExport();
    Q_UNUSED(exporting);
}

QCoro::Task<void> QueueHandoff::runQueueExport()
{
    // Taken before the panel opens: blocks finished or removed meanwhile do not change the file.
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results =
        m_batchQueue->queue.completedResults();
    // Format and folder are copied out before the first await, so a setting changed while the
    // panel is open does not affect this export.
    const AppSettings &settings = m_context.services.settings->settings();
    const AudioExportFormat format = settings.defaultExportFormat;
    std::optional<QString> directory;
    if (settings.defaultSaveLocation)
        directory = settings.defaultSaveLocation->toLocalFile();
    const std::shared_ptr<ExportSavePanel> panel = m_context.services.player->savePanel();
    if (!panel)
        co_return;
    // The toasts outlive the window: an export that ends after it still reports.
    ToastManager *toasts = m_context.services.toasts;
    const QString proposed =
        GenerationController::makeFilename(QStringLiteral("queue_export"), format);
    auto choosing = panel->chooseDestination(format, directory, proposed);
    // After this wait only locals are used, no member, since the window may be gone when the user
    // answers. The shared pointer keeps the panel alive meanwhile. A cancelled panel ends the
    // export without a toast.
    const std::optional<QString> destination = co_await std::move(choosing);
    if (!destination || destination->isEmpty())
        co_return;
    try {
        // The sample rate comes from the first result and must be read before the list is moved
        // into the export.
        const AudioExportService service(results.front()->sampleRate);
        auto writing = service.exportConcatenated(
            std::move(results), BatchQueuePlayer::kSilenceBetweenResults,
            exportFormatForDestination(*destination, format), *destination);
        co_await std::move(writing);
        toasts->show(Toast(ToastType::success, QStringLiteral("Queue audio exported"), 3));
    } catch (const std::exception &error) {
        toasts->show(Toast(ToastType::error, userFacingDescription(error), 5));
    }
}

} // namespace quenla

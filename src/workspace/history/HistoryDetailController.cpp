/*
 * Runs loading, playing and exporting for one recording over services held by weak pointers.
 * load() raises the loading state and starts runLoad() in a task slot; that coroutine waits for
 * the audio, calls play() and settles the state through finishLoad(). exportAudio() runs outside
 * the slot, so cancelLoad() does not stop it, and it watches the controller through a weak pointer
 * of its own. After a wait, each coroutine checks that the page still counts before it touches a
 * member.
 */
#include "workspace/history/HistoryDetailController.h"

#include "audio/AudioPlayerManager.h"
#include "audio/ExportSavePanel.h"
#include "audio/HistoryService.h"
#include "domain/AudioExportFormat.h"
#include "foundation/CancellationToken.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "workspace/ToastManager.h"
#include "workspace/history/FileRevealer.h"

#include <QFileInfo>

namespace quenla {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *quenla = dynamic_cast<const QuenlaError *>(&error))
        return quenla->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

HistoryDetailController::HistoryDetailController(GenerationRecord record, Services services,
                                                 QObject *parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_history(services.history)
    , m_player(services.player)
    , m_savePanel(std::move(services.savePanel))
    , m_revealer(std::move(services.revealer))
    , m_toasts(services.toasts)
{
}

// A load still under way changes nothing once the page is gone: the task scope's end cancels it.
HistoryDetailController::~HistoryDetailController() = default;

void HistoryDetailController::setSavePanel(std::shared_ptr<ExportSavePanel> panel)
{
    m_savePanel = std::move(panel);
}

void HistoryDetailController::setFileRevealer(std::shared_ptr<FileRevealer> revealer)
{
    m_revealer = std::move(revealer);
}

void HistoryDetailController::setToastManager(ToastManager *toasts)
{
    m_toasts = toasts;
}

// Both fields are set before the first signal, so a slot that reads isLoading() or loadError()
// sees the new state. m_isLoading begins as true, so the first load sends no
// isLoadingChanged(true), and neither does a load started over a running one.
void HistoryDetailController::load()
{
    const bool wasLoading = m_isLoading;
    const bool hadError = m_loadError.has_value();
    m_isLoading = true;
    m_loadError.reset();
    if (!wasLoading)
        emit isLoadingChanged(true);
    if (hadError)
        emit loadErrorChanged();
    m_tasks.start(Slot::load, [this](CancellationToken token) { return runLoad(token); });
}

// runLoad() returns without finishLoad() once its token is cancelled, so a load dropped here
// leaves isLoading() true and sends no signal.
void HistoryDetailController::cancelLoad()
{
    m_tasks.cancel(Slot::load);
}

QCoro::Task<> HistoryDetailController::runLoad(CancellationToken token)
{
    // These copies live in the coroutine's frame and stay valid across the wait, even when the
    // controller goes or setRecord() replaces m_record.
    QPointer<HistoryService> history = m_history;
    const GenerationRecord record = m_record;
    std::optional<QString> failure;
    try {
        if (!history || !m_player)
            throw QuenlaError(QStringLiteral("HistoryDetailController"), 1,
                              QStringLiteral("The recording's history is not available."));
        QCoro::Task<std::vector<float>> loading = history->loadAudioAsync(record);
        co_await std::move(loading);
        // The token is a copy in the frame and can be read after the controller is gone. It has to
        // be asked before play(), which reads members.
        if (token.isCancelled())
            co_return;
        play();
    } catch (const CancellationError &) {
        co_return;
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    // A load can also fail after it was cancelled, and that path skipped the check above. Without
    // this one, an old load would overwrite the state of a newer one.
    if (token.isCancelled())
        co_return;
    finishLoad(std::move(failure));
}

void HistoryDetailController::finishLoad(std::optional<QString> failure)
{
    // load() has cleared the error already, so a success finds nullopt on both sides and sends
    // just isLoadingChanged(false).
    const bool errorChanged = failure != m_loadError;
    m_loadError = std::move(failure);
    m_isLoading = false;
    if (errorChanged)
        emit loadErrorChanged();
    emit isLoadingChanged(false);
}

void HistoryDetailController::play()
{
    // runLoad() tested both services before its wait, but either can be destroyed during it.
    // Thrown inside a load, this exception becomes the load's error.
    if (!m_history || !m_player)
        throw QuenlaError(QStringLiteral("HistoryDetailController"), 1,
                          QStringLiteral("The recording's history is not available."));
    if (m_player->playingRecordId() == std::optional<QUuid>(m_record.id))
        return;
    m_player->play(m_history->audioURL(m_record), trackMetadata(m_record), m_record.id,
                   std::nullopt, true);
}

QCoro::Task<bool> HistoryDetailController::exportAudio()
{
    QPointer<HistoryDetailController> self(this);
    // The shared pointer keeps this panel alive while it is open, even if setSavePanel() installs
    // another. Record and source are fixed here too, so a setRecord() meanwhile does not change
    // what is exported.
    const std::shared_ptr<ExportSavePanel> panel = m_savePanel;
    if (!panel || !m_history)
        co_return false;
    const GenerationRecord record = m_record;
    const QString source = m_history->audioURL(record);
    QCoro::Task<std::optional<QString>> choosing =
        panel->chooseDestination(AudioExportFormat::wav, std::nullopt, suggestedExportName(record));
    const std::optional<QString> destination = co_await std::move(choosing);
    // A dismissed panel is no failure: no toast appears and the last export error stays as it was.
    if (!destination || destination->isEmpty())
        co_return false;
    std::optional<QString> reason;
    try {
        // A copy (or, for a name that says M4A, an encoding) beside the destination, then one
        // rename over it: an existing file is replaced only by a whole file, and stays as it was
        // when the export fails.
        auto exporting = AudioPlayerManager::exportAudioFile(
            source, exportFormatForDestination(*destination, AudioExportFormat::wav), *destination);
        co_await std::move(exporting);
    } catch (const std::exception &error) {
        reason = userFacingDescription(error);
        qCWarning(lcHistory) << "Export of a recording failed:" << *reason
                             << QString::fromUtf8(error.what());
    }
    // The export can finish after the page is gone. The result comes from the local reason,
    // without touching a member.
    if (!self)
        co_return !reason;
    // A success stores nullopt and so clears an earlier reason. The same failure twice sends one
    // signal, but a toast each time.
    const bool changed = self->m_lastExportError != reason;
    self->m_lastExportError = reason;
    if (changed)
        emit self->lastExportErrorChanged();
    if (reason)
        self->showToast(false, QStringLiteral("Export failed"), 5);
    else
        self->showToast(true, QStringLiteral("Audio exported"), 3);
    co_return !reason;
}

bool HistoryDetailController::reveal()
{
    // Without the history service the path is empty and takes the same way out as a missing file.
    const QString path = m_history ? m_history->audioURL(m_record) : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        showToast(false, QStringLiteral("Audio file not found"), 5);
        return false;
    }
    if (m_revealer)
        m_revealer->reveal(path);
    return true;
}

void HistoryDetailController::deleteRecording()
{
    // The player stops first, so it is not playing this recording while the store drops it.
    if (m_player)
        m_player->stop();
    if (m_history)
        m_history->deleteRecords({m_record.id});
}

// Each blank becomes one underscore: "Warm Narrator" gives "quenla_warm_narrator.wav", and an
// empty label gives "quenla_.wav".
QString HistoryDetailController::suggestedExportName(const GenerationRecord &record)
{
    return QStringLiteral("quenla_") +
           record.voiceLabel.toLower().replace(QLatin1Char(' '), QLatin1Char('_')) +
           QStringLiteral(".wav");
}

void HistoryDetailController::showToast(bool success, const QString &message, double seconds)
{
    if (m_toasts)
        m_toasts->show(success ? ToastType::success : ToastType::error, message, seconds);
}

} // namespace quenla

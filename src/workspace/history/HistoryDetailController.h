#pragma once

#include "domain/GenerationRecord.h"
#include "foundation/TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quenla {

class AudioPlayerManager;
class ExportSavePanel;
class FileRevealer;
class HistoryService;
class ToastManager;

// What the page of one history recording does: load the recording (decode its file off the GUI
// thread) and make it the player's current track, export a byte-for-byte copy of its file, show
// the file in the file manager, and delete it. Lives on the GUI thread; each load is identified by
// a token, so that an older load never changes the state of a newer one or of a page that left.
class HistoryDetailController : public QObject {
    Q_OBJECT

public:
    struct Services {
        HistoryService *history = nullptr;
        AudioPlayerManager *player = nullptr;
        std::shared_ptr<ExportSavePanel> savePanel;
        std::shared_ptr<FileRevealer> revealer;
        ToastManager *toasts = nullptr;
    };

    HistoryDetailController(GenerationRecord record, Services services, QObject *parent = nullptr);
    ~HistoryDetailController() override;

    const GenerationRecord &record() const { return m_record; }
    // Keeps the recording; a load of another one is the caller's to start.
    void setRecord(GenerationRecord record) { m_record = std::move(record); }

    void setSavePanel(std::shared_ptr<ExportSavePanel> panel);
    void setFileRevealer(std::shared_ptr<FileRevealer> revealer);
    void setToastManager(ToastManager *toasts);

    // Starts a new load of the recording: loading until the file is decoded, then played (see
    // play()) or failed with the reason. Any earlier load is ignored from now on.
    void load();
    // The page left: a load still under way changes nothing.
    void cancelLoad();
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &loadError() const { return m_loadError; }

    // Makes the recording the player's current track and starts it; the recording that is
    // already the current track keeps its position and play state. Throws when the player
    // cannot open the file.
    void play();

    // Asks the save panel for a place and copies the recording's file there ("Audio exported",
    // or "Export failed" with the reason kept in lastExportError() and logged).
    QCoro::Task<bool> exportAudio();
    const std::optional<QString> &lastExportError() const { return m_lastExportError; }

    // Shows the file selected in the file manager, or "Audio file not found" when it is gone.
    bool reveal();

    // Stops the player, whatever its track, and deletes the recording from the store.
    void deleteRecording();

    // "quenla_" and the voice label in lower case with blanks as "_", then ".wav".
    static QString suggestedExportName(const GenerationRecord &record);

signals:
    void isLoadingChanged(bool isLoading);
    void loadErrorChanged();
    void lastExportErrorChanged();

private:
    QCoro::Task<> runLoad(CancellationToken token);
    void finishLoad(std::optional<QString> failure);
    void showToast(bool success, const QString &message, double seconds);

    GenerationRecord m_record;
    QPointer<HistoryService> m_history;
    QPointer<AudioPlayerManager> m_player;
    std::shared_ptr<ExportSavePanel> m_savePanel;
    std::shared_ptr<FileRevealer> m_revealer;
    QPointer<ToastManager> m_toasts;

    bool m_isLoading = true;
    std::optional<QString> m_loadError;
    std::optional<QString> m_lastExportError;
    // A newer load or cancelLoad() drops a running load's outcome.
    enum class Slot { load };
    TaskScope m_tasks;
};

} // namespace quenla

#pragma once

#include "audio/HistoryIndexWriter.h"
#include "domain/GenerationRecord.h"
#include "domain/SpeechGenerationResult.h"
#include "foundation/TaskScope.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

struct HistoryFolderRead;

// The on-disk history of generations: "history.json" plus, per recording, a WAV, a text file and
// a JSON sidecar in the History folder. Holds the list newest first and reports a failed file
// operation through `lastPersistenceError` instead of throwing. Lives on the GUI thread; assumes
// it is the only writer of its folder.
class HistoryService : public QObject {
    Q_OBJECT

public:
    explicit HistoryService(std::optional<int> maxRecords = std::nullopt,
                            std::optional<qint64> maxStorageBytes = std::nullopt,
                            std::optional<QString> historyDirectory = std::nullopt,
                            QObject *parent = nullptr);
    // Reads nothing until load(): a window shows first and its history fills it. Until the
    // folder is read the list is empty; a recording added meanwhile joins the list once it is
    // read, and a deletion waits for it.
    struct DeferredLoad {};
    explicit HistoryService(DeferredLoad, std::optional<QString> historyDirectory = std::nullopt,
                            QObject *parent = nullptr);
    ~HistoryService() override;

    // Starts reading the folder on the pool (once); recordsChanged follows when it is read.
    void load();
    bool isLoaded() const { return m_loadState == LoadState::loaded; }

    const std::vector<GenerationRecord> &records() const { return *m_records; }
    // The same list, shared: it never changes while held, so a view can read a long history in
    // place, and a change is a new list.
    std::shared_ptr<const std::vector<GenerationRecord>> sharedRecords() const { return m_records; }
    const std::optional<QString> &lastPersistenceError() const { return m_lastPersistenceError; }
    QString historyDirectory() const;

    // Writes the three files off the GUI thread, then the index. Nothing when not stored; the
    // reason is then in lastPersistenceError and nothing of the recording remains.
    QCoro::Task<std::optional<GenerationRecord>> addRecord(SpeechGenerationRequest request,
                                                           SpeechGenerationResult result,
                                                           double generationTimeSeconds);
    // The same for audio the caller keeps as well (to play it from memory should the recording
    // not be stored): `samples` is written from where it is, never copied; `result`'s own
    // samples are not used.
    QCoro::Task<std::optional<GenerationRecord>>
    addRecord(SpeechGenerationRequest request, SpeechGenerationResult result,
              std::shared_ptr<const std::vector<float>> samples, double generationTimeSeconds);
    // True when the records are gone from the list and the index (or none was there).
    bool deleteRecords(const QSet<QUuid> &ids);
    // Deletes every recording not made from a voice-design prompt.
    bool clearSpeechHistory();
    QString audioURL(const GenerationRecord &record) const;
    QCoro::Task<std::vector<float>> loadAudioAsync(const GenerationRecord &record) const;

    // Samples of a WAV in the system's own layout: 16-bit mono after a 44-byte header.
    static std::vector<float> extractSamplesFromWAV(const QByteArray &data);

    // Whether the index file exists but could not be read as a whole: the list is then empty
    // and lastPersistenceError says why.
    bool indexUnreadable() const { return m_indexNeedsKeepingAside; }
    // Whether the launch pass (below) has finished.
    bool launchRecoveryFinished() const { return m_launchRecoveryFinished; }

signals:
    void recordsChanged();
    void lastPersistenceErrorChanged();
    // The launch pass over the folder is done: stale temporary files are gone and complete
    // recordings that the index lacked (a crash between their files and the index) are listed.
    void launchRecoveryDone();

private:
    enum class LoadState { notStarted, loading, loaded };

    // Reads the folder on the GUI thread if its read has not finished yet.
    void finishLoadingNow();
    QCoro::Task<void> awaitLoading(QFuture<std::shared_ptr<HistoryFolderRead>> loading,
                                   CancellationToken token);
    void adoptFolderRead(HistoryFolderRead read);
    bool saveHistory();
    void enforceStorageLimits();
    void removeFiles(const GenerationRecord &record);
    void reportPersistenceError(const QString &message, const QString &reason);
    void setLastPersistenceError(std::optional<QString> text);
    void setRecords(std::vector<GenerationRecord> records);
    void startLaunchRecovery();
    QCoro::Task<void> awaitLaunchRecovery(QCoro::Task<std::vector<GenerationRecord>> scanning,
                                          CancellationToken token);
    void finishLaunchRecovery(std::vector<GenerationRecord> recovered);
    static QString makeAudioFilename(const QDateTime &createdAt, const QUuid &id);

    LoadState m_loadState = LoadState::notStarted;
    QFuture<std::shared_ptr<HistoryFolderRead>> m_loading;
    std::shared_ptr<const std::vector<GenerationRecord>> m_records =
        std::make_shared<const std::vector<GenerationRecord>>();
    // Index entries that could not be read: kept out of the list and written back byte for byte
    // as they stood, so that one damaged entry never costs the others.
    std::vector<QByteArray> m_unreadableEntries;
    HistoryIndexWriter m_indexWriter;
    bool m_launchRecoveryFinished = false;
    // Recordings whose files are being written: the launch pass must not list them twice.
    QSet<QUuid> m_pendingAddIds;
    // The index could not be read at all: it is kept aside before anything is written over it.
    bool m_indexNeedsKeepingAside = false;
    std::optional<QString> m_lastPersistenceError;
    std::optional<int> m_maxRecords;
    std::optional<qint64> m_maxStorageBytes;
    std::optional<QString> m_historyDirectoryOverride;
    // The folder read and the launch sweep, each run once; cancelled when the service goes.
    enum class Slot { loading, recovery };
    TaskScope m_tasks;
};

} // namespace quenla

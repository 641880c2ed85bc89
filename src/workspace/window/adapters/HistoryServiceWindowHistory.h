#pragma once

#include "domain/GenerationRecord.h"
#include "workspace/window/WindowHistory.h"

namespace quenla {

class HistoryService;

// The main window's view of its history store: the store's recordings as the window reads them,
// and every write passed straight to the store.
class HistoryServiceWindowHistory : public WindowHistory {
    Q_OBJECT

public:
    explicit HistoryServiceWindowHistory(HistoryService &history, QObject *parent = nullptr);

    const std::vector<GenerationRecord> &records() const override;
    std::shared_ptr<const std::vector<GenerationRecord>> sharedRecords() const override;
    QCoro::Task<std::optional<GenerationRecord>> addRecord(SpeechGenerationRequest request,
                                                           SpeechGenerationResult result,
                                                           double generationTimeSeconds) override;
    QCoro::Task<std::optional<GenerationRecord>>
    addSharedRecord(SpeechGenerationRequest request, SpeechGenerationResult result,
                    std::shared_ptr<const std::vector<float>> samples,
                    double generationTimeSeconds) override;
    QString audioPath(const GenerationRecord &record) const override;
    std::optional<QString> lastPersistenceError() const override;
    bool deleteRecords(const QSet<QUuid> &ids) override;
    std::optional<QString> indexLoadError() const override;
    QString indexPath() const override;

    // The store's own recording of an entry, for the views that take one.
    std::optional<GenerationRecord> record(const QUuid &id) const;

private:
    HistoryService &m_history;
};

} // namespace quenla

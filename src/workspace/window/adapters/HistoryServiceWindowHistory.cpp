/*
 * Serves the window's history calls from a HistoryService held by reference, and passes on its
 * recordsChanged signal. Reads and writes both go to that service, so no second copy of the
 * records has to be kept in step. Three small things are worked out here: the load error, the path
 * of the index file and the lookup of one record by id.
 */
#include "workspace/window/adapters/HistoryServiceWindowHistory.h"

#include "audio/HistoryService.h"

#include <QDir>

namespace quenla {

HistoryServiceWindowHistory::HistoryServiceWindowHistory(HistoryService &history, QObject *parent)
    : WindowHistory(parent)
    , m_history(history)
{
    connect(&m_history, &HistoryService::recordsChanged, this, &WindowHistory::recordsChanged);
}

const std::vector<GenerationRecord> &HistoryServiceWindowHistory::records() const
{
    return m_history.records();
}

std::shared_ptr<const std::vector<GenerationRecord>>
HistoryServiceWindowHistory::sharedRecords() const
{
    return m_history.sharedRecords();
}

QCoro::Task<std::optional<GenerationRecord>>
HistoryServiceWindowHistory::addRecord(SpeechGenerationRequest request,
                                       SpeechGenerationResult result, double generationTimeSeconds)
{
    const std::optional<GenerationRecord> stored =
        co_await m_history.addRecord(std::move(request), std::move(result), generationTimeSeconds);
    co_return stored;
}

QCoro::Task<std::optional<GenerationRecord>> HistoryServiceWindowHistory::addSharedRecord(
    SpeechGenerationRequest request, SpeechGenerationResult result,
    std::shared_ptr<const std::vector<float>> samples, double generationTimeSeconds)
{
    // The extra samples argument selects the service's other addRecord overload, which takes the
    // shared buffer.
    auto adding = m_history.addRecord(std::move(request), std::move(result), std::move(samples),
                                      generationTimeSeconds);
    co_return co_await adding;
}

QString HistoryServiceWindowHistory::audioPath(const GenerationRecord &record) const
{
    return m_history.audioURL(record);
}

std::optional<QString> HistoryServiceWindowHistory::indexLoadError() const
{
    // The service's last error may also stem from a later failure, so it is reported as a load
    // error only while the index is unreadable.
    return m_history.indexUnreadable() ? m_history.lastPersistenceError() : std::nullopt;
}

QString HistoryServiceWindowHistory::indexPath() const
{
    // The file name is spelled out here, not asked of the service, so it must stay equal to the
    // name the service uses.
    return QDir(m_history.historyDirectory()).filePath(QStringLiteral("history.json"));
}

std::optional<QString> HistoryServiceWindowHistory::lastPersistenceError() const
{
    return m_history.lastPersistenceError();
}

bool HistoryServiceWindowHistory::deleteRecords(const QSet<QUuid> &ids)
{
    return m_history.deleteRecords(ids);
}

std::optional<GenerationRecord> HistoryServiceWindowHistory::record(const QUuid &id) const
{
    // Linear search that returns a copy of the first match, so the result stays valid when the
    // list changes; an unknown id gives nullopt.
    for (const GenerationRecord &each : m_history.records()) {
        if (each.id == id)
            return each;
    }
    return std::nullopt;
}

} // namespace quenla

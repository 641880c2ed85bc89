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

HistoryEntry HistoryServiceWindowHistory::entry(const GenerationRecord &record)
{
    HistoryEntry entry;
    entry.id = record.id;
    entry.text = record.text;
    entry.modelID = record.modelID;
    entry.modelName = record.modelName;
    if (!record.voiceID.isEmpty())
        entry.voiceID = record.voiceID;
    entry.voiceLabel = record.voiceLabel;
    entry.referenceProfileID = record.referenceProfileID;
    entry.request = record.request;
    entry.generationTimeSeconds = record.generationTimeSeconds;
    entry.audioFilename = record.audioFilename;
    entry.createdAt = record.createdAt;
    entry.formattedDuration = record.formattedDuration();
    return entry;
}

std::vector<HistoryEntry> HistoryServiceWindowHistory::records() const
{
    std::vector<HistoryEntry> entries;
    entries.reserve(m_history.records().size());
    for (const GenerationRecord &record : m_history.records())
        entries.push_back(entry(record));
    return entries;
}

QCoro::Task<std::optional<HistoryEntry>>
HistoryServiceWindowHistory::addRecord(SpeechGenerationRequest request,
                                       SpeechGenerationResult result, double generationTimeSeconds)
{
    const std::optional<GenerationRecord> stored =
        co_await m_history.addRecord(std::move(request), std::move(result), generationTimeSeconds);
    if (!stored)
        co_return std::nullopt;
    co_return entry(*stored);
}

QString HistoryServiceWindowHistory::audioPath(const HistoryEntry &entry) const
{
    // The store places a recording's audio by its file name alone.
    GenerationRecord byName;
    byName.audioFilename = entry.audioFilename;
    return m_history.audioURL(byName);
}

std::optional<QString> HistoryServiceWindowHistory::indexLoadError() const
{
    return m_history.indexUnreadable() ? m_history.lastPersistenceError() : std::nullopt;
}

QString HistoryServiceWindowHistory::indexPath() const
{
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
    for (const GenerationRecord &each : m_history.records()) {
        if (each.id == id)
            return each;
    }
    return std::nullopt;
}

} // namespace quenla

#include "queue/BatchQueueViewModel.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/Json.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "workspace/ToastManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace quenla {

namespace {

constexpr RawValueTable<BatchQueueBlock::Status, 4> kStatusNames{{
    {BatchQueueBlock::Status::pending, u"pending"},
    {BatchQueueBlock::Status::generating, u"generating"},
    {BatchQueueBlock::Status::completed, u"completed"},
    {BatchQueueBlock::Status::failed, u"failed"},
}};

} // namespace

QString rawValue(BatchQueueBlock::Status status)
{
    return rawValueIn(kStatusNames, status);
}

BatchQueueViewModel::BatchQueueViewModel(QString queueDirectory, QObject *parent)
    : QObject(parent)
    , m_directory(queueDirectory.isEmpty()
                      ? QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("Queue"))
                      : std::move(queueDirectory))
{
    restore();
}

QString BatchQueueViewModel::snapshotPath() const
{
    return QDir(m_directory).filePath(QString::fromLatin1(kSnapshotFileName));
}

int BatchQueueViewModel::queueBadgeCount() const
{
    int count = 0;
    for (const BatchQueueBlock &block : m_blocks) {
        if (block.status == BatchQueueBlock::Status::pending ||
            block.status == BatchQueueBlock::Status::generating)
            ++count;
    }
    return count;
}

bool BatchQueueViewModel::hasCompletedBlocks() const
{
    for (const BatchQueueBlock &block : m_blocks) {
        if (block.status == BatchQueueBlock::Status::completed)
            return true;
    }
    return false;
}

std::vector<SpeechGenerationResult> BatchQueueViewModel::completedResults() const
{
    std::vector<SpeechGenerationResult> results;
    for (const BatchQueueBlock &block : m_blocks) {
        if (block.status == BatchQueueBlock::Status::completed && block.result)
            results.push_back(*block.result);
    }
    return results;
}

void BatchQueueViewModel::setHistoryService(WindowHistory *history)
{
    m_historyService = history;
}

void BatchQueueViewModel::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit changed();
}

bool BatchQueueViewModel::addBlock(const QString &text, const SpeechGenerationRequest &request)
{
    if (isBlank(text))
        return false;
    const std::vector<BatchQueueBlock> previous = m_blocks;
    BatchQueueBlock block;
    block.id = QUuid::createUuid();
    block.text = text;
    block.request = request;
    m_blocks.push_back(std::move(block));
    try {
        save();
    } catch (const std::exception &error) {
        m_blocks = previous;
        m_persistenceError =
            QStringLiteral("Queue could not be saved: ") + userFacingDescription(error);
        ToastManager::shared().show(Toast(ToastType::error, *m_persistenceError, 5));
        emit changed();
        return false;
    }
    m_persistenceError.reset();
    emit changed();
    return true;
}

void BatchQueueViewModel::save() const
{
    QJsonArray blocks;
    for (const BatchQueueBlock &block : m_blocks) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), block.id.toString(QUuid::WithoutBraces).toUpper());
        object.insert(QStringLiteral("text"), block.text);
        object.insert(QStringLiteral("request"), toJson(block.request));
        // A block that was generating when the queue was saved has to run again.
        const BatchQueueBlock::Status status = block.status == BatchQueueBlock::Status::generating
                                                   ? BatchQueueBlock::Status::pending
                                                   : block.status;
        object.insert(QStringLiteral("status"), rawValue(status));
        if (block.errorMessage)
            object.insert(QStringLiteral("errorMessage"), *block.errorMessage);
        blocks.append(object);
    }
    writeJsonAtomically(snapshotPath(), blocks);
}

void BatchQueueViewModel::restore()
{
    QFile file(snapshotPath());
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw QuenlaError(QStringLiteral("BatchQueueViewModel"), 1, file.errorString());
        const QJsonValue json = parseJson(file.readAll());
        file.close();
        if (!json.isArray())
            throw QuenlaError(QStringLiteral("BatchQueueViewModel"), 2,
                              QStringLiteral("The queue snapshot is not a list."));
        std::vector<BatchQueueBlock> restored;
        for (const QJsonValue &entry : json.toArray()) {
            const QJsonObject object = entry.toObject();
            BatchQueueBlock block;
            block.id = json_detail::decodeUuid(object.value(QStringLiteral("id")));
            block.text = object.value(QStringLiteral("text")).toString();
            block.request =
                fromJson<SpeechGenerationRequest>(object.value(QStringLiteral("request")));
            block.status =
                lookupRawValue(kStatusNames, object.value(QStringLiteral("status")).toString())
                    .value_or(BatchQueueBlock::Status::pending);
            // Finished audio lives in memory only; a completed block restored without it is done.
            if (object.contains(QStringLiteral("errorMessage")))
                block.errorMessage = object.value(QStringLiteral("errorMessage")).toString();
            restored.push_back(std::move(block));
        }
        m_blocks = std::move(restored);
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "Queue snapshot could not be read:" << error.what();
        keepUnreadableFileAside(snapshotPath());
    }
}

} // namespace quenla

#include "queue/QueueSnapshotWriter.h"

#include "foundation/AtomicFile.h"
#include "foundation/JsonBytesWriter.h"
#include "queue/QueueAudioFiles.h"
#include "queue/QueueSnapshot.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace quenla {

namespace {

QByteArray encodeBlock(const TextBlock &block, bool withResult)
{
    QueueSnapshotBlock stored;
    stored.id = block.id;
    stored.text = block.text;
    stored.request = block.request;
    stored.status = storedStatus(block.status);
    stored.errorMessage = block.errorMessage;
    if (withResult) {
        const SpeechGenerationResult &result = *block.generatedResult;
        stored.result = QueueSnapshotResult{QueueAudioFiles::resultFileName(block.id),
                                            result.sampleRate,
                                            result.modelID,
                                            result.modelName,
                                            result.voiceLabel,
                                            result.referenceProfileID};
    }
    JsonBytesWriter writer(JsonFormat::Compact);
    writeJson(writer, stored);
    return writer.finish();
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

QueueSnapshotWriter::QueueSnapshotWriter(QString queueDirectory)
    : m_queueDirectory(std::move(queueDirectory))
{
}

std::optional<QueueSnapshotWriter::FileStamp>
QueueSnapshotWriter::FileStamp::of(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

QByteArray QueueSnapshotWriter::encode(const std::vector<TextBlock> &blocks)
{
    const bool anyResult = std::any_of(blocks.begin(), blocks.end(), [](const TextBlock &block) {
        return block.generatedResult != nullptr;
    });
    // One listing of the folder, not one look-up per block.
    const QSet<QString> present =
        anyResult ? QueueAudioFiles::presentResultFiles(m_queueDirectory) : QSet<QString>();
    // A hand-made file may give two blocks one id: the kept text is the first one's, and any
    // other is encoded afresh.
    QSet<QUuid> seen;
    seen.reserve(qsizetype(blocks.size()));
    std::vector<QByteArray> parts;
    parts.reserve(blocks.size());
    for (const TextBlock &block : blocks) {
        const bool withResult =
            block.generatedResult && present.contains(QueueAudioFiles::resultFileName(block.id));
        if (seen.contains(block.id)) {
            parts.push_back(encodeBlock(block, withResult));
        } else {
            seen.insert(block.id);
            auto found = m_encoded.find(block.id);
            if (found == m_encoded.end() || found->withResult != withResult)
                found = m_encoded.insert(block.id, {withResult, encodeBlock(block, withResult)});
            parts.push_back(found->json);
        }
    }
    return joinEncodedArray(parts, "{\"blocks\":", "}");
}

void QueueSnapshotWriter::write(const QString &path, const QByteArray &data)
{
    if (m_writtenStamp && data == m_written && FileStamp::of(path) == m_writtenStamp)
        return;
    m_writtenStamp.reset();
    writeFileAtomically(path, data);
    m_written = data;
    m_writtenStamp = FileStamp::of(path);
}

void QueueSnapshotWriter::forget(const QUuid &id)
{
    m_encoded.remove(id);
}

} // namespace quenla

/*
 * Builds the queue file's text from pieces kept per block between saves, and replaces the file
 * only when the text or the file differs from the last write. encode reuses a piece until forget
 * drops it or the block's result file comes or goes, so forget has to be called for a changed
 * block before the next encode, or its old text is saved again.
 */
#include "queue/QueueSnapshotWriter.h"

#include "foundation/AtomicFile.h"
#include "foundation/JsonBytesWriter.h"
#include "queue/QueueSnapshot.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace quenla {

namespace {

QByteArray encodeBlock(const TextBlock &block, bool withResult)
{
    JsonBytesWriter writer(JsonFormat::Compact);
    writeJson(writer, storedBlock(block, withResult));
    return writer.finish();
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

QueueSnapshotWriter::QueueSnapshotWriter(QString queueDirectory)
    : m_queueDirectory(std::move(queueDirectory))
    , m_resultFiles(m_queueDirectory)
{
}

std::optional<QueueSnapshotWriter::FileStamp>
QueueSnapshotWriter::FileStamp::of(const QString &path)
{
    struct stat status {};
    // Anything but a regular file gives no stamp, and without a stamp the next write goes ahead.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

EncodedArray QueueSnapshotWriter::encode(const std::vector<TextBlock> &blocks)
{
    const bool anyResult = std::any_of(blocks.begin(), blocks.end(), [](const TextBlock &block) {
        return block.generatedResult != nullptr;
    });
    // contains is asked only for blocks that hold a result, so without one the folder need not be
    // looked at.
    if (anyResult)
        m_resultFiles.refresh();
    const quint64 pass = ++m_pass;
    std::vector<QByteArray> parts;
    parts.reserve(blocks.size());
    for (const TextBlock &block : blocks) {
        const bool withResult = block.generatedResult && m_resultFiles.contains(block.id);
        auto found = m_encoded.find(block.id);
        // A hand-made file may give two blocks one id: the kept text is the first one's, and any
        // other is encoded afresh.
        if (found != m_encoded.end() && found->pass == pass) {
            parts.push_back(encodeBlock(block, withResult));
            continue;
        }
        // The file's presence is compared as well, since it can change while the block itself does
        // not and no forget is called.
        if (found == m_encoded.end() || found->withResult != withResult)
            found = m_encoded.insert(block.id, {withResult, encodeBlock(block, withResult)});
        found->pass = pass;
        parts.push_back(found->json);
    }
    return EncodedArray(std::move(parts), "{\"blocks\":", "}");
}

void QueueSnapshotWriter::write(const QString &path, const EncodedArray &text)
{
    if (m_writtenStamp && text == m_written && FileStamp::of(path) == m_writtenStamp)
        return;
    // Cleared before the replace: if that throws, no stamp is left and the early return above
    // cannot be taken next time.
    m_writtenStamp.reset();
    const std::vector<QByteArrayView> pieces = text.pieces();
    writeFileAtomically(path, pieces);
    m_written = text;
    m_writtenStamp = FileStamp::of(path);
}

void QueueSnapshotWriter::forget(const QUuid &id)
{
    m_encoded.remove(id);
}

} // namespace quenla

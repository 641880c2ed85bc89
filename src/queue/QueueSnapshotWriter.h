#pragma once

#include "queue/TextBlock.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// Writes "queue.json" for a queue that saves on every change, at a cost that follows the change
// rather than the queue: each block's text is encoded once and kept until the queue says the
// block changed, and a save whose bytes equal those the file was last given, over a file nobody
// has touched since, writes nothing. What is written is always the whole file, in one atomic
// replace, byte for byte what the tree encoder of QueueSnapshot writes.
class QueueSnapshotWriter {
public:
    explicit QueueSnapshotWriter(QString queueDirectory);

    // The blocks as "queue.json" keeps them. A block's "result" entry is there only while it
    // holds a result and its file exists in the queue folder at this moment. Throws
    // JsonEncodeError for a request the file cannot hold.
    QByteArray encode(const std::vector<TextBlock> &blocks);
    // Replaces `path` with `data` unless it already holds exactly that. Throws on failure, and
    // then writes the next data whatever it is.
    void write(const QString &path, const QByteArray &data);

    // The block changed, or is gone: its kept text is dropped.
    void forget(const QUuid &id);

private:
    struct EncodedBlock {
        bool withResult = false;
        QByteArray json;
    };
    // The file as the last write left it, told by what the file system keeps of it.
    struct FileStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        bool operator==(const FileStamp &) const = default;
        static std::optional<FileStamp> of(const QString &path);
    };

    QString m_queueDirectory;
    QHash<QUuid, EncodedBlock> m_encoded;
    QByteArray m_written;
    std::optional<FileStamp> m_writtenStamp;
};

} // namespace quenla

#pragma once

#include "foundation/JsonBytesWriter.h"
#include "queue/QueueResultFiles.h"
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
// block changed, the result files present are followed rather than looked up (QueueResultFiles),
// and a save whose text equals the one the file was last given, over a file nobody has touched
// since, writes nothing. What is written is always the whole file, in one atomic replace, byte
// for byte what the tree encoder of QueueSnapshot writes.
class QueueSnapshotWriter {
public:
    explicit QueueSnapshotWriter(QString queueDirectory);

    // The blocks as "queue.json" keeps them. A block's "result" entry is there only while it
    // holds a result and its file exists in the queue folder at this moment. Throws
    // JsonEncodeError for a request the file cannot hold.
    EncodedArray encode(const std::vector<TextBlock> &blocks);
    // Replaces `path` with `text` unless it already holds exactly that. Throws on failure, and
    // then writes the next text whatever it is.
    void write(const QString &path, const EncodedArray &text);

    // The block changed, or is gone: its kept text is dropped.
    void forget(const QUuid &id);

private:
    struct EncodedBlock {
        bool withResult = false;
        QByteArray json;
        // The encode that last used it: a second block of the same id in one encode (a file
        // made by hand) is encoded on its own.
        quint64 pass = 0;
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
    QueueResultFiles m_resultFiles;
    QHash<QUuid, EncodedBlock> m_encoded;
    quint64 m_pass = 0;
    EncodedArray m_written;
    std::optional<FileStamp> m_writtenStamp;
};

} // namespace quenla

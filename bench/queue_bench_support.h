#pragma once

#include "foundation/AtomicFile.h"
#include "queue/BatchQueue.h"
#include "queue/QueueSnapshot.h"

#include <QDir>
#include <QStringList>

namespace quenla::bench {

// A queue of pending blocks, one per text, written as the file a queue restores: a long queue
// made this way costs the benchmark nothing of what it times.
inline void writeQueue(const QString &folder, const QStringList &texts, const QString &modelID,
                       const QString &voiceID)
{
    QueueSnapshot snapshot;
    for (const QString &text : texts) {
        QueueSnapshotBlock block;
        block.id = QUuid::createUuid();
        block.text = text;
        block.request.text = text;
        block.request.modelID = modelID;
        block.request.voiceID = voiceID;
        snapshot.blocks.push_back(std::move(block));
    }
    writeJsonAtomically(QDir(folder).filePath(QString::fromLatin1(BatchQueue::kSnapshotFileName)),
                        toJson(snapshot));
}

} // namespace quenla::bench

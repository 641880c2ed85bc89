#pragma once

#include "queue/TextBlock.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace quenla {

class JsonBytesWriter;

// The description of one block's stored audio; the samples live in the WAV file it names.
struct QueueSnapshotResult {
    QString audioFilename;
    int sampleRate = 0;
    QString modelID;
    QString modelName;
    QString voiceLabel;
    std::optional<QUuid> referenceProfileID;

    bool operator==(const QueueSnapshotResult &) const = default;
};

// One block as "queue.json" keeps it.
struct QueueSnapshotBlock {
    QUuid id;
    QString text;
    SpeechGenerationRequest request;
    TextBlock::Status status = TextBlock::Status::pending;
    std::optional<QString> errorMessage;
    std::optional<QueueSnapshotResult> result;

    bool operator==(const QueueSnapshotBlock &) const = default;
};

// The whole of "queue.json". Decoding is strict: a missing required key, a value of the wrong
// kind or an unknown status makes the whole file unreadable; unknown keys are ignored.
struct QueueSnapshot {
    std::vector<QueueSnapshotBlock> blocks;

    bool operator==(const QueueSnapshot &) const = default;

    // The file's bytes: the object form, or the bare list of blocks that earlier versions of the
    // application wrote. Throws JsonDecodeError.
    static QueueSnapshot decode(const QByteArray &data);
};

// `block` as the file keeps it: a generating block as pending, and the description of its result
// when `withResult` (the block holds one and its file is there).
QueueSnapshotBlock storedBlock(const TextBlock &block, bool withResult);

QJsonValue toJson(const QueueSnapshotResult &result);
QJsonValue toJson(const QueueSnapshotBlock &block);
QJsonValue toJson(const QueueSnapshot &snapshot);
// The same bytes as the tree encoders, written straight: the queue saves on every change.
void writeJson(JsonBytesWriter &writer, const QueueSnapshotResult &result);
void writeJson(JsonBytesWriter &writer, const QueueSnapshotBlock &block);
void writeJson(JsonBytesWriter &writer, const QueueSnapshot &snapshot);
template <> QueueSnapshotResult fromJson<QueueSnapshotResult>(const QJsonValue &json);
template <> QueueSnapshotBlock fromJson<QueueSnapshotBlock>(const QJsonValue &json);
template <> QueueSnapshot fromJson<QueueSnapshot>(const QJsonValue &json);

} // namespace quenla

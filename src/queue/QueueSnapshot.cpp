/*
 * Turns queue blocks into the records the queue file holds, and those records to and from JSON.
 * storedBlock makes a record from a live block; a record then goes out as a QJsonValue tree
 * through toJson or as bytes through writeJson, and comes back through QueueSnapshot::decode and
 * the fromJson specialisations. The three routes spell out the same keys separately, so a key
 * added, renamed or made optional in one has to change in the others too.
 */
#include "queue/QueueSnapshot.h"

#include "foundation/JsonBytesWriter.h"
#include "queue/QueueAudioFiles.h"

namespace quenla {

QueueSnapshotBlock storedBlock(const TextBlock &block, bool withResult)
{
    QueueSnapshotBlock stored;
    stored.id = block.id;
    stored.text = block.text;
    stored.request = block.request;
    stored.status = storedStatus(block.status);
    stored.errorMessage = block.errorMessage;
    if (withResult) {
        // The pointer is followed without a check, so withResult may be true only for a block
        // whose generatedResult is set; QueueSnapshotWriter::encode tests the pointer before it
        // looks for the file.
        const SpeechGenerationResult &result = *block.generatedResult;
        stored.result = QueueSnapshotResult{QueueAudioFiles::resultFileName(block.id),
                                            result.sampleRate,
                                            result.modelID,
                                            result.modelName,
                                            result.voiceLabel,
                                            result.referenceProfileID};
    }
    return stored;
}

QJsonValue toJson(const QueueSnapshotResult &result)
{
    return JsonObjectWriter()
        .set(u"audioFilename", result.audioFilename)
        .set(u"sampleRate", result.sampleRate)
        .set(u"modelID", result.modelID)
        .set(u"modelName", result.modelName)
        .set(u"voiceLabel", result.voiceLabel)
        .set(u"referenceProfileID", result.referenceProfileID);
}

QJsonValue toJson(const QueueSnapshotBlock &block)
{
    return JsonObjectWriter()
        .set(u"id", block.id)
        .set(u"text", block.text)
        .set(u"request", block.request)
        .set(u"status", block.status)
        .set(u"errorMessage", block.errorMessage)
        .set(u"result", block.result);
}

QJsonValue toJson(const QueueSnapshot &snapshot)
{
    return JsonObjectWriter().set(u"blocks", snapshot.blocks);
}

// The keys go out in alphabetical order, because QJsonObject keeps its keys sorted and these bytes
// have to match the tree encoder's. A new key belongs at its sorted place, not at the end.
void writeJson(JsonBytesWriter &writer, const QueueSnapshotResult &result)
{
    writer.beginObject()
        .key("audioFilename")
        .string(result.audioFilename)
        .key("modelID")
        .string(result.modelID)
        .key("modelName")
        .string(result.modelName);
    // An empty optional leaves its key out altogether instead of writing null.
    if (result.referenceProfileID)
        writer.key("referenceProfileID").uuid(*result.referenceProfileID);
    writer.key("sampleRate")
        .integer(result.sampleRate)
        .key("voiceLabel")
        .string(result.voiceLabel)
        .endObject();
}

void writeJson(JsonBytesWriter &writer, const QueueSnapshotBlock &block)
{
    writer.beginObject();
    // The sorted order holds here as well: errorMessage, id, request, result, status, text.
    if (block.errorMessage)
        writer.key("errorMessage").string(*block.errorMessage);
    writer.key("id").uuid(block.id).key("request");
    writeJson(writer, block.request);
    if (block.result) {
        writer.key("result");
        writeJson(writer, *block.result);
    }
    writer.key("status").string(rawValue(block.status)).key("text").string(block.text).endObject();
}

void writeJson(JsonBytesWriter &writer, const QueueSnapshot &snapshot)
{
    writer.beginObject().key("blocks");
    writeJsonArray(writer, snapshot.blocks);
    writer.endObject();
}

template <> QueueSnapshotResult fromJson<QueueSnapshotResult>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    QueueSnapshotResult result;
    result.audioFilename = reader.require<QString>(u"audioFilename");
    result.sampleRate = reader.require<int>(u"sampleRate");
    result.modelID = reader.require<QString>(u"modelID");
    result.modelName = reader.require<QString>(u"modelName");
    result.voiceLabel = reader.require<QString>(u"voiceLabel");
    // The one key of a result that may be absent; a missing key among the others fails the
    // decoding.
    result.referenceProfileID = reader.optional<QUuid>(u"referenceProfileID");
    return result;
}

template <> QueueSnapshotBlock fromJson<QueueSnapshotBlock>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    QueueSnapshotBlock block;
    block.id = reader.require<QUuid>(u"id");
    block.text = reader.require<QString>(u"text");
    block.request = reader.require<SpeechGenerationRequest>(u"request");
    block.status = reader.require<TextBlock::Status>(u"status");
    block.errorMessage = reader.optional<QString>(u"errorMessage");
    block.result = reader.optional<QueueSnapshotResult>(u"result");
    return block;
}

template <> QueueSnapshot fromJson<QueueSnapshot>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    return QueueSnapshot{reader.require<std::vector<QueueSnapshotBlock>>(u"blocks")};
}

QueueSnapshot QueueSnapshot::decode(const QByteArray &data)
{
    const QJsonValue json = parseJson(data);
    // The bare list has no enclosing object, so its elements are decoded directly and wrapped:
    // `[]` gives the same empty snapshot as `{"blocks":[]}`.
    if (json.isArray())
        return QueueSnapshot{decodeJson<std::vector<QueueSnapshotBlock>>(json)};
    return fromJson<QueueSnapshot>(json);
}

} // namespace quenla

#include "projects/Script.h"

#include "foundation/JsonBytesWriter.h"

#include "projects/ScriptMarkupCodec.h"

#include <algorithm>

namespace quenla {

void Script::removeSpeaker(const QUuid &speakerID)
{
    std::erase_if(speakers, [&](const Speaker &speaker) { return speaker.id == speakerID; });
    ScriptDocument document = ScriptMarkupCodec::decode(bodyMarkup);
    std::erase_if(document.runs, [&](const ScriptDocument::Run &run) {
        const auto *pill = run.asSpeakerPill();
        return pill && pill->speakerID == speakerID;
    });
    bodyMarkup = ScriptMarkupCodec::encode(document);
}

std::optional<Speaker> Script::speaker(const QUuid &speakerID) const
{
    const auto found = std::find_if(speakers.begin(), speakers.end(), [&](const Speaker &speaker) {
        return speaker.id == speakerID;
    });
    if (found == speakers.end())
        return std::nullopt;
    return *found;
}

QJsonValue toJson(const Script &script)
{
    return JsonObjectWriter()
        .set(u"id", script.id)
        .set(u"name", script.name)
        .set(u"modelID", script.modelID)
        .set(u"speakers", script.speakers)
        .set(u"bodyMarkup", script.bodyMarkup)
        .set(u"timeline", script.timeline)
        .setReferenceDate(u"createdAt", script.createdAt)
        .setReferenceDate(u"updatedAt", script.updatedAt);
}

void writeJson(JsonBytesWriter &writer, const Script &script)
{
    writer.beginObject()
        .key("bodyMarkup")
        .string(script.bodyMarkup)
        .key("createdAt")
        .referenceDate(script.createdAt)
        .key("id")
        .uuid(script.id)
        .key("modelID")
        .string(script.modelID)
        .key("name")
        .string(script.name)
        .key("speakers");
    writeJsonArray(writer, script.speakers);
    writer.key("timeline");
    writeJson(writer, script.timeline);
    writer.key("updatedAt").referenceDate(script.updatedAt).endObject();
}

template <> Script fromJson<Script>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Script script;
    script.id = reader.require<QUuid>(u"id");
    script.name = reader.require<QString>(u"name");
    script.modelID = reader.require<QString>(u"modelID");
    script.speakers = reader.require<std::vector<Speaker>>(u"speakers");
    script.bodyMarkup = reader.require<QString>(u"bodyMarkup");
    script.timeline = reader.require<Timeline>(u"timeline");
    script.createdAt = reader.requireReferenceDate(u"createdAt");
    script.updatedAt = reader.requireReferenceDate(u"updatedAt");
    return script;
}

} // namespace quenla

/*
 * Edits a script's cast and body together and converts whole scripts to and from JSON. Removing a
 * speaker decodes the stored markup into runs, filters them and encodes the result back. JSON goes
 * out by two paths, a value tree and a direct byte writer, and comes back through one reader, so a
 * new field has to be added to all three.
 */
#include "projects/Script.h"

#include "foundation/JsonBytesWriter.h"

#include "projects/ScriptMarkupCodec.h"

#include <algorithm>

namespace quenla {

namespace {

// Whether the run is written text (or a hint's word) with a non-space character at that edge;
// a pill or a tag is no word.
bool hasWordAtEdge(const ScriptDocument::Run &run, bool atEnd)
{
    QString written;
    if (const auto *text = run.asText())
        written = text->text;
    else if (const auto *hint = run.asPronunciationHint())
        written = hint->display;
    // The empty check must come first: front() and back() need at least one character, and pills
    // and tags leave the string empty.
    return !written.isEmpty() && !(atEnd ? written.back() : written.front()).isSpace();
}

} // namespace

// Changes only the cast and the body; the timeline and `updatedAt` stay as they were.
void Script::removeSpeaker(const QUuid &speakerID)
{
    std::erase_if(speakers, [&](const Speaker &speaker) { return speaker.id == speakerID; });
    ScriptDocument document = ScriptMarkupCodec::decode(bodyMarkup);
    std::vector<ScriptDocument::Run> kept;
    kept.reserve(document.runs.size());
    // A pill between two words was their only separator on screen; dropping it must not fuse
    // them into one word, so a space takes its place unless whitespace already stands there.
    bool droppedSinceLastKept = false;
    for (ScriptDocument::Run &run : document.runs) {
        const auto *pill = run.asSpeakerPill();
        if (pill && pill->speakerID == speakerID) {
            droppedSinceLastKept = true;
            continue;
        }
        // "one", pill, "two" becomes "one two", while "one ", pill, "two" gains nothing. Several
        // dropped pills in a row still yield one space, and a pill at the very start yields none.
        // Both edges are read before the run is moved from below.
        if (droppedSinceLastKept && !kept.empty() && hasWordAtEdge(kept.back(), true) &&
            hasWordAtEdge(run, false))
            kept.push_back(ScriptDocument::Run::text(QStringLiteral(" ")));
        // Cleared after any kept run, so another speaker's pill that stays between two words
        // counts as their separator.
        droppedSinceLastKept = false;
        kept.push_back(std::move(run));
    }
    document.runs = std::move(kept);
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

// Keys go out in alphabetical order, as a QJsonObject keeps them; a new key belongs at its sorted
// place.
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

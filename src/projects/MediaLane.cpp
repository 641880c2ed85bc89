/*
 * Carries a lane to and from JSON: toJson() builds a tree value, writeJson() sends the same eleven
 * keys straight to a byte writer, and fromJson() reads them back from a tree. The three must agree
 * on key names and value kinds, so a new field has to be added to each of them, and to the direct
 * project reader as well, which refuses a lane with a key it does not know.
 */
#include "projects/MediaLane.h"

#include "foundation/JsonBytesWriter.h"

namespace quenla {

QJsonValue toJson(const MediaLane &lane)
{
    return JsonObjectWriter()
        .set(u"id", lane.id)
        .set(u"name", lane.name)
        .set(u"isMuted", lane.isMuted)
        .set(u"isSolo", lane.isSolo)
        .set(u"volume", lane.volume)
        .set(u"duckingEnabled", lane.duckingEnabled)
        .set(u"duckingAmountDB", lane.duckingAmountDB)
        .set(u"duckingAttack", lane.duckingAttack)
        .set(u"duckingRelease", lane.duckingRelease)
        .set(u"isCollapsed", lane.isCollapsed)
        .set(u"height", lane.height);
}

// The keys stand in alphabetical order, the order in which a QJsonObject keeps its own, so both
// ways of writing list them alike. A new key belongs at its sorted place, not at the end.
void writeJson(JsonBytesWriter &writer, const MediaLane &lane)
{
    writer.beginObject()
        .key("duckingAmountDB")
        .number(lane.duckingAmountDB)
        .key("duckingAttack")
        .number(lane.duckingAttack)
        .key("duckingEnabled")
        .boolean(lane.duckingEnabled)
        .key("duckingRelease")
        .number(lane.duckingRelease)
        .key("height")
        .number(lane.height)
        .key("id")
        .uuid(lane.id)
        .key("isCollapsed")
        .boolean(lane.isCollapsed)
        .key("isMuted")
        .boolean(lane.isMuted)
        .key("isSolo")
        .boolean(lane.isSolo)
        .key("name")
        .string(lane.name)
        .key("volume")
        .number(lane.volume)
        .endObject();
}

template <> MediaLane fromJson<MediaLane>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    MediaLane lane;
    // Each field goes through require, so the defaults of the struct never stand in for a key the
    // file lacks.
    lane.id = reader.require<QUuid>(u"id");
    lane.name = reader.require<QString>(u"name");
    lane.isMuted = reader.require<bool>(u"isMuted");
    lane.isSolo = reader.require<bool>(u"isSolo");
    lane.volume = reader.require<double>(u"volume");
    lane.duckingEnabled = reader.require<bool>(u"duckingEnabled");
    lane.duckingAmountDB = reader.require<double>(u"duckingAmountDB");
    lane.duckingAttack = reader.require<double>(u"duckingAttack");
    lane.duckingRelease = reader.require<double>(u"duckingRelease");
    lane.isCollapsed = reader.require<bool>(u"isCollapsed");
    lane.height = reader.require<double>(u"height");
    return lane;
}

} // namespace quenla

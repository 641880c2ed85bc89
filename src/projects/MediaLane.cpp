#include "projects/MediaLane.h"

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

template <> MediaLane fromJson<MediaLane>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    MediaLane lane;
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

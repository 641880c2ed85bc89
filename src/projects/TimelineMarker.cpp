#include "projects/TimelineMarker.h"

namespace quenla {

QJsonValue toJson(const TimelineMarker &marker)
{
    return JsonObjectWriter()
        .set(u"id", marker.id)
        .set(u"name", marker.name)
        .set(u"time", marker.time);
}

template <> TimelineMarker fromJson<TimelineMarker>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    TimelineMarker marker;
    marker.id = reader.require<QUuid>(u"id");
    marker.name = reader.require<QString>(u"name");
    marker.time = reader.require<double>(u"time");
    return marker;
}

} // namespace quenla

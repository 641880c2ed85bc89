/*
 * Converts a marker to and from JSON, with one writer that builds a JSON value and one that
 * streams into a byte writer. Both emit the same three keys in the same order, and the reader asks
 * for exactly those, so a key renamed in one place must be renamed in all three.
 */
#include "projects/TimelineMarker.h"

#include "foundation/JsonBytesWriter.h"

namespace quenla {

QJsonValue toJson(const TimelineMarker &marker)
{
    return JsonObjectWriter()
        .set(u"id", marker.id)
        .set(u"name", marker.name)
        .set(u"time", marker.time);
}

void writeJson(JsonBytesWriter &writer, const TimelineMarker &marker)
{
    writer.beginObject()
        .key("id")
        .uuid(marker.id)
        .key("name")
        .string(marker.name)
        .key("time")
        .number(marker.time)
        .endObject();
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

#pragma once

#include "foundation/Json.h"

#include <QString>
#include <QUuid>

namespace quenla {

class JsonBytesWriter;

// A named point in time on a timeline, in seconds from its start.
struct TimelineMarker {
    QUuid id;
    QString name;
    double time = 0;

    bool operator==(const TimelineMarker &) const = default;
};

QJsonValue toJson(const TimelineMarker &marker);
template <> TimelineMarker fromJson<TimelineMarker>(const QJsonValue &json);
void writeJson(JsonBytesWriter &writer, const TimelineMarker &marker);

} // namespace quenla

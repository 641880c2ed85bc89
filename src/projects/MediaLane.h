#pragma once

#include "foundation/Json.h"

#include <QString>
#include <QUuid>

namespace quenla {

class JsonBytesWriter;

// A lane of imported media on a timeline with its mix settings and display state.
struct MediaLane {
    QUuid id;
    QString name;
    bool isMuted = false;
    bool isSolo = false;
    double volume = 1;
    // Whether the lane is lowered while speech plays, by how many decibels, and how fast.
    bool duckingEnabled = false;
    double duckingAmountDB = 0;
    double duckingAttack = 0;
    double duckingRelease = 0;
    bool isCollapsed = false;
    double height = 0;

    bool operator==(const MediaLane &) const = default;
};

// All eleven keys are written and required.
QJsonValue toJson(const MediaLane &lane);
template <> MediaLane fromJson<MediaLane>(const QJsonValue &json);
void writeJson(JsonBytesWriter &writer, const MediaLane &lane);

} // namespace quenla

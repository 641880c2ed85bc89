#pragma once

// What the project benchmarks build their projects from: four speakers taking turns, and clips
// that hold one take each.
#include "foundation/Uuid.h"
#include "projects/Speaker.h"
#include "projects/TimelineClip.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla::bench {

// "Speaker 1" to "Speaker 4", in one colour, each with `voiceID` (none by default).
inline std::vector<Speaker> fourSpeakers(const std::optional<QString> &voiceID = std::nullopt)
{
    std::vector<Speaker> speakers;
    for (int s = 0; s < 4; ++s) {
        Speaker speaker;
        speaker.id = QUuid::createUuid();
        speaker.name = QStringLiteral("Speaker %1").arg(s + 1);
        speaker.colorHex = QStringLiteral("3B82F6");
        speaker.voiceID = voiceID;
        speakers.push_back(speaker);
    }
    return speakers;
}

// A clip of `text` said by `speakerID` from the segment `segmentID`, at `start`, holding one take
// of `seconds`.
inline TimelineClip clipWithOneTake(const QUuid &speakerID, const QString &text,
                                    const QUuid &segmentID, double start, double seconds,
                                    const QDateTime &now)
{
    TimelineClip clip;
    clip.id = QUuid::createUuid();
    clip.sourceSegmentID = segmentID;
    clip.speakerID = speakerID;
    clip.sourceText = text;
    TimelineClip::Take take;
    take.id = QUuid::createUuid();
    take.audioFilename = uuidText(take.id) + QStringLiteral(".wav");
    take.durationSeconds = seconds;
    take.sampleRate = 24000;
    take.createdAt = now;
    clip.takes.push_back(take);
    clip.activeTakeID = take.id;
    clip.startTime = start;
    return clip;
}

} // namespace quenla::bench

/*
 * Builds the speakers, scripts, projects and clips that the project tests hand to the store. The
 * results nest: speakers go into a script, scripts and a cast go into a project, and a test pushes
 * clips onto a script's timeline itself. Scripts, projects, clips and takes get random ids, so a
 * test that needs a known id passes one from fixedUuid or overwrites the field.
 */
#pragma once

#include "projects/Project.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla::test {

inline QUuid fixedUuid(int n)
{
    // Pads n with zeros to twelve decimal digits, so 5 ends in 000000000005 and small numbers sort
    // as text in numeric order. n must not be negative, as a minus sign would spoil the last
    // group.
    return QUuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline Speaker makeSpeaker(const QString &name, const QUuid &id,
                           std::optional<QString> voiceID = {}, std::optional<QUuid> profileID = {},
                           const QString &color = QStringLiteral("3B82F6"))
{
    Speaker speaker;
    speaker.id = id;
    speaker.name = name;
    speaker.colorHex = color;
    speaker.voiceID = std::move(voiceID);
    speaker.referenceProfileID = profileID;
    return speaker;
}

inline Script makeScript(const QString &name, std::vector<Speaker> speakers = {},
                         const QString &body = {},
                         const QString &modelID = QStringLiteral("kokoro"))
{
    Script script;
    script.id = QUuid::createUuid();
    script.name = name;
    script.modelID = modelID;
    script.speakers = std::move(speakers);
    script.bodyMarkup = body;
    script.createdAt = QDateTime::currentDateTimeUtc();
    script.updatedAt = script.createdAt;
    return script;
}

inline Project makeProject(const QString &name, std::vector<Script> scripts,
                           std::vector<Speaker> cast = {})
{
    Project project;
    project.id = QUuid::createUuid();
    project.name = name;
    project.createdAt = QDateTime::currentDateTimeUtc();
    // Copied instead of reading the clock again, so a fresh project has two equal times.
    project.updatedAt = project.createdAt;
    project.modelID = QStringLiteral("kokoro");
    project.speakers = std::move(cast);
    project.scripts = std::move(scripts);
    return project;
}

inline TimelineClip makeClip(const QString &audioFilename, std::optional<QUuid> speakerID = {})
{
    TimelineClip clip;
    clip.id = QUuid::createUuid();
    clip.speakerID = speakerID;
    TimelineClip::Take take;
    take.id = QUuid::createUuid();
    take.audioFilename = audioFilename;
    take.durationSeconds = 1.5;
    take.sampleRate = 24000;
    take.createdAt = QDateTime::currentDateTimeUtc();
    clip.takes = {take};
    // Must name a take that is in the list; a test that adds a take and wants it active has to
    // change this too.
    clip.activeTakeID = take.id;
    return clip;
}

inline QString pillText(const QUuid &id)
{
    // Upper case, as the markup codec writes ids, so a body built here still compares equal after
    // decoding and encoding.
    return QStringLiteral("<<speaker:") + id.toString(QUuid::WithoutBraces).toUpper() +
           QStringLiteral(">>");
}

} // namespace quenla::test

#pragma once

#include "audio/AudioFileReader.h"
#include "audio/FloatWAVWriter.h"
#include "projects/MediaLane.h"
#include "projects/TimelineClip.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Small timelines over take files written at test time.
namespace quenla::test {

inline QString audioFolder()
{
    const QString folder = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("audio"));
    QDir().mkpath(folder);
    return folder;
}

// Writes a mono float take into the audio folder and returns its file name.
inline QString writeTake(const QString &name, int rate, const std::vector<float> &samples)
{
    FloatWAVWriter writer(QDir(audioFolder()).filePath(name), rate);
    writer.write(samples);
    writer.close();
    return name;
}

inline TimelineClip makeClip(TimelineClip::Kind kind, const QString &filename, int rate,
                             double durationSeconds, double startTime = 0)
{
    TimelineClip clip;
    clip.id = QUuid::createUuid();
    clip.kind = kind;
    TimelineClip::Take take;
    take.id = QUuid::createUuid();
    take.audioFilename = filename;
    take.durationSeconds = durationSeconds;
    take.sampleRate = rate;
    clip.takes = {take};
    clip.activeTakeID = take.id;
    clip.startTime = startTime;
    return clip;
}

inline TimelineClip speech(const QString &filename, int rate, double duration, double start = 0)
{
    return makeClip(TimelineClip::Kind::generated, filename, rate, duration, start);
}

inline TimelineClip media(const QString &filename, int rate, double duration, double start = 0,
                          std::optional<QUuid> laneID = std::nullopt)
{
    TimelineClip clip = makeClip(TimelineClip::Kind::imported, filename, rate, duration, start);
    clip.laneID = laneID;
    return clip;
}

inline MediaLane makeLane(QString name = QStringLiteral("Music"))
{
    MediaLane lane;
    lane.id = QUuid::createUuid();
    lane.name = std::move(name);
    lane.height = 60;
    return lane;
}

// Every sample of a mono file.
inline std::vector<float> readMonoFile(const QString &path, int *rate = nullptr)
{
    AudioFileReader reader(path);
    if (rate)
        *rate = reader.sampleRate();
    std::vector<float> samples(size_t(reader.frameCount()));
    EXPECT_EQ(reader.readMono(int64_t(samples.size()), samples.data()), int64_t(samples.size()));
    return samples;
}

} // namespace quenla::test

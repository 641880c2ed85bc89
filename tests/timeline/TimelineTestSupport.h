#pragma once

#include "audio/AudioFileReader.h"
#include "audio/FloatWAVWriter.h"
#include "projects/MediaLane.h"
#include "projects/TimelineClip.h"
#include "support/TestEnvironment.h"
#include "timeline/TimelinePlayer.h"
#include "timeline/TimelineRenderer.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <memory>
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

// An output that records what the player asks of it and plays whatever time it is given.
class FakeOutput : public TimelineAudioPlayback {
public:
    double currentTime() const override
    {
        ++reads;
        return time;
    }
    void setCurrentTime(double seconds) override
    {
        time = seconds;
        calls.append(QStringLiteral("seek %1").arg(seconds));
    }
    bool isPlaying() const override { return playing; }
    bool play() override
    {
        calls.append(QStringLiteral("play"));
        playing = playResult;
        return playResult;
    }
    void pause() override
    {
        calls.append(QStringLiteral("pause"));
        if (onPause)
            onPause();
        playing = false;
    }
    void stop() override
    {
        calls.append(QStringLiteral("stop"));
        playing = false;
    }
    void followRender(const TimelineMixProgress &progress) override
    {
        calls.append(QStringLiteral("follow %1 of %2")
                         .arg(progress.writtenFrames())
                         .arg(progress.totalFrames()));
    }

    double time = 0;
    bool playing = false;
    bool playResult = true;
    QStringList calls;
    // How often the player has read the time: each progress tick reads it once.
    mutable int reads = 0;
    // Runs inside pause(), as a real sound output may run the event loop while it lets go.
    std::function<void()> onPause;
};

// Renders for a player under test: each writes a placeholder mix file and, while `hold` is set,
// waits until the test finishes it; its result spans the clips' latest end.
class StandInRenders {
public:
    using RenderError = TimelineRenderer::RenderError;

    TimelinePlayer::RenderFunction function()
    {
        return [this](TimelinePlayer::SharedClips clips, QString, QString destination,
                      std::vector<MediaLane>, CancellationToken cancel, TimelineMixProgress) {
            return render(*clips, std::move(destination), std::move(cancel));
        };
    }

    QCoro::Task<TimelineRenderer::FileRenderResult>
    render(std::vector<TimelineClip> clips, QString destination, CancellationToken cancel)
    {
        QFile file(destination);
        file.open(QIODevice::WriteOnly);
        file.write("mix");
        file.close();
        destinations.append(destination);
        if (hold) {
            auto latch = std::make_shared<QPromise<void>>();
            latch->start();
            latches.push_back(latch);
            QFuture<void> opened = latch->future();
            co_await opened;
        }
        if (cancel.isCancelled())
            throw RenderError::makeCancelled();
        if (failRenders)
            throw RenderError::makeEmptyTimeline();
        double end = 0;
        for (const TimelineClip &clip : clips)
            end = std::max(end, clip.endTime());
        co_return TimelineRenderer::FileRenderResult{24000, end,  int64_t(end * 24000),
                                                     -20.0, -3.0, false};
    }

    bool hold = true;
    bool failRenders = false;
    std::vector<std::shared_ptr<QPromise<void>>> latches;
    QStringList destinations;
};

// Outputs for a player under test, one per opened mix.
inline TimelinePlayer::PlayerFactory
standInOutputs(std::vector<std::shared_ptr<FakeOutput>> &outputs)
{
    return [&outputs](const QString &) -> std::shared_ptr<TimelineAudioPlayback> {
        outputs.push_back(std::make_shared<FakeOutput>());
        return outputs.back();
    };
}

// Three dialogue clips 2 s long at 0, 4.5 and 9 s, their takes written into `folder`.
inline Timeline threeClipTimeline(const QString &folder)
{
    QDir().mkpath(folder);
    Timeline timeline;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("take-%1.wav").arg(i);
        FloatWAVWriter writer(QDir(folder).filePath(name), 24000);
        writer.write(std::vector<float>(48000, 0.1f));
        writer.close();
        TimelineClip clip = speech(name, 24000, 2, i * 4.5);
        clip.takes.front().createdAt = QDateTime::currentDateTimeUtc();
        timeline.clips.push_back(clip);
    }
    return timeline;
}

// `stored` is `before` (a threeClipTimeline) with the second clip moved to 5.5 s and the first
// trimmed to end at 1.5 s, and nothing else changed.
inline void expectSecondMovedAndFirstTrimmed(const Timeline &stored, const Timeline &before)
{
    Timeline expected = before;
    expected.clips[1].startTime = 5.5;
    expected.clips[0].outPointSeconds = 1.5;
    ASSERT_EQ(stored.clips.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stored.clips[i].id, expected.clips[i].id);
        EXPECT_DOUBLE_EQ(stored.clips[i].startTime, expected.clips[i].startTime) << i;
        EXPECT_DOUBLE_EQ(stored.clips[i].outPointSeconds, expected.clips[i].outPointSeconds) << i;
        EXPECT_EQ(stored.clips[i].inPointSeconds, 0);
        EXPECT_EQ(stored.clips[i].takes.size(), 1u);
        EXPECT_EQ(stored.clips[i].takes.front().audioFilename,
                  expected.clips[i].takes.front().audioFilename);
    }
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

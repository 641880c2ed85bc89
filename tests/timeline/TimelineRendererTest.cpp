#include "timeline/SoftClip.h"
#include "timeline/TimelineRenderer.h"

#include "audio/AudioErrors.h"
#include "audio/AudioFixtures.h"
#include "audio/WAVBytes.h"
#include "TimelineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace quenla;
using namespace quenla::test;
using quenla::TimelineRenderer::FileRenderResult;
using quenla::TimelineRenderer::RenderError;

namespace {

QString outputPath(const QString &name = QStringLiteral("mix.wav"))
{
    return QDir(currentEnvironment().tempDir()).filePath(name);
}

struct Render {
    FileRenderResult result;
    std::vector<float> samples;
    int fileRate = 0;
};

Render render(const std::vector<TimelineClip> &clips, const std::vector<MediaLane> &lanes = {},
              int64_t chunk = TimelineRenderer::kChunkFrameCount,
              std::optional<int> preferredRate = std::nullopt)
{
    Render out;
    out.result = TimelineRenderer::renderToWAV({.clips = clips,
                                                .audioDirectory = audioFolder(),
                                                .destination = outputPath(),
                                                .preferredSampleRate = preferredRate,
                                                .mediaLanes = lanes,
                                                .chunkFrameCount = chunk});
    out.samples = readMonoFile(outputPath(), &out.fileRate);
    return out;
}

// The error a render throws, or nothing when it succeeds.
std::optional<RenderError> renderError(const std::vector<TimelineClip> &clips,
                                       const std::vector<MediaLane> &lanes = {},
                                       int64_t chunk = TimelineRenderer::kChunkFrameCount,
                                       const std::function<bool()> &shouldCancel = {})
{
    try {
        TimelineRenderer::renderToWAV({.clips = clips,
                                       .audioDirectory = audioFolder(),
                                       .destination = outputPath(),
                                       .mediaLanes = lanes,
                                       .chunkFrameCount = chunk,
                                       .shouldCancel = shouldCancel});
    } catch (const RenderError &error) {
        return error;
    }
    return std::nullopt;
}

std::vector<float> constant(int64_t frames, float value)
{
    return std::vector<float>(static_cast<size_t>(frames), value);
}

std::vector<float> noise(int64_t frames, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (float &sample : samples)
        sample = uniform(generator);
    return samples;
}

// Collects the log lines of one category while it lives.
class LogCapture {
public:
    explicit LogCapture(const char *category)
        : m_category(category)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && context.category &&
            qstrcmp(context.category, s_current->m_category) == 0) {
            QMutexLocker lock(&s_current->m_mutex);
            s_current->m_lines.append(message);
        }
    }

    static inline LogCapture *s_current = nullptr;
    const char *m_category;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace

TEST(TimelineRenderer, softClipsALoneClipAtItsClampedGain)
{
    const QString dc = writeTake(QStringLiteral("dc.wav"), 24000, constant(24000, 0.5f));
    struct Case {
        double clipVolume;
        double laneVolume;
        float expected;
    };
    const Case cases[] = {
        {1, 1, std::tanh(0.5f)}, // about 0.46212
        {5, 1, std::tanh(2.0f)}, // the product is held at 4: about 0.96403
        {2, 3, std::tanh(2.0f)}, {0.5, 0.5, std::tanh(0.125f)}, {-1, 1, 0.0f}, {2, -1, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.clipVolume << " x " << c.laneVolume);
        MediaLane lane = makeLane();
        lane.volume = c.laneVolume;
        TimelineClip clip = speech(dc, 24000, 1.0);
        clip.volume = c.clipVolume;
        clip.laneID = lane.id;
        clip.outPointSeconds = 0.73;
        const Render out = render({clip}, {lane});
        EXPECT_EQ(out.result.sampleRate, 24000);
        EXPECT_DOUBLE_EQ(out.result.totalDurationSeconds, 0.73);
        EXPECT_EQ(out.result.renderedFrameCount, 17520);
        EXPECT_FALSE(out.result.integratedLUFS || out.result.peakDB || out.result.isClipping);
        ASSERT_EQ(out.samples.size(), 17520u);
        EXPECT_FLOAT_EQ(out.samples.front(), c.expected);
        EXPECT_FLOAT_EQ(out.samples.back(), c.expected);
    }
    EXPECT_NEAR(std::tanh(0.5f), 0.46212f, 1e-5);

    // Other readers see the same file: one channel of 32-bit float at the render rate.
    const QString probe = QString::fromUtf8(
        runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-show_streams"), outputPath()}));
    EXPECT_TRUE(probe.contains(QStringLiteral("codec_name=pcm_f32le"))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QStringLiteral("channels=1\n")));
    EXPECT_TRUE(probe.contains(QStringLiteral("sample_rate=24000\n")));
    EXPECT_TRUE(
        QString::fromUtf8(runTool(QStringLiteral("sox"), {QStringLiteral("--i"), outputPath()}))
            .contains(QStringLiteral("17520 samples")));
}

TEST(TimelineRenderer, followsTheMixRulesAtTheEdges)
{
    const QString dc = writeTake(QStringLiteral("dc.wav"), 24000, constant(12000, 0.5f));
    const QString quiet = writeTake(QStringLiteral("quiet.wav"), 24000, constant(12000, 0.0f));
    const float on = std::tanh(0.5f);

    struct Case {
        const char *name;
        std::function<void(std::vector<TimelineClip> &, std::vector<MediaLane> &)> build;
        int64_t frames;
        // (frame, expected sample) pairs
        std::vector<std::pair<int64_t, float>> expected;
    };
    const std::vector<Case> cases = {
        {"in point beyond the file is silence that still counts and still ducks",
         [&](auto &clips, auto &lanes) {
             MediaLane music = makeLane();
             music.duckingEnabled = true;
             music.duckingAmountDB = -12;
             music.duckingAttack = 0.1;
             music.duckingRelease = 0.5;
             lanes = {music};
             TimelineClip voice = speech(dc, 24000, 3.0);
             voice.inPointSeconds = 2.0; // the file holds 0.5 s
             clips = {voice, media(dc, 24000, 0.5, 0, music.id)};
         },
         24000,
         {{0, on},
          {11999, std::tanh(0.5f * float(0.2512 + 0.7488 * std::pow(1 - 1.0 / 2400, 12000)))},
          {12000, 0.0f},
          {23999, 0.0f}}},
        {"a one-frame clip with a fade renders 0",
         [&](auto &clips, auto &) {
             TimelineClip clip = speech(dc, 24000, 1.0 / 24000);
             clip.fadeInSeconds = 1.0;
             clips = {clip};
         },
         1,
         {{0, 0.0f}}},
        {"solo silences other lanes and lane-less media but not dialogue",
         [&](auto &clips, auto &lanes) {
             MediaLane solo = makeLane(QStringLiteral("Solo"));
             solo.isSolo = true;
             const MediaLane other = makeLane(QStringLiteral("Other"));
             lanes = {solo, other};
             clips = {media(dc, 24000, 0.1, 0.0, solo.id), media(dc, 24000, 0.1, 0.1, other.id),
                      media(dc, 24000, 0.1, 0.2), media(dc, 24000, 0.1, 0.3, QUuid::createUuid()),
                      speech(dc, 24000, 0.1, 0.4)};
         },
         12000,
         {{100, on}, {2500, 0.0f}, {4900, 0.0f}, {7300, 0.0f}, {9700, on}}},
        {"a muted and soloed lane is silent, and lane mute spares dialogue",
         [&](auto &clips, auto &lanes) {
             MediaLane lane = makeLane();
             lane.isSolo = true;
             lane.isMuted = true;
             lanes = {lane};
             TimelineClip voice = speech(dc, 24000, 0.1, 0.1);
             voice.laneID = lane.id;
             clips = {media(dc, 24000, 0.1, 0.0, lane.id), voice};
         },
         4800,
         {{100, 0.0f}, {2500, on}}},
        {"a muted clip still lengthens the render",
         [&](auto &clips, auto &) {
             TimelineClip late = speech(dc, 24000, 0.5, 0.5);
             late.isMuted = true;
             clips = {speech(dc, 24000, 0.25), late};
         },
         24000,
         {{0, on}, {5999, on}, {6000, 0.0f}, {18000, 0.0f}}},
        {"media without a lane and on an unknown lane sum without ducking",
         [&](auto &clips, auto &lanes) {
             MediaLane ducked = makeLane();
             ducked.duckingEnabled = true;
             ducked.duckingAmountDB = -40;
             lanes = {ducked};
             clips = {speech(quiet, 24000, 0.5), media(dc, 24000, 0.5),
                      media(dc, 24000, 0.5, 0, QUuid::createUuid())};
         },
         12000,
         {{0, std::tanh(1.0f)}, {11999, std::tanh(1.0f)}}},
        {"overlapping dialogue clips add before the soft clip",
         [&](auto &clips, auto &) {
             clips = {speech(dc, 24000, 0.5), speech(dc, 24000, 0.5, 0.25)};
         },
         18000,
         {{5999, on}, {6000, std::tanh(1.0f)}, {11999, std::tanh(1.0f)}, {12000, on}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TimelineClip> clips;
        std::vector<MediaLane> lanes;
        c.build(clips, lanes);
        const Render out = render(clips, lanes, 4000);
        ASSERT_EQ(int64_t(out.samples.size()), c.frames);
        for (const auto &[frame, value] : c.expected)
            EXPECT_NEAR(out.samples[size_t(frame)], value, 2e-4) << "frame " << frame;
    }
}

TEST(TimelineRenderer, refusesWhatItCannotRender)
{
    const QString dc = writeTake(QStringLiteral("dc.wav"), 24000, constant(2400, 0.5f));
    EXPECT_EQ(renderError({})->kind(), RenderError::emptyTimeline);
    EXPECT_EQ(renderError({})->description(),
              QStringLiteral("The timeline has no audio to render."));
    EXPECT_EQ(renderError({speech(dc, 24000, 0.00001)})->kind(), RenderError::emptyTimeline);
    TimelineClip beforeTheStart = speech(dc, 24000, 0.1, -0.5);
    EXPECT_EQ(renderError({beforeTheStart})->kind(), RenderError::emptyTimeline);
    EXPECT_FALSE(QFile::exists(outputPath()));

    const std::optional<RenderError> chunk = renderError({speech(dc, 24000, 0.1)}, {}, 0);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->kind(), RenderError::invalidOutputFormat);
    EXPECT_EQ(chunk->description(),
              QStringLiteral("Quenla could not create the timeline audio format."));

    // 12.5 hours at 24 kHz is more float data than a 32-bit RIFF size describes: refused before
    // anything is written, instead of a file whose sizes wrapped.
    TimelineClip late = speech(dc, 24000, 0.1, 12.5 * 3600);
    {
        QFile old(outputPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous render");
    }
    EXPECT_EQ(renderError({late})->kind(), RenderError::invalidOutputFormat);
    EXPECT_EQ(readAll(outputPath()), "previous render");
    // Just under the limit the length is accepted (checked without rendering 4 GiB: the rate of
    // a 1 Hz timeline keeps the file small).
    TimelineClip slow = speech(dc, 1, 0.1, 1000.0);
    EXPECT_FALSE(renderError({slow}));
}

TEST(TimelineRenderer, stopsBeforeTheNextChunkWhenCancelled)
{
    const QString dc = writeTake(QStringLiteral("dc.wav"), 24000, constant(24000, 0.5f));
    int asked = 0;
    const std::optional<RenderError> error =
        renderError({speech(dc, 24000, 1.0)}, {}, 4096, [&asked] { return ++asked >= 2; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RenderError::cancelled);
    EXPECT_EQ(error->description(), QStringLiteral("Timeline rendering was cancelled."));
    EXPECT_EQ(asked, 2);
    // The partial file holds the first chunk and says so in its header.
    const std::vector<float> partial = readMonoFile(outputPath());
    ASSERT_EQ(partial.size(), 4096u);
    EXPECT_EQ(partial.back(), std::tanh(0.5f));
}

TEST(TimelineRenderer, carriesTheDuckGainAcrossChunks)
{
    // Silent speech for the first second over a steady music bed: the music's gain is the
    // one-pole smoother itself, read back through the soft clip.
    const QString quiet = writeTake(QStringLiteral("quiet.wav"), 24000, constant(24000, 0.0f));
    const QString bed = writeTake(QStringLiteral("bed.wav"), 24000, constant(72000, 0.5f));
    MediaLane music = makeLane();
    music.duckingEnabled = true;
    music.duckingAmountDB = -12;
    music.duckingAttack = 0.1;
    music.duckingRelease = 0.5;
    const double duck = std::pow(10.0, -12.0 / 20);
    auto gainAt = [](const std::vector<float> &samples, int64_t frame) {
        return std::atanh(double(samples[size_t(frame)])) / 0.5;
    };
    for (const int64_t chunk : {int64_t(65536), int64_t(4096), int64_t(1000)}) {
        SCOPED_TRACE(chunk);
        const Render out = render({speech(quiet, 24000, 1.0), media(bed, 24000, 3.0, 0, music.id)},
                                  {music}, chunk);
        ASSERT_EQ(out.samples.size(), 72000u);
        // Falling by 1/2400 of the remaining distance per frame while speech plays.
        for (const int64_t k : {int64_t(0), int64_t(2399), int64_t(9000), int64_t(23999)}) {
            const double expected = duck + (1 - duck) * std::pow(1 - 1.0 / 2400, double(k + 1));
            EXPECT_NEAR(gainAt(out.samples, k), expected, 1e-4) << "frame " << k;
        }
        EXPECT_NEAR(gainAt(out.samples, 23999), 0.2512, 1e-4);
        // Rising back by 1/12000 of the distance per frame afterwards.
        const double low = gainAt(out.samples, 23999);
        for (const int64_t m : {int64_t(1), int64_t(6000), int64_t(48000)}) {
            const double expected = 1 - (1 - low) * std::pow(1 - 1.0 / 12000, double(m));
            EXPECT_NEAR(gainAt(out.samples, 23999 + m), expected, 1e-4) << "frame " << 23999 + m;
        }
    }

    // A lane's gain holds still through chunks where none of its clips plays.
    const Render gap = render({speech(quiet, 24000, 1.0), media(bed, 24000, 0.5, 0, music.id),
                               media(bed, 24000, 0.5, 2.0, music.id)},
                              {music}, 12000);
    const double held = gainAt(gap.samples, 11999);
    EXPECT_NEAR(gainAt(gap.samples, 48000), held + (1 - held) / 12000, 1e-4);
}

TEST(TimelineRenderer, rendersAtTheHighestTakeRate)
{
    const QString music48 = writeTake(QStringLiteral("m48.wav"), 48000, constant(4800, 0.25f));
    const QString voice24 = writeTake(QStringLiteral("v24.wav"), 24000, constant(2400, 0.5f));
    const QString effect8 = writeTake(QStringLiteral("e8.wav"), 8000, constant(800, 0.5f));
    struct Case {
        std::vector<TimelineClip> clips;
        int rate;
    };
    const Case cases[] = {
        {{speech(voice24, 24000, 0.1), media(music48, 48000, 0.1)}, 48000},
        // An effect imported before generation is listed first; it must not set the rate.
        {{media(effect8, 8000, 0.1), speech(voice24, 24000, 0.1)}, 24000},
        {{speech(voice24, 24000, 0.1)}, 24000},
    };
    for (const Case &c : cases) {
        const Render out = render(c.clips);
        EXPECT_EQ(out.result.sampleRate, c.rate);
        EXPECT_EQ(out.fileRate, c.rate);
        EXPECT_EQ(out.result.renderedFrameCount, c.rate / 10);
    }
    // A caller's rate wins.
    EXPECT_EQ(render(cases[0].clips, {}, 65536, 16000).fileRate, 16000);
}

TEST(TimelineRenderer, resamplesByLinearInterpolationFromTheTargetFrame)
{
    // The reference: the source window each chunk reads, interpolated from that chunk's start.
    auto reference = [](const std::vector<float> &source, int sourceRate, int targetRate,
                        int64_t targetOffset, int64_t frameCount) {
        std::vector<float> out(size_t(frameCount), 0.0f);
        const double ratio = double(sourceRate) / targetRate;
        const double p0 = double(sourceRate) * double(targetOffset) / targetRate;
        const auto f = std::max<int64_t>(0, int64_t(std::floor(p0)));
        const auto wanted = std::max<int64_t>(
            int64_t(std::ceil(double(sourceRate) * double(frameCount + 1) / targetRate)) + 2, 2);
        const int64_t remaining = int64_t(source.size()) - f;
        if (remaining <= 0)
            return out;
        const int64_t read = std::min(remaining, wanted);
        for (int64_t i = 0; i < frameCount; ++i) {
            const double p = (p0 - double(f)) + ratio * double(i);
            const auto index = int64_t(std::floor(p));
            if (index >= read)
                break;
            const int64_t next = std::min(read - 1, index + 1);
            const float a = source[size_t(f + index)];
            const float b = source[size_t(f + next)];
            out[size_t(i)] = a + (b - a) * float(p - double(index));
        }
        return out;
    };

    const std::vector<float> source = noise(44100 * 3, 7);
    const QString take = writeTake(QStringLiteral("n44.wav"), 44100, source);
    const QString silent = writeTake(QStringLiteral("z48.wav"), 48000, constant(480, 0.0f));
    TimelineClip clip = speech(take, 44100, 3.0, 0.5);
    clip.inPointSeconds = 0.25;
    const int64_t chunk = 65536;
    const Render out = render({clip, media(silent, 48000, 0.01)}, {}, chunk);
    ASSERT_EQ(out.result.sampleRate, 48000);
    ASSERT_EQ(out.samples.size(), size_t(3.25 * 48000));

    std::mt19937 generator(22);
    std::uniform_int_distribution<int64_t> frames(24000, int64_t(out.samples.size()) - 1);
    std::vector<int64_t> picks(20);
    for (int64_t &pick : picks)
        pick = frames(generator);
    picks.push_back(int64_t(out.samples.size()) - 1); // the very end of the file
    for (const int64_t frame : picks) {
        // The clip starts at frame 24000 and reads from its in point, frame 12000 at 48 kHz.
        const int64_t chunkStart = frame / chunk * chunk;
        const int64_t s = std::max<int64_t>(24000, chunkStart);
        const int64_t sourceOffset = 12000 + (s - 24000);
        const int64_t count =
            std::min<int64_t>(chunkStart + chunk, int64_t(out.samples.size())) - s;
        const std::vector<float> expected = reference(source, 44100, 48000, sourceOffset, count);
        EXPECT_NEAR(out.samples[size_t(frame)], std::tanh(expected[size_t(frame - s)]), 1e-6)
            << "frame " << frame;
    }
}

TEST(TimelineRenderer, placesCompressedTakesFrameExactly)
{
    // A chirp leaves no two stretches alike: a placement off by even one frame shows.
    const int rate = 44100;
    std::vector<float> chirp(size_t(rate * 12));
    for (size_t i = 0; i < chirp.size(); ++i) {
        const double t = double(i) / rate;
        chirp[i] = float(0.6 * std::sin(2 * M_PI * (200 * t + 40 * t * t)));
    }
    const QString folder = audioFolder();
    const QString source = QDir(folder).filePath(QStringLiteral("chirp-source.wav"));
    writeTestWAV(source, rate, 1, WAVCoding::Float32, chirp);
    const QString mp3 = QDir(folder).filePath(QStringLiteral("chirp.mp3"));
    encodeWithFFmpeg(source, mp3,
                     {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                      QStringLiteral("192k")});
    const QString decoded = QDir(folder).filePath(QStringLiteral("chirp-decoded.wav"));
    encodeWithFFmpeg(mp3, decoded, {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});

    auto placed = [&](const QString &name) {
        TimelineClip clip = media(name, rate, 12.0, 2.5);
        clip.inPointSeconds = 10.0;
        return render({clip}).samples;
    };
    const std::vector<float> fromMP3 = placed(QStringLiteral("chirp.mp3"));
    const std::vector<float> fromWAV = placed(QStringLiteral("chirp-decoded.wav"));
    ASSERT_EQ(fromMP3.size(), size_t(4.5 * rate));
    ASSERT_EQ(fromWAV.size(), fromMP3.size());
    double best = 1e9;
    for (int lag = -1; lag <= 1; ++lag) {
        double worst = 0;
        for (size_t i = size_t(2.6 * rate); i < size_t(4.4 * rate); ++i)
            worst =
                std::max(worst, double(std::fabs(fromMP3[i] - fromWAV[size_t(int64_t(i) + lag)])));
        best = std::min(best, worst);
    }
    EXPECT_LT(best, 1e-5);
    EXPECT_EQ(fromMP3[size_t(2.5 * rate) - 1], 0.0f);
}

TEST(TimelineRenderer, readsTakesOnlyInsideTheAudioFolder)
{
    // A readable x.wav one level up: opening it would make the render succeed.
    const QString outside = QDir(audioFolder()).filePath(QStringLiteral("../x.wav"));
    writeTestWAV(outside, 24000, 1, WAVCoding::PCM16, constant(2400, 0.5f));
    writeTake(QStringLiteral("ok.wav"), 24000, constant(2400, 0.5f));
    QFile junk(QDir(audioFolder()).filePath(QStringLiteral("junk.wav")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not audio at all, but named like it");
    junk.close();

    struct Case {
        QString filename;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("../x.wav"), QStringLiteral("Quenla could not read x.wav.")},
        {QStringLiteral("missing.wav"), QStringLiteral("Quenla could not read missing.wav.")},
        {QStringLiteral("junk.wav"), QStringLiteral("Quenla could not read junk.wav.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filename.toStdString());
        LogCapture log("com.quenla.app.TimelineRenderer");
        const std::optional<RenderError> error = renderError(
            {speech(QStringLiteral("ok.wav"), 24000, 0.1), speech(c.filename, 24000, 0.1, 0.05)});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RenderError::unreadableAudio);
        EXPECT_EQ(error->description(), c.message);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Failed to read ")))
            << log.lines().front().toStdString();
    }
    // A muted clip is never read, so its missing file does not stop the render.
    TimelineClip muted = speech(QStringLiteral("missing.wav"), 24000, 0.1);
    muted.isMuted = true;
    EXPECT_FALSE(renderError({speech(QStringLiteral("ok.wav"), 24000, 0.1), muted}));
}

TEST(TimelineRenderer, shapesFadesAndReplacesTheOldFile)
{
    const QString dc = writeTake(QStringLiteral("dc.wav"), 24000, constant(24000, 0.5f));
    TimelineClip clip = speech(dc, 24000, 1.0);
    clip.fadeInSeconds = 0.1;
    clip.fadeOutSeconds = 2.0; // longer than half the clip: shortened to half of it

    const QString nested =
        QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("a/b/mix.wav"));
    const TimelineRenderer::RenderRequest request{
        .clips = {clip}, .audioDirectory = audioFolder(), .destination = nested};
    TimelineRenderer::renderToWAV(request);
    TimelineRenderer::renderToWAV(request); // over its own previous file
    const std::vector<float> out = readMonoFile(nested);
    ASSERT_EQ(out.size(), 24000u);
    auto gain = [&](int64_t x) { return std::atanh(double(out[size_t(x)])) / 0.5; };
    EXPECT_EQ(out[0], 0.0f);
    // Inside both ramps the factors multiply: x ÷ 2400 for the fade-in, (23999 − x) ÷ 12000 for
    // the fade-out.
    for (const int64_t x : {int64_t(1), int64_t(1200), int64_t(2399), int64_t(2400), int64_t(11999),
                            int64_t(12000), int64_t(18000), int64_t(23999)}) {
        double factor = 1;
        if (x < 2400)
            factor *= double(x) / 2400;
        if (23999 - x < 12000)
            factor *= double(23999 - x) / 12000;
        EXPECT_NEAR(gain(x), factor, 1e-5) << "frame " << x;
    }
}

TEST(SoftClip, isTanhRoundedToTheNearestFloat)
{
    // Every float step across the working range near 0, and a dense sweep beyond it.
    int64_t checked = 0;
    int64_t inexact = 0;
    auto check = [&](float x) {
        const float expected = float(std::tanh(double(x)));
        const float got = softClip(x);
        ++checked;
        if (got != expected) {
            ++inexact;
            // Never more than one step from the nearest float.
            ASSERT_TRUE(got == std::nextafter(expected, 2.0f) ||
                        got == std::nextafter(expected, -2.0f))
                << "tanh(" << x << ") gave " << got << ", nearest " << expected;
        }
    };
    for (float x = 1e-30f; x < 1e-3f; x *= 1.001f) {
        check(x);
        check(-x);
    }
    for (float x = 1e-3f; x < 12.0f; x += 1.7e-5f) {
        check(x);
        check(-x);
    }
    EXPECT_LT(double(inexact) / double(checked), 1e-4);
    EXPECT_EQ(softClip(0.0f), 0.0f);
    EXPECT_TRUE(std::signbit(softClip(-0.0f)));
    EXPECT_EQ(softClip(INFINITY), 1.0f);
    EXPECT_EQ(softClip(-INFINITY), -1.0f);
    EXPECT_EQ(softClip(40.0f), 1.0f);
    EXPECT_TRUE(std::isnan(softClip(NAN)));
}

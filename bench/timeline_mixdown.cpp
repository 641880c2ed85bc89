// Timeline mixdown and waveform peaks on long projects, for whole-process runs beside sox and
// ffmpeg (bench/peers/timeline_mixdown.sh):
//   --fixtures DIR MINUTES      writes the takes of a three-lane timeline into DIR, and the three
//                               lanes as 24 kHz mono files for the peers
//   --render DIR MINUTES OUT [--meter]   mixes that timeline into OUT
//   --peaks FILE                peaks of FILE at 80 per second (its cache file is removed first)
//   --cold-play DIR MINUTES     the bare mix time of that timeline, then the timeline player's time
//                               from play() to sounding on the default output device
// Without arguments, Google Benchmark times a one-minute mixdown.
#include "audio/FloatWAVWriter.h"
#include "projects/MediaLane.h"
#include "projects/TimelineClip.h"
#include "projects/ProjectsService.h"
#include "timeline/TimelinePlayer.h"
#include "timeline/TimelineRenderer.h"
#include "timeline/WaveformExtractor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <exception>
#include <numbers>
#include <random>
#include <vector>

using namespace quenla;

namespace {

// The three kinds of source differ in sample rate, so a mix at any one rate has to convert at
// least two of them.
constexpr int kSpeechRate = 24000;
constexpr int kMusicRate = 48000;
constexpr int kEffectRate = 44100;
// Takes lie end to end, so a minute holds 60 / 6 = 10 of them; effects start 10 s apart, 6 to the
// minute. writeFixtures and timelineClips both count from these two values.
constexpr double kTakeSeconds = 6;
constexpr double kEffectEvery = 10;

// Clips name their lane by id, so timelineClips and timelineLanes have to share these values.
const QUuid kMusicLane{QStringLiteral("{6C1E0B7A-3D2F-4E8A-9B1C-0D2E3F405162}")};
const QUuid kEffectsLane{QStringLiteral("{0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9}")};

// 16-bit PCM WAV, as the engine's takes and most imported media are.
void writePCM16(const QString &path, int rate, int channels, const std::vector<float> &samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    // The samples come with their channels interleaved and take two bytes each: a 6 s take of
    // 144,000 samples gives 288,000 bytes.
    const auto dataBytes = uint32_t(samples.size() * 2);
    char header[44];
    auto put32 = [&header](int at, uint32_t value) { qToLittleEndian(value, header + at); };
    auto put16 = [&header](int at, uint16_t value) { qToLittleEndian(value, header + at); };
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36: 288,036 for a
    // 6 s take.
    put32(4, dataBytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, uint16_t(channels));
    put32(24, uint32_t(rate));
    put32(28, uint32_t(rate * channels * 2));
    put16(32, uint16_t(channels * 2));
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, dataBytes);
    file.write(header, 44);
    std::vector<int16_t> pcm(samples.size());
    // Clamping comes before scaling, so a sample beyond full scale stops at 32767 or -32767
    // instead of overflowing 16 bits; 0.5 becomes 16384.
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = qToLittleEndian(int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767)));
    file.write(reinterpret_cast<const char *>(pcm.data()), qint64(pcm.size() * 2));
}

// A sine gated by the positive half of a 1.3 Hz wave, so bursts of about 0.38 s alternate with
// silences of the same length, much like phrases with pauses. The pitch steps from 140 to 196 Hz
// and repeats after nine takes: take 10 has 147 Hz. The result depends on the index alone, so
// repeated runs write the same takes.
std::vector<float> speechTake(int index)
{
    const auto frames = size_t(kTakeSeconds * kSpeechRate);
    std::vector<float> samples(frames);
    const double pitch = 140 + 7 * (index % 9);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kSpeechRate;
        const double envelope = std::max(0.0, std::sin(2 * std::numbers::pi * 1.3 * t));
        samples[i] = float(0.5 * envelope * std::sin(2 * std::numbers::pi * pitch * t));
    }
    return samples;
}

// One second of noise that fades linearly towards zero; its length must agree with the 1.0 s
// duration timelineClips gives an effect. Seeding with the index makes effects differ from one
// another but repeat from run to run.
std::vector<float> effect(int index)
{
    std::mt19937 generator{static_cast<unsigned>(index)};
    std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
    std::vector<float> samples(kEffectRate);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = noise(generator) * float(1 - double(i) / double(samples.size()));
    return samples;
}

// The music bed: a slow chord, stereo, written minute by minute into one file.
void writeMusic(const QString &path, int minutes, FloatWAVWriter *lane)
{
    // Widened before multiplying, so the product is formed in 64 bits. One minute is 2,880,000
    // frames.
    const int64_t frames = int64_t(minutes) * 60 * kMusicRate;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write music");
    char header[44] = {};
    auto put32 = [&header](int at, uint32_t value) { qToLittleEndian(value, header + at); };
    auto put16 = [&header](int at, uint16_t value) { qToLittleEndian(value, header + at); };
    std::memcpy(header, "RIFF", 4);
    // Four bytes a frame: two channels of 16 bits. The length is known in advance, so the header
    // goes out first and needs no patching after the samples.
    put32(4, uint32_t(frames * 4 + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, kMusicRate);
    put32(28, kMusicRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, uint32_t(frames * 4));
    file.write(header, 44);
    std::vector<int16_t> block;
    std::vector<float> laneBlock;
    // Each pass handles one second, so memory stays the same however long the project is: 96,000
    // interleaved values for the file and 24,000 for the lane.
    for (int64_t start = 0; start < frames; start += kMusicRate) {
        block.clear();
        laneBlock.clear();
        for (int64_t i = start; i < std::min(frames, start + kMusicRate); ++i) {
            // Time comes from the absolute frame number, not the position in the block, so the
            // waves run on without a click where two blocks meet.
            const double t = double(i) / kMusicRate;
            // The two amplitudes add up to at most 0.3 in either channel, so the conversion to 16
            // bits below needs no clamp.
            const double left = 0.2 * std::sin(2 * std::numbers::pi * 110 * t) +
                                0.1 * std::sin(2 * std::numbers::pi * 164.8 * t);
            const double right = 0.2 * std::sin(2 * std::numbers::pi * 138.6 * t) +
                                 0.1 * std::sin(2 * std::numbers::pi * 220 * t);
            block.push_back(qToLittleEndian(int16_t(std::lround(left * 32767))));
            block.push_back(qToLittleEndian(int16_t(std::lround(right * 32767))));
            // Keeping the even frames halves 48 kHz to the lane's 24 kHz. No filter is needed
            // first, as the highest tone is 220 Hz, far below the 12 kHz limit of the lower rate.
            if ((i & 1) == 0)
                laneBlock.push_back(float((left + right) / 2));
        }
        file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * 2));
        lane->write(laneBlock);
    }
}

// Describes the files of writeFixtures without opening them: names, rates and durations are
// restated here and must change together with that function. The list runs speech, music, effects,
// so it is not in start order as a whole.
std::vector<TimelineClip> timelineClips(int minutes)
{
    auto clip = [](TimelineClip::Kind kind, const QString &name, int rate, double duration,
                   double start, std::optional<QUuid> lane) {
        TimelineClip made;
        made.id = QUuid::createUuid();
        made.kind = kind;
        TimelineClip::Take take{QUuid::createUuid(), name, duration, rate,
                                QDateTime::currentDateTimeUtc()};
        made.takes = {take};
        // The clip has a single take, and the active id must be that take's id for the two to
        // match.
        made.activeTakeID = take.id;
        made.startTime = start;
        made.laneID = lane;
        return made;
    };
    std::vector<TimelineClip> clips;
    // For one minute, ten clips starting at 0, 6 and so on up to 54 s, none of them assigned to a
    // lane.
    const int takes = int(minutes * 60 / kTakeSeconds);
    for (int i = 0; i < takes; ++i)
        clips.push_back(clip(TimelineClip::Kind::generated, QStringLiteral("take-%1.wav").arg(i),
                             kSpeechRate, kTakeSeconds, i * kTakeSeconds, std::nullopt));
    clips.push_back(clip(TimelineClip::Kind::imported, QStringLiteral("music.wav"), kMusicRate,
                         minutes * 60.0, 0, kMusicLane));
    // For one minute, six effects at 3, 13 and so on up to 53 s. The 3 s offset must match the one
    // writeFixtures uses in the peers' effects lane.
    const int effects = int(minutes * 60 / kEffectEvery);
    for (int i = 0; i < effects; ++i)
        clips.push_back(clip(TimelineClip::Kind::imported, QStringLiteral("fx-%1.wav").arg(i),
                             kEffectRate, 1.0, i * kEffectEvery + 3, kEffectsLane));
    return clips;
}

std::vector<MediaLane> timelineLanes()
{
    MediaLane music;
    music.id = kMusicLane;
    music.name = QStringLiteral("Music");
    music.volume = 0.8;
    // Ducking is set on the music lane alone; -12 dB is about a quarter of the amplitude. The
    // effects lane keeps the defaults for whatever is not set below.
    music.duckingEnabled = true;
    music.duckingAmountDB = -12;
    music.duckingAttack = 0.1;
    music.duckingRelease = 0.5;
    MediaLane effects;
    effects.id = kEffectsLane;
    effects.name = QStringLiteral("Effects");
    return {music, effects};
}

// Writes the same timeline twice: as the separate files that timelineClips names, and as three
// full-length lanes for the peers. Rendering more minutes than were written here would name takes
// and effects that do not exist.
void writeFixtures(const QString &folder, int minutes)
{
    QDir().mkpath(folder);
    QDir dir(folder);
    FloatWAVWriter speechLane(dir.filePath(QStringLiteral("lane-speech.wav")), kSpeechRate);
    const int takes = int(minutes * 60 / kTakeSeconds);
    for (int i = 0; i < takes; ++i) {
        const std::vector<float> take = speechTake(i);
        writePCM16(dir.filePath(QStringLiteral("take-%1.wav").arg(i)), kSpeechRate, 1, take);
        // The takes are already at the lane's rate and follow one another without gaps, so
        // appending them puts take i at i * 6 s, as in timelineClips.
        speechLane.write(take);
    }
    speechLane.close();

    FloatWAVWriter musicLane(dir.filePath(QStringLiteral("lane-music.wav")), kSpeechRate);
    writeMusic(dir.filePath(QStringLiteral("music.wav")), minutes, &musicLane);
    musicLane.close();

    FloatWAVWriter effectsLane(dir.filePath(QStringLiteral("lane-effects.wav")), kSpeechRate);
    const int effects = int(minutes * 60 / kEffectEvery);
    // One whole period of silence, 240,000 samples. Each effect is laid into a fresh copy, so the
    // lane also comes to 60 s a minute.
    const std::vector<float> gap(size_t(kEffectEvery * kSpeechRate), 0.0f);
    for (int i = 0; i < effects; ++i) {
        const std::vector<float> sound = effect(i);
        writePCM16(dir.filePath(QStringLiteral("fx-%1.wav").arg(i)), kEffectRate, 1, sound);
        // The peers' lane: the same sound at 24 kHz, three seconds into each ten.
        std::vector<float> lane(gap);
        // Takes the nearest earlier source sample without interpolation: k = 2 reads sample 3, and
        // the last, k = 23,999, reads 44,098 of 44,100. The sound fills samples 72,000 to 95,999
        // of its period.
        for (size_t k = 0; k < size_t(kSpeechRate); ++k)
            lane[size_t(3 * kSpeechRate) + k] = sound[k * kEffectRate / kSpeechRate];
        effectsLane.write(lane);
    }
    effectsLane.close();
}

void BM_MixdownOneMinute(benchmark::State &state)
{
    QTemporaryDir folder;
    // The fixtures and the request are made before the loop, so the timing covers the render
    // alone, to the same destination in each iteration.
    writeFixtures(folder.path(), 1);
    const TimelineRenderer::RenderRequest request{
        .clips = timelineClips(1),
        .audioDirectory = folder.path(),
        .destination = QDir(folder.path()).filePath(QStringLiteral("mix.wav")),
        .mediaLanes = timelineLanes()};
    for (auto _ : state) {
        const auto result = TimelineRenderer::renderToWAV(request);
        benchmark::DoNotOptimize(result.renderedFrameCount);
    }
}
BENCHMARK(BM_MixdownOneMinute)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const QStringList arguments = app.arguments();
        if (arguments.size() > 3 && arguments[1] == QLatin1String("--fixtures")) {
            // Text that is not a number counts as 0 minutes, which leaves a music file of just a
            // header and no takes or effects.
            writeFixtures(arguments[2], arguments[3].toInt());
            return 0;
        }
        if (arguments.size() > 4 && arguments[1] == QLatin1String("--render")) {
            const int minutes = arguments[3].toInt();
            // The flag is recognised only directly after OUT.
            const bool meter = arguments.size() > 5 && arguments[5] == QLatin1String("--meter");
            const auto result = TimelineRenderer::renderToWAV({.clips = timelineClips(minutes),
                                                               .audioDirectory = arguments[2],
                                                               .destination = arguments[4],
                                                               .mediaLanes = timelineLanes(),
                                                               .measureLevels = meter});
            std::printf("%lld frames at %d Hz", qlonglong(result.renderedFrameCount),
                        result.sampleRate);
            if (result.integratedLUFS)
                std::printf(", %.2f LUFS", *result.integratedLUFS);
            if (result.peakDB)
                std::printf(", peak %.2f dB", *result.peakDB);
            std::printf("\n");
            return 0;
        }
        if (arguments.size() > 3 && arguments[1] == QLatin1String("--cold-play")) {
            const int minutes = arguments[3].toInt();
            // The service works in a temporary folder of its own, and its audio directory for the
            // new project becomes a link to the fixtures. Only the parent is created, because
            // linking fails where an entry already exists; the target is absolute, as a relative
            // one would be resolved from the link's own place.
            QTemporaryDir projectsFolder;
            ProjectsService projects(projectsFolder.path());
            const QUuid projectID = QUuid::createUuid();
            const QString audio = projects.audioDirectory(projectID);
            QDir().mkpath(QFileInfo(audio).path());
            QFile::link(QDir(arguments[2]).absolutePath(), audio);
            Script script;
            script.id = QUuid::createUuid();
            script.timeline.clips = timelineClips(minutes);
            script.timeline.mediaLanes = timelineLanes();

            QElapsedTimer clock;
            clock.start();
            TimelineRenderer::renderToWAV(
                {.clips = script.timeline.clips,
                 .audioDirectory = audio,
                 .destination = QDir(projectsFolder.path()).filePath(QStringLiteral("bare.wav")),
                 .mediaLanes = script.timeline.mediaLanes});
            // Read before the player is built, and restarted after, so the player's construction
            // counts in neither time.
            const qint64 bare = clock.elapsed();
            TimelinePlayer player(projects);
            clock.restart();
            player.play(script, projectID);
            // While the render runs, the loop just delivers events. Once it is over, each pass
            // also calls resumePlaybackAfterLoad, and a false answer ends the wait without sound,
            // which the check below reports.
            while (!player.isPlaying() &&
                   (player.isRendering() || player.resumePlaybackAfterLoad()))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 cold = clock.elapsed();
            if (!player.isPlaying()) {
                std::fprintf(stderr, "%s\n",
                             qUtf8Printable(player.errorMessage().value_or(QString())));
                return 1;
            }
            std::printf("bare render %lld ms, cold play to sounding %lld ms, difference %lld ms\n",
                        qlonglong(bare), qlonglong(cold), qlonglong(cold - bare));
            player.stop();
            return 0;
        }
        if (arguments.size() > 2 && arguments[1] == QLatin1String("--peaks")) {
            // Without this the peaks could come from an earlier run's cache instead of the audio.
            // A cache file that is not there does no harm, as the result is ignored.
            QFile::remove(WaveformExtractor::cacheFilePath(arguments[2]));
            // waitFor runs an event loop until the coroutine finishes, so main can use the result
            // directly.
            const auto peaks = QCoro::waitFor(WaveformExtractor::peaks(arguments[2], 80));
            if (!peaks)
                return 1;
            std::printf("%zu peaks\n", peaks->peaks.size());
            return 0;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // Reached when no mode matched, which includes a mode's flag given with too few arguments.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

/*
 * These tests write small audio files, ask WaveformExtractor for their peaks at a given
 * resolution, and compare the answer with peaks computed independently here. They cover how frames
 * fall into buckets, the JSON cache beside the audio, the in-memory cache, unreadable or
 * out-of-folder names, and overlapping requests. The tests write into one shared audio folder and
 * the extractor remembers results, so each scenario needs its own file name. Within a test the
 * order of file writes and requests decides which cache can answer.
 */
#include "timeline/WaveformExtractor.h"

#include "audio/AudioFixtures.h"
#include "audio/WAVBytes.h"
#include "foundation/AtomicFile.h"
#include "TimelineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;
using namespace quenla::test;
using quenla::WaveformExtractor::Peaks;

namespace {

// Blocks on the coroutine by running a nested event loop, so a test can treat the request as a
// plain call. An empty optional means the audio gave no peaks.
std::optional<Peaks> peaksOf(const QString &path, int resolution)
{
    return QCoro::waitFor(WaveformExtractor::peaks(path, resolution));
}

// audioFolder() creates the folder on each call, so a path from here can be written to at once.
QString folderPath(const QString &name)
{
    return QDir(audioFolder()).filePath(name);
}

// Expected peaks straight from the rule: bucket = n ÷ trunc(n ÷ rate × resolution).
std::vector<float> bucketPeaks(const std::vector<float> &interleaved, int channels, int64_t bucket)
{
    std::vector<float> peaks;
    const int64_t frames = int64_t(interleaved.size()) / channels;
    // Steps in frames while the samples are interleaved, hence the multiplication by channels
    // below. The last bucket may be short: 10 frames with a bucket of 3 start at 0, 3, 6 and 9,
    // giving four peaks, the last from a single frame. A bucket of 0 would never end on a file
    // with frames.
    for (int64_t start = 0; start < frames; start += bucket) {
        float peak = 0;
        for (int64_t i = start * channels; i < std::min(start + bucket, frames) * channels; ++i)
            peak = std::max(peak, std::fabs(interleaved[size_t(i)]));
        // Peaks are capped at full scale, which the case with samples above 1 relies on.
        peaks.push_back(std::min(peak, 1.0f));
    }
    return peaks;
}

} // namespace

TEST(WaveformExtractor, bucketsFramesByTheRequestedResolution)
{
    struct Case {
        const char *name;
        int rate;
        int channels;
        std::vector<float> samples;
        int resolution;
        size_t peakCount;
        int64_t bucket;
    };
    std::vector<float> loud = sineSamples(2400, 24000, 50, 1, 1.5);
    std::vector<float> stereo = sineSamples(4800, 48000, 30, 2);
    for (size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] *= float(i % 7); // the right channel is louder in some buckets only
    // The bucket is worked out by hand for each case: 24000 frames at 24000 Hz and 80 per second
    // give 80 peaks of 300 frames. Two cases hit the limits: 100 frames make 0.33 of a peak,
    // truncated to 0, so one bucket takes the whole file; 5 frames at 8 Hz ask for 50 peaks, so
    // the bucket stops at 1 frame.
    const std::vector<Case> cases = {
        {"one second at 80", 24000, 1, sineSamples(24000, 24000, 7), 80, 80, 300},
        {"10 frames asking 3", 10, 1, sineSamples(10, 10, 1), 3, 4, 3},
        {"shorter than one peak", 24000, 1, sineSamples(100, 24000, 440), 80, 1, 100},
        {"samples above 1", 24000, 1, loud, 80, 8, 300},
        {"stereo takes the louder channel", 48000, 2, stereo, 80, 8, 600},
        {"more peaks than frames", 8, 1, sineSamples(5, 8, 1), 80, 5, 1},
        {"an empty file", 24000, 1, {}, 80, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folderPath(QString::fromLatin1(c.name) + QStringLiteral(".wav"));
        writeTestWAV(path, c.rate, c.channels, WAVCoding::Float32, c.samples);
        const std::optional<Peaks> peaks = peaksOf(path, c.resolution);
        ASSERT_TRUE(peaks);
        EXPECT_EQ(peaks->sampleRate, c.rate);
        EXPECT_EQ(peaks->resolution, c.resolution);
        ASSERT_EQ(peaks->peaks.size(), c.peakCount);
        // Exact equality is possible because the samples are stored as 32-bit floats, with no
        // rounding to an integer format.
        EXPECT_EQ(peaks->peaks, bucketPeaks(c.samples, c.channels, c.bucket));
    }
}

TEST(WaveformExtractor, readsCompressedFilesInTheSameBuckets)
{
    const QString source = folderPath(QStringLiteral("source.wav"));
    writeTestWAV(source, 44100, 2, WAVCoding::Float32, sineSamples(44100, 44100, 3, 2));
    const QString m4a = folderPath(QStringLiteral("song.m4a"));
    encodeWithFFmpeg(source, m4a, {QStringLiteral("-c:a"), QStringLiteral("aac")});
    const std::vector<float> decoded = decodeWithFFmpeg(m4a);
    // The frame count comes from the decoded audio, not from the source, because AAC encoding can
    // add padding.
    const int64_t frames = int64_t(decoded.size()) / 2;

    const std::optional<Peaks> peaks = peaksOf(m4a, 80);
    ASSERT_TRUE(peaks);
    // Were the count exactly 44100, the target would be 80 and the bucket 551, and the 20 frames
    // left over would make an 81st peak.
    const auto target = int64_t(double(frames) / 44100 * 80);
    const std::vector<float> expected = bucketPeaks(decoded, 2, frames / target);
    ASSERT_EQ(peaks->peaks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(peaks->peaks[i], expected[i], 1e-6) << "peak " << i;
}

TEST(WaveformExtractor, keepsPeaksInAFileBesideTheAudio)
{
    const QString path = folderPath(QStringLiteral("take.wav"));
    writeTestWAV(path, 24000, 1, WAVCoding::PCM16, sineSamples(24000, 24000, 5));
    const QString cache = folderPath(QStringLiteral("take.peaks.json"));
    EXPECT_EQ(WaveformExtractor::cacheFilePath(path), cache);
    // Only the last suffix is replaced, so earlier dots in the name survive, and a name without a
    // suffix just gains the ending.
    EXPECT_EQ(WaveformExtractor::cacheFilePath(QStringLiteral("/a/b.c.mp3")),
              QStringLiteral("/a/b.c.peaks.json"));
    EXPECT_EQ(WaveformExtractor::cacheFilePath(QStringLiteral("/a/plain")),
              QStringLiteral("/a/plain.peaks.json"));

    const std::optional<Peaks> at40 = peaksOf(path, 40);
    ASSERT_TRUE(at40);
    ASSERT_EQ(at40->peaks.size(), 40u);
    const QByteArray written = readAll(cache);
    EXPECT_FALSE(written.contains('\n')) << "written without indentation";
    const QJsonObject object = QJsonDocument::fromJson(written).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order they were
    // written in.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("peaks"), QStringLiteral("resolution"),
                                          QStringLiteral("sampleRate")}));
    EXPECT_EQ(object.value(u"resolution").toInt(), 40);
    EXPECT_EQ(decodeJsonData<Peaks>(written), *at40);

    // Another resolution is a miss that replaces the file.
    const std::optional<Peaks> at80 = peaksOf(path, 80);
    ASSERT_TRUE(at80);
    EXPECT_EQ(at80->peaks.size(), 80u);
    EXPECT_EQ(decodeJsonData<Peaks>(readAll(cache)).resolution, 80);

    // A cache file is trusted as it stands, whatever the audio now holds.
    const QString other = folderPath(QStringLiteral("other.wav"));
    writeTestWAV(other, 24000, 1, WAVCoding::PCM16, sineSamples(2400, 24000, 5));
    // Two peaks cannot come from this audio, whose 2400 frames would give eight, so getting them
    // back proves the cache file answered. It has to be planted before the first request for this
    // path.
    const Peaks planted{{0.25f, 0.5f}, 24000, 80};
    writeFileAtomically(folderPath(QStringLiteral("other.peaks.json")), encodeJsonData(planted));
    EXPECT_EQ(peaksOf(other, 80), planted);

    // A damaged cache file, or one that lacks a key, is a miss and is written afresh.
    for (const QByteArray &damaged :
         {QByteArray("{\"peaks\":[0.5"), QByteArray("{\"peaks\":[0.5],\"sampleRate\":24000}")}) {
        // The byte count gives each damaged text its own audio file, so a result remembered from
        // the previous round cannot answer.
        const QString name = QStringLiteral("damaged%1").arg(damaged.size());
        writeTestWAV(folderPath(name + QStringLiteral(".wav")), 24000, 1, WAVCoding::PCM16,
                     sineSamples(2400, 24000, 5));
        QFile file(folderPath(name + QStringLiteral(".peaks.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();
        const std::optional<Peaks> fresh = peaksOf(folderPath(name + QStringLiteral(".wav")), 80);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->peaks.size(), 8u);
        EXPECT_EQ(decodeJsonData<Peaks>(readAll(file.fileName())), *fresh);
    }

    // The memory cache answers without touching the files.
    QFile::remove(path);
    QFile::remove(cache);
    // With both files gone only memory can supply this result, and the next check shows that such
    // an answer does not write the cache file again.
    EXPECT_EQ(peaksOf(path, 80), at80);
    EXPECT_FALSE(QFile::exists(cache));
}

TEST(WaveformExtractor, cachesNothingForFilesItCannotRead)
{
    const QString path = folderPath(QStringLiteral("late.wav"));
    EXPECT_FALSE(peaksOf(path, 80));
    const QString junk = folderPath(QStringLiteral("junk.wav"));
    {
        // The inner scope closes the file, flushing its bytes to disk before the extractor opens
        // it.
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no audio here");
    }
    EXPECT_FALSE(peaksOf(junk, 80));
    EXPECT_FALSE(QFile::exists(folderPath(QStringLiteral("late.peaks.json"))));
    EXPECT_FALSE(QFile::exists(folderPath(QStringLiteral("junk.peaks.json"))));

    // Nothing was remembered: once the file exists, the next request reads it.
    writeTestWAV(path, 24000, 1, WAVCoding::PCM16, sineSamples(2400, 24000, 5));
    const std::optional<Peaks> peaks = peaksOf(path, 80);
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->peaks.size(), 8u);

    // A name from a project file that leads elsewhere is never read, and no cache is written.
    const QString outside = QDir(audioFolder()).filePath(QStringLiteral("../outside.wav"));
    // This is valid audio, so the refusal below comes from the name and not from the content.
    writeTestWAV(outside, 24000, 1, WAVCoding::PCM16, sineSamples(2400, 24000, 5));
    for (const QString &name :
         {QStringLiteral("../outside.wav"), QStringLiteral(".."), QStringLiteral("")}) {
        EXPECT_FALSE(QCoro::waitFor(WaveformExtractor::peaks(audioFolder(), name, 80)));
    }
    EXPECT_FALSE(
        QFile::exists(QDir(audioFolder()).filePath(QStringLiteral("../outside.peaks.json"))));
    // The same overload accepts a plain name in the folder, which shows that the refusals above
    // are not a general failure.
    EXPECT_TRUE(
        QCoro::waitFor(WaveformExtractor::peaks(audioFolder(), QStringLiteral("late.wav"), 80)));
}

TEST(WaveformExtractor, answersConcurrentRequestsAlike)
{
    const QString path = folderPath(QStringLiteral("busy.wav"));
    writeTestWAV(path, 48000, 2, WAVCoding::PCM24, sineSamples(96000, 48000, 9, 2));
    // QCoro tasks start when called, so all thirty requests are under way before the first is
    // awaited.
    std::vector<QCoro::Task<std::optional<Peaks>>> tasks;
    for (int i = 0; i < 30; ++i)
        tasks.push_back(WaveformExtractor::peaks(path, 80));
    std::vector<std::optional<Peaks>> results;
    for (auto &task : tasks)
        results.push_back(QCoro::waitFor(std::move(task)));
    ASSERT_TRUE(results.front());
    // 96000 frames at 48000 Hz last 2 s, and 2 × 80 is 160 peaks.
    EXPECT_EQ(results.front()->peaks.size(), 160u);
    for (const auto &result : results)
        EXPECT_EQ(result, results.front());
    EXPECT_EQ(decodeJsonData<Peaks>(readAll(WaveformExtractor::cacheFilePath(path))),
              *results.front());
}

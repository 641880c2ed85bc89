#include "timeline/WaveformExtractor.h"

#include "audio/AudioFileReader.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "projects/TimelineClip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <map>

namespace quenla {

template <> WaveformExtractor::Peaks fromJson<WaveformExtractor::Peaks>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    WaveformExtractor::Peaks peaks;
    peaks.peaks = reader.require<std::vector<float>>(u"peaks");
    peaks.sampleRate = reader.require<double>(u"sampleRate");
    peaks.resolution = reader.require<int>(u"resolution");
    return peaks;
}

namespace WaveformExtractor {

QJsonValue toJson(const Peaks &peaks)
{
    return JsonObjectWriter()
        .set(u"peaks", peaks.peaks)
        .set(u"sampleRate", peaks.sampleRate)
        .set(u"resolution", peaks.resolution);
}

namespace {

// One map for the whole process; the lock is held for single reads and writes only, never across
// file access or extraction. Entries are never removed.
class MemoryCache {
public:
    static MemoryCache &shared()
    {
        static MemoryCache cache;
        return cache;
    }

    std::optional<Peaks> find(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return std::nullopt;
        return found->second;
    }

    void store(const QString &key, const Peaks &peaks)
    {
        QMutexLocker lock(&m_mutex);
        m_entries.insert_or_assign(key, peaks);
    }

private:
    QMutex m_mutex;
    std::map<QString, Peaks> m_entries;
};

QString cacheKey(const QString &path, int resolution)
{
    return path + QStringLiteral("::") + QString::number(resolution);
}

std::optional<Peaks> readCacheFile(const QString &path, int resolution)
{
    QFile file(cacheFilePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        Peaks peaks = decodeJsonData<Peaks>(file.readAll());
        if (peaks.resolution == resolution)
            return peaks;
    } catch (const QuenlaError &) {
        // An unreadable cache is a miss; the extraction writes a good one over it.
    }
    return std::nullopt;
}

// The peaks of the whole file in one streaming pass: the bucket size comes from the exact frame
// count (the WAV header, or a counting pass for compressed files), so memory stays at one block.
std::optional<Peaks> extract(const QString &path, int resolution)
{
    std::optional<AudioFileReader> reader;
    try {
        reader.emplace(path);
    } catch (const QuenlaError &error) {
        qCCritical(lcWaveform, "Failed to open audio file at %s: %s", qUtf8Printable(path),
                   qUtf8Printable(error.description()));
        return std::nullopt;
    }

    Peaks result;
    result.sampleRate = reader->sampleRate();
    result.resolution = resolution;
    try {
        const int64_t n = reader->frameCount();
        if (n == 0)
            return result;
        const double target = std::trunc(double(n) / result.sampleRate * resolution);
        int64_t bucket = n;
        if (target >= 1)
            bucket = target <= double(n) ? n / int64_t(target) : 1;
        result.peaks.reserve(size_t((n + bucket - 1) / bucket));

        const int channels = reader->channelCount();
        constexpr int64_t kBlockFrames = 32768;
        std::vector<float> block(size_t(kBlockFrames * channels));
        int64_t inBucket = 0;
        float peak = 0;
        int64_t done = 0;
        while (done < n) {
            const int64_t got = reader->read(std::min(kBlockFrames, n - done), block.data());
            if (got == 0)
                break;
            const float *frame = block.data();
            int64_t left = got;
            while (left > 0) {
                const int64_t take = std::min(left, bucket - inBucket);
                const float *end = frame + take * channels;
                for (const float *sample = frame; sample < end; ++sample)
                    peak = std::max(peak, std::fabs(*sample));
                frame = end;
                left -= take;
                inBucket += take;
                if (inBucket == bucket) {
                    result.peaks.push_back(std::min(peak, 1.0f));
                    inBucket = 0;
                    peak = 0;
                }
            }
            done += got;
        }
        if (inBucket > 0)
            result.peaks.push_back(std::min(peak, 1.0f));
    } catch (const QuenlaError &error) {
        qCCritical(lcWaveform, "Failed to read audio buffer: %s",
                   qUtf8Printable(error.description()));
        return std::nullopt;
    }
    return result;
}

// Steps 2 and 3 of a request, on the thread pool: the cache file, else an extraction that writes
// one. Writing failures are ignored; the peaks are returned all the same.
std::optional<Peaks> loadOrExtract(const QString &path, int resolution)
{
    if (std::optional<Peaks> cached = readCacheFile(path, resolution))
        return cached;
    std::optional<Peaks> peaks = extract(path, resolution);
    if (peaks) {
        try {
            writeFileAtomically(cacheFilePath(path), encodeJsonData(*peaks));
        } catch (const QuenlaError &) {
        }
    }
    return peaks;
}

} // namespace

QString cacheFilePath(const QString &audioPath)
{
    const QFileInfo info(audioPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(stem + QStringLiteral(".peaks.json"));
}

QCoro::Task<std::optional<Peaks>> peaks(QString path, int resolution)
{
    const QString key = cacheKey(path, resolution);
    if (std::optional<Peaks> hit = MemoryCache::shared().find(key))
        co_return hit;
    // Named before the co_await: GCC 12 destroys a capturing temporary there twice.
    auto work = [path, resolution] { return loadOrExtract(path, resolution); };
    std::optional<Peaks> result = co_await runInBackground(std::move(work));
    if (result)
        MemoryCache::shared().store(key, *result);
    co_return result;
}

QCoro::Task<std::optional<Peaks>> peaks(QString audioDirectory, QString audioFilename,
                                        int resolution)
{
    const std::optional<QString> path = audioFilePath(audioDirectory, audioFilename);
    if (!path)
        co_return std::nullopt;
    std::optional<Peaks> result = co_await peaks(*path, resolution);
    co_return result;
}

} // namespace WaveformExtractor

} // namespace quenla

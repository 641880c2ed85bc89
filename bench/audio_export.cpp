// WAV and M4A writing of long engine output. "--wav-once RAW OUT" and "--m4a-once RAW OUT" read
// raw 32-bit float mono samples at 24 kHz and write one file, for whole-process runs beside sox
// and ffmpeg; without arguments, Google Benchmark times the WAV writer on generated audio.
#include "audio/AudioExportService.h"
#include "audio/WAVStreamWriter.h"
#include "domain/AudioExportFormat.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenla;

namespace {

constexpr int kRate = 24000;

std::vector<float> readRawFloats(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<float> samples(size_t(file.size()) / sizeof(float));
    file.read(reinterpret_cast<char *>(samples.data()), qint64(samples.size() * sizeof(float)));
    return samples;
}

// The export's input is the engine's samples, already in memory. Copying the raw file into a new
// vector first would add a zero-fill and a copy of every byte (an hour is 345 MB, seconds of page
// faults on a virtual machine) that neither the export nor sox does; mapped, the samples are read
// straight from the page cache, as sox reads them with read(2).
class MappedFloats {
public:
    explicit MappedFloats(const char *path)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size >= off_t(sizeof(float))) {
            void *mapped =
                ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (mapped != MAP_FAILED) {
                ::madvise(mapped, size_t(info.st_size), MADV_SEQUENTIAL);
                m_data = mapped;
                m_bytes = size_t(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFloats()
    {
        if (m_data)
            ::munmap(m_data, m_bytes);
    }
    MappedFloats(const MappedFloats &) = delete;
    MappedFloats &operator=(const MappedFloats &) = delete;

    std::span<const float> samples() const
    {
        return {static_cast<const float *>(m_data), m_bytes / sizeof(float)};
    }

private:
    void *m_data = nullptr;
    size_t m_bytes = 0;
};

std::vector<float> tone(double seconds)
{
    std::vector<float> samples(size_t(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * 220.0 * double(i) / kRate));
    return samples;
}

int exportM4A(std::vector<float> samples, const QString &path)
{
    QEventLoop loop;
    std::exception_ptr failure;
    auto run = [&]() -> QCoro::Task<> {
        try {
            AudioExportService service(kRate);
            co_await service.exportAudio(std::move(samples), AudioExportFormat::m4a, path);
        } catch (...) {
            failure = std::current_exception();
        }
        loop.quit();
    };
    auto task = run();
    if (!task.isReady())
        loop.exec();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "export failed: %s\n", error.what());
        }
        return 1;
    }
    return 0;
}

void BM_WriteWAVOneMinute(benchmark::State &state)
{
    const std::vector<float> samples = tone(60);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("minute.wav"));
    for (auto _ : state)
        AudioExportService::writeWAV(samples, kRate, path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(samples.size() * 2));
}
BENCHMARK(BM_WriteWAVOneMinute)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && QByteArray(argv[1]) == "--wav-once") {
        const MappedFloats raw(argv[2]);
        if (raw.samples().empty()) {
            std::fprintf(stderr, "no samples in %s\n", argv[2]);
            return 1;
        }
        // The writer every WAV export of the studio ends in, as AudioExportService::writeWAV
        // calls it, without the vector that call takes.
        WAVStreamWriter(QString::fromLocal8Bit(argv[3]), kRate).write({raw.samples()}, 0);
        return 0;
    }
    if (argc > 3 && QByteArray(argv[1]) == "--m4a-once") {
        std::vector<float> samples = readRawFloats(QString::fromLocal8Bit(argv[2]));
        if (samples.empty()) {
            std::fprintf(stderr, "no samples in %s\n", argv[2]);
            return 1;
        }
        return exportM4A(std::move(samples), QString::fromLocal8Bit(argv[3]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

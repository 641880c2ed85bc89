// The voice-sample check and conversion run once on one file, for whole-process timings against
// the ffmpeg command line: "--convert IN OUT" writes the 24 kHz mono float WAV, "--inspect IN"
// prints the decoded length. Without arguments, a Google Benchmark of converting a 20-second tone.

#include "voices/ReferenceAudioConverter.h"
#include "voices/ReferenceAudioValidator.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>

namespace {

using namespace quenla;

void BM_ConvertTwentySeconds(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("tone.wav"));
    QProcess::execute(QStringLiteral("sox"),
                      {"-n", "-r", "44100", "-c", "2", source, "synth", "20", "sine", "440"});
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    for (auto _ : state)
        ReferenceAudioConverter::convertNow(source, out);
}
BENCHMARK(BM_ConvertTwentySeconds)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (argc > 3 && QByteArray(argv[1]) == "--convert") {
            ReferenceAudioConverter::convertNow(QString::fromLocal8Bit(argv[2]),
                                                QString::fromLocal8Bit(argv[3]));
            return 0;
        }
        if (argc > 2 && QByteArray(argv[1]) == "--inspect") {
            const ReferenceAudioInspection inspection = ReferenceAudioValidator::inspectNow(
                QString::fromLocal8Bit(argv[2]), std::numeric_limits<qint64>::max());
            std::printf("%.6f\n", inspection.durationSeconds);
            return 0;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

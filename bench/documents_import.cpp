// Importing a long PDF against pdftotext, and how the import treats the event loop: the longest
// stretch the loop was kept from running, and how fast a cancel is answered.
#include "documents/DocumentImportService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace quenla;

namespace {

QString g_pdf;

QString unpackValgrindManual(const QTemporaryDir &dir)
{
    const QString target = dir.filePath(QStringLiteral("valgrind_manual.pdf"));
    QProcess gzip;
    gzip.setStandardOutputFile(target);
    gzip.start(
        QStringLiteral("gzip"),
        {QStringLiteral("-dc"), QStringLiteral("/usr/share/doc/valgrind/valgrind_manual.pdf.gz")});
    gzip.waitForFinished(-1);
    return gzip.exitCode() == 0 ? target : QString();
}

void BM_ImportValgrindManual(benchmark::State &state)
{
    const DocumentImportService service;
    for (auto _ : state) {
        auto result = service.importPDFSynchronously(g_pdf);
        benchmark::DoNotOptimize(result.chunks.size());
        state.counters["pages"] = result.pageCount;
        state.counters["chunks"] = double(result.chunks.size());
    }
}
BENCHMARK(BM_ImportValgrindManual)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PdftotextValgrindManual(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                    g_pdf, QStringLiteral("-")});
        process.waitForFinished(-1);
    }
}
BENCHMARK(BM_PdftotextValgrindManual)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs the asynchronous import with a 5 ms timer ticking; reports the longest gap between ticks
// and, when cancelAfterMs > 0, the time from cancel to the import's end.
void measureEventLoop(int cancelAfterMs)
{
    const DocumentImportService service;
    CancellationToken token;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    qint64 cancelledAt = -1;
    qint64 endedAt = -1;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    if (cancelAfterMs > 0) {
        QTimer::singleShot(cancelAfterMs, [&] {
            cancelledAt = clock.elapsed();
            token.cancel();
        });
    }
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.importPDF(g_pdf, token);
        } catch (...) {
        }
        endedAt = clock.elapsed();
        loop.quit();
    };
    auto task = run();
    loop.exec();
    if (cancelAfterMs > 0 && cancelledAt < 0)
        std::printf("import ended in %lld ms, before the cancel at %d ms\n",
                    static_cast<long long>(endedAt), cancelAfterMs);
    else if (cancelAfterMs > 0)
        std::printf("cancel answered in %lld ms\n", static_cast<long long>(endedAt - cancelledAt));
    else
        std::printf("import took %lld ms, longest event-loop gap %lld ms\n",
                    static_cast<long long>(endedAt), static_cast<long long>(longestGap));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // "--print-text FILE" writes the text of the chunks, for checking that it is pdftotext's.
    if (argc > 2 && QByteArray(argv[1]) == "--print-text") {
        const auto result =
            DocumentImportService().importPDFSynchronously(QString::fromLocal8Bit(argv[2]));
        for (const auto &chunk : result.chunks)
            std::printf("%s\n\n", chunk.text.toUtf8().constData());
        return 0;
    }
    // "--import-once FILE" imports one file and exits, for whole-process runs beside pdftotext.
    if (argc > 2 && QByteArray(argv[1]) == "--import-once") {
        const auto result =
            DocumentImportService().importPDFSynchronously(QString::fromLocal8Bit(argv[2]));
        std::printf("%d pages, %zu chunks\n", result.pageCount, result.chunks.size());
        return 0;
    }
    QTemporaryDir dir;
    g_pdf = unpackValgrindManual(dir);
    if (g_pdf.isEmpty()) {
        std::fprintf(stderr, "valgrind_manual.pdf.gz is not installed\n");
        return 1;
    }
    measureEventLoop(0);
    // Early enough that the import is still reading pages.
    measureEventLoop(100);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Decoding and segmenting long script bodies, and coding a long timeline as JSON.
//   bench_projects_markup                       Google Benchmark runs
//   bench_projects_markup --write-body N FILE   writes the generated body of N segments (UTF-8)
//   bench_projects_markup --median N FILE       median milliseconds of 15 decode-and-segment runs
//   bench_projects_markup --write-timeline N FILE   writes the JSON of a timeline of N clips
//   bench_projects_markup --timeline-median encode|decode|encode-tree|decode-tree FILE
//                                               median milliseconds of 15 runs over that JSON
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/JsonBytesWriter.h"
#include "foundation/Uuid.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "projects/Timeline.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace quenla;

namespace {

// Words are picked by remainder of this list's size, so adding, removing or reordering one changes
// the generated bodies.
const QStringList kWords = {
    QStringLiteral("the"),     QStringLiteral("studio"),  QStringLiteral("voice"),
    QStringLiteral("morning"), QStringLiteral("listen"),  QStringLiteral("river"),
    QStringLiteral("quietly"), QStringLiteral("story"),   QStringLiteral("because"),
    QStringLiteral("a"),       QStringLiteral("chapter"), QStringLiteral("light"),
};

// Four speakers taking turns, one line each of about 75 characters; an expression tag every
// seventh line and a pronunciation hint every eleventh.
QString generatedBody(int segments)
{
    // Fixed ids and a fixed seed make the body the same on every run for the same number of
    // segments, so a file written by --write-body holds the text that --median builds for itself.
    const QString speakers[] = {
        QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"),
        QStringLiteral("1B2C3D4E-5F60-4B7C-9D8E-0F1A2B3C4D5E"),
        QStringLiteral("2C3D4E5F-6071-4C8D-AE9F-1A2B3C4D5E6F"),
        QStringLiteral("3D4E5F60-7182-4D9E-BFA0-2B3C4D5E6F70"),
    };
    QString body;
    // An estimate of a line's length: 48 characters of speaker marker, 70 to 77 of words and 5 for
    // the ending make 123 to 130. Tags and hints add to that, and the string grows if the estimate
    // falls short.
    body.reserve(segments * 128);
    quint32 seed = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on. The
        // low bits of such a generator repeat after short cycles, so the result is taken from the
        // upper half.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int line = 0; line < segments; ++line) {
        body += QStringLiteral("<<speaker:") + speakers[line % 4] + QStringLiteral(">>");
        if (line % 7 == 0)
            body += QStringLiteral("[soft laugh] ");
        QString text;
        // Counts the words alone, without marker or tag, so tagged lines come out longer instead
        // of losing words.
        while (text.size() < 70) {
            text += kWords[next() % kWords.size()];
            text += u' ';
        }
        if (line % 11 == 0)
            text += QStringLiteral("((tomato|tuh-may-toh)) ");
        text += QStringLiteral("end.\n");
        body += text;
    }
    return body;
}

// Shared by the benchmark and the --median mode, so both time the same call. The count it returns
// keeps the result in use and shows how many segments came out.
size_t decodeAndSegment(const QString &body)
{
    return ScriptSegmenter::segmentMarkup(body, std::nullopt).size();
}

void BM_DecodeAndSegment(benchmark::State &state)
{
    // The argument is the number of generated lines, and the body is built before timing starts.
    const QString body = generatedBody(static_cast<int>(state.range(0)));
    size_t segments = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(segments = decodeAndSegment(body));
    state.counters["segments"] = static_cast<double>(segments);
    // Counts UTF-8 bytes, as in the written file, and not the two bytes per unit that QString
    // holds in memory.
    state.counters["MB"] = body.toUtf8().size() / 1e6;
}
BENCHMARK(BM_DecodeAndSegment)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_EncodeBody(benchmark::State &state)
{
    // Decoded once ahead of the loop, so encoding alone is timed.
    const ScriptDocument document = ScriptMarkupCodec::decode(generatedBody(10000));
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptMarkupCodec::encode(document).size());
}
BENCHMARK(BM_EncodeBody)->Unit(benchmark::kMillisecond);

// Gives each clip two takes and fresh random ids. The bytes of the JSON therefore differ between
// calls while its shape stays the same, which is why the modes that compare tools read one written
// file.
Timeline generatedTimeline(int clips)
{
    Timeline timeline;
    // A fixed creation time for all takes, so the dates do not vary from run to run as the ids do.
    const QDateTime created = fromReferenceSeconds(800000000);
    double start = 0;
    for (int i = 0; i < clips; ++i) {
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.sourceSegmentID = QUuid::createUuid();
        clip.speakerID = QUuid::createUuid();
        clip.sourceText =
            QStringLiteral("Line %1 of the generated script, spoken by one of four.").arg(i);
        for (int t = 0; t < 2; ++t) {
            const QUuid take = QUuid::createUuid();
            clip.takes.push_back(
                {take, uuidText(take) + QStringLiteral(".wav"), 3.25 + t, 24000, created});
        }
        // Points at the second take, 4.25 seconds long against 3.25 for the first.
        clip.activeTakeID = clip.takes.back().id;
        clip.startTime = start;
        // Leaves a quarter of a second after the active take: clip 2 starts at 9.0 and ends at
        // 13.25.
        start += 4.5;
        timeline.clips.push_back(std::move(clip));
    }
    return timeline;
}

void BM_TimelineEncode(benchmark::State &state)
{
    const Timeline timeline = generatedTimeline(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeJsonData(timeline).size());
}
// Runs the whole measurement nine times and reports just the aggregates, such as mean and median,
// in place of nine separate lines.
BENCHMARK(BM_TimelineEncode)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Takes the same size of timeline as BM_TimelineEncode, so the two ways of encoding can be set
// side by side.
void BM_TimelineEncodeTree(benchmark::State &state)
{
    const Timeline timeline = generatedTimeline(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeJsonTreeData(timeline).size());
}
BENCHMARK(BM_TimelineEncodeTree)->Arg(2000)->Unit(benchmark::kMillisecond);

// Stops at the JSON value, before any text is written, to show that part of the encoding on its
// own.
void BM_TimelineToJsonValue(benchmark::State &state)
{
    const Timeline timeline = generatedTimeline(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(toJson(timeline).toObject().size());
}
BENCHMARK(BM_TimelineToJsonValue)->Arg(2000)->Unit(benchmark::kMillisecond);

// Parses the text without turning it into a Timeline, so comparing it with the decode benchmarks
// shows what the conversion adds.
void BM_TimelineParseOnly(benchmark::State &state)
{
    const QByteArray data = encodeJsonData(generatedTimeline(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJson(data).toObject().size());
}
BENCHMARK(BM_TimelineParseOnly)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_TimelineDecode(benchmark::State &state)
{
    const QByteArray data = encodeJsonData(generatedTimeline(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJsonData<Timeline>(data).clips.size());
    state.counters["KB"] = data.size() / 1e3;
}

// Reads the output of encodeJsonData, as BM_TimelineDecode does, so the two differ in the decoder
// and not in the kind of input.
void BM_TimelineDecodeTree(benchmark::State &state)
{
    const QByteArray data = encodeJsonData(generatedTimeline(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJsonTreeData<Timeline>(data).clips.size());
}
BENCHMARK(BM_TimelineDecodeTree)->Arg(2000)->Unit(benchmark::kMillisecond);

// The median milliseconds of 15 runs of one way of coding the timeline JSON in `file`.
int timelineMedian(const QByteArray &mode, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray data = file.readAll();
    // Decoded in every mode and outside the clock, so the encode modes need a file with a readable
    // timeline too.
    const Timeline timeline = decodeJsonData<Timeline>(data);
    std::vector<double> times;
    // Adds up result sizes so that each run's work is used. Runs agree on the size, so dividing by
    // 15 gives one run's figure: bytes for the encode modes, clips for the decode modes, as in
    // 30000 / 15 = 2000.
    size_t checksum = 0;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer clock;
        clock.start();
        // The mode is compared inside the timed part, a cost that is tiny beside coding a long
        // timeline. An unknown mode returns 1 in the first run, before anything is printed.
        if (mode == "encode")
            checksum += encodeJsonData(timeline).size();
        else if (mode == "encode-tree")
            checksum += encodeJsonTreeData(timeline).size();
        else if (mode == "decode")
            checksum += decodeJsonData<Timeline>(data).clips.size();
        else if (mode == "decode-tree")
            checksum += decodeJsonTreeData<Timeline>(data).clips.size();
        else
            return 1;
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // Index 7 of 15 sorted times is the middle one.
    std::printf("%.2f %zu\n", times[times.size() / 2], checksum / 15);
    return 0;
}
BENCHMARK(BM_TimelineDecode)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each mode needs its two operands; with fewer, the arguments fall through to Google Benchmark
    // at the end. A count that does not parse reads as 0 and gives an empty body or timeline.
    if (argc > 3 && QByteArray(argv[1]) == "--write-body") {
        QFile file(QString::fromLocal8Bit(argv[3]));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(generatedBody(QByteArray(argv[2]).toInt()).toUtf8());
        return 0;
    }
    if (argc > 3 && QByteArray(argv[1]) == "--write-timeline") {
        QFile file(QString::fromLocal8Bit(argv[3]));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(encodeJsonData(generatedTimeline(QByteArray(argv[2]).toInt())));
        return 0;
    }
    if (argc > 3 && QByteArray(argv[1]) == "--timeline-median")
        return timelineMedian(argv[2], QString::fromLocal8Bit(argv[3]));
    if (argc > 3 && QByteArray(argv[1]) == "--median") {
        // Generated before the first clock starts, so the times hold decoding and segmenting
        // alone.
        const QString body = generatedBody(QByteArray(argv[2]).toInt());
        std::vector<double> times;
        size_t segments = 0;
        for (int run = 0; run < 15; ++run) {
            QElapsedTimer clock;
            clock.start();
            segments = decodeAndSegment(body);
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf("%.2f %zu\n", times[times.size() / 2], segments);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

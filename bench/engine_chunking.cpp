// Chunking mixed text (Latin prose, CJK without spaces, tag-dense Fish prompts) with the engine's
// chunkers at 100 kB, 250 kB, 500 kB and 1 MB, against a bare ICU grapheme iteration of the same
// text. The goals: linear growth, and each chunker within 5 times the bare iteration.
#include "domain/SpeechModelDescriptor.h"
#include "engine/SpeechTextChunking.h"

#include "engine_bench_support.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace quenla;

namespace {

// Builds repeatable text for each size, times three benchmarks over it and turns the times into
// ratios against the goals. textOf() hands all three benchmarks the same cached string, made
// before their timed loops start. sizes() gives each benchmark the same arguments, repetitions and
// "min" statistic. SummaryReporter collects that statistic while the benchmarks run, and
// summarise() compares the collected times afterwards. The two sides meet only through strings and
// numbers: the function names, the sizes and the name "min" must stay the same in both places.
constexpr int64_t kSizes[] = {100'000, 250'000, 500'000, 1'000'000};

// The accented letters take two bytes in UTF-8 but one UTF-16 unit, so these words must be read
// with fromUtf8; the Fish lists are plain ASCII and can use fromLatin1.
const char *const kLatinWords[] = {
    "the",   "speech", "engine", "reads",  "every",  "line",    "aloud",  "while", "café",
    "naïve", "façade", "über",   "crème",  "brûlée", "quietly", "before", "dawn",  "and",
    "after", "rain",   "people", "listen", "to",     "stories", "about",  "old",   "cities",
};
const char16_t *const kCJKPieces[] = {
    u"今日は", u"天気が", u"とても", u"良いので", u"公園へ", u"散歩に", u"行きました",
    u"我们",   u"明天",   u"一起",   u"去",       u"图书馆", u"看书",   u"学习",
    u"東京の", u"夜景は", u"美しい", u"音声",     u"合成",   u"技術",   u"発展",
};
const char16_t *const kCJKEnders[] = {u"。", u"！", u"？"};
const char *const kFishTags[] = {"[laugh]",    "[pause]",   "[whisper]", "[sigh]",
                                 "[emphasis]", "[excited]", "[breath]",  "[sad]"};
const char *const kFishWords[] = {"well",  "I",   "think",  "we",   "should", "go", "now",
                                  "maybe", "not", "really", "wait", "listen", "oh", "yes"};

// Takes exactly one number from the sequence per call. Adding, removing or reordering calls, or
// changing the length of a list, changes all the text that follows and makes timings incomparable
// with earlier runs.
template <typename T, size_t N> const T &pick(bench::Sequence &random, const T (&items)[N])
{
    return items[random.next(static_cast<int>(N))];
}

// Gives 3 to 6 sentences of 5 to 24 words. After the last word of a sentence comes ". " without
// drawing a number; after any other word, one draw in eight gives a comma.
QString latinBlock(bench::Sequence &random)
{
    QString block;
    const int sentences = 3 + random.next(4);
    for (int s = 0; s < sentences; ++s) {
        const int words = 5 + random.next(20);
        for (int w = 0; w < words; ++w) {
            QString word = QString::fromUtf8(pick(random, kLatinWords));
            if (w == 0)
                word[0] = word[0].toUpper();
            block += word;
            block += w + 1 < words
                         ? (random.next(8) == 0 ? QStringLiteral(", ") : QStringLiteral(" "))
                         : QStringLiteral(". ");
        }
    }
    return block;
}

// Gives 2 to 7 sentences of 4 to 19 pieces, with no space anywhere, so a chunker finds only the
// enders to split at besides the grapheme boundaries.
QString cjkBlock(bench::Sequence &random)
{
    QString block;
    const int sentences = 2 + random.next(6);
    for (int s = 0; s < sentences; ++s) {
        const int pieces = 4 + random.next(16);
        for (int p = 0; p < pieces; ++p)
            block += QString::fromUtf16(pick(random, kCJKPieces));
        // The emoji is a base and a skin-tone modifier: two code points and four UTF-16 units, but
        // one grapheme. A cut inside it would break the character.
        if (random.next(5) == 0)
            block += QStringLiteral("👍🏽");
        block += QString::fromUtf16(pick(random, kCJKEnders));
    }
    return block;
}

// Gives 8 to 31 words. About half have a tag joined directly to them, as in "[laugh]well "; the
// others get a second space in front, so runs of two spaces are part of the input.
QString fishBlock(bench::Sequence &random)
{
    QString block;
    const int parts = 8 + random.next(24);
    for (int p = 0; p < parts; ++p) {
        if (random.next(2) == 0)
            block += QString::fromLatin1(pick(random, kFishTags));
        else
            block += u' ';
        block += QString::fromLatin1(pick(random, kFishWords));
        if (random.next(6) == 0)
            block += random.next(2) == 0 ? QStringLiteral(".") : QStringLiteral("!");
        block += u' ';
    }
    return block;
}

// At least `utf8Bytes` bytes of UTF-8 in whole lines, each a Latin, CJK or Fish block; a shorter
// text is a prefix of a longer one.
QString mixedText(int64_t utf8Bytes)
{
    bench::Sequence random(1216);
    QString text;
    int64_t bytes = 0;
    // Whole blocks are added until the byte count is reached, so the text may exceed the request
    // by part of its last line. The fixed seed and the strict order of Latin, CJK and Fish lines
    // are what make a shorter text a prefix of a longer one.
    for (int line = 0; bytes < utf8Bytes; ++line) {
        QString block = line % 3 == 0   ? latinBlock(random)
                        : line % 3 == 1 ? cjkBlock(random)
                                        : fishBlock(random);
        block += u'\n';
        // The sizes are in UTF-8 bytes although QString holds UTF-16: a CJK character counts as
        // three bytes here but is one unit in the string.
        bytes += block.toUtf8().size();
        text += block;
    }
    return text;
}

// The returned reference stays valid when other sizes are added later, because std::map does not
// move its elements.
const QString &textOf(int64_t utf8Bytes)
{
    static std::map<int64_t, QString> texts;
    auto found = texts.find(utf8Bytes);
    if (found == texts.end())
        found = texts.emplace(utf8Bytes, mixedText(utf8Bytes)).first;
    return found->second;
}

void BM_BareIcuGraphemes(benchmark::State &state)
{
    const QString &text = textOf(state.range(0));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return state.SkipWithError("no ICU character iterator");
    for (auto _ : state) {
        // Each round opens its own UText over the string's UTF-16 data without copying it, and
        // must close it again. The iterator is made once outside the loop, so its costly creation
        // is not timed.
        UText *utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(text.utf16()),
                                        text.size(), &status);
        iterator->setText(utext, status);
        int64_t clusters = 0;
        for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
            ++clusters;
        utext_close(utext);
        benchmark::DoNotOptimize(clusters);
    }
    // Both figures use the requested size, not the slightly larger real one.
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_FishChunks(benchmark::State &state)
{
    const QString &text = textOf(state.range(0));
    size_t chunks = 0;
    for (auto _ : state) {
        chunks = SpeechTextChunking::stabilizedFishChunks(text).size();
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["chunks"] = double(chunks);
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_BridgeChunks(benchmark::State &state)
{
    const QString &text = textOf(state.range(0));
    // The descriptor is copied before the timed loop, so the lookup is not measured. The result is
    // dereferenced directly, so the catalogue must hold "chatterbox".
    const SpeechModelDescriptor model =
        *SpeechModelDescriptor::catalogEntry(QStringLiteral("chatterbox"));
    size_t chunks = 0;
    for (auto _ : state) {
        chunks = SpeechTextChunking::stabilizedBridgeChunks(text, model).size();
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["chunks"] = double(chunks);
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    for (const int64_t size : kSizes)
        benchmark->Arg(size);
    // Other work on the machine only ever adds time: the best of five runs stands for each size.
    benchmark->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    // Google Benchmark adds mean, median and deviation by itself, but no minimum; this statistic
    // supplies it under the name ReportRuns() looks for.
    benchmark->ComputeStatistics("min", [](const std::vector<double> &times) {
        return *std::min_element(times.begin(), times.end());
    });
}
BENCHMARK(BM_BareIcuGraphemes)->Apply(sizes);
BENCHMARK(BM_FishChunks)->Apply(sizes);
BENCHMARK(BM_BridgeChunks)->Apply(sizes);

// The console output, and a summary of the ratios at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With aggregates only, the mean, median, deviation and complexity rows also arrive here;
        // they fail both tests below and are left out.
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            // The best of the repetitions where there are some, else the single run.
            const bool best = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            // The args string holds just the size, such as "100000", so it converts to the numeric
            // key. The time is in the benchmark's unit, which sizes() sets to milliseconds and
            // summarise() prints as such.
            if (best || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                m_times[run.run_name.function_name][std::stoll(run.run_name.args)] =
                    run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints each chunker's time over the bare iteration at every size, and its time per byte at
    // each size over that at the smallest: 1.00 is exactly linear, and up to 1.50 counts as
    // linear here (a quadratic step would give 10.0 at ten times the size).
    void summarise() const
    {
        // A command-line filter can leave out the bare iteration; then there is nothing to compare
        // with and no summary is printed.
        const auto bare = m_times.find("BM_BareIcuGraphemes");
        if (bare == m_times.end())
            return;
        std::printf("\nbest of 5 runs; ratio to the bare ICU grapheme iteration (goal <= 5.00); "
                    "growth per byte against 100 kB (goal: linear, <= 1.50):\n");
        for (const char *name : {"BM_FishChunks", "BM_BridgeChunks"}) {
            const auto times = m_times.find(name);
            if (times == m_times.end())
                continue;
            // The map is ordered by size, so its first entry is the smallest one run. For example,
            // 2 ms at 100,000 bytes and 24 ms at 1,000,000 give 0.00002 and 0.000024 ms per byte,
            // a growth of 1.20, which counts as linear.
            const double smallest =
                times->second.begin()->second / static_cast<double>(times->second.begin()->first);
            for (const auto &[size, time] : times->second) {
                const auto base = bare->second.find(size);
                if (base == bare->second.end())
                    continue;
                const double ratio = time / base->second;
                const double growth = time / static_cast<double>(size) / smallest;
                std::printf("  %-13s %8lld bytes: %7.2f ms, bare %6.2f ms, ratio %5.2f (%s), "
                            "growth %4.2f (%s)\n",
                            name + 3, static_cast<long long>(size), time, base->second, ratio,
                            ratio <= 5.0 ? "met" : "NOT met", growth,
                            growth <= 1.5 ? "linear" : "NOT linear");
            }
        }
    }

private:
    // Function name, then size, to milliseconds. An inner map is created only when a time is
    // stored in it, so it is never empty.
    std::map<std::string, std::map<int64_t, double>> m_times;
};

} // namespace

// Initialize() removes the flags it knows from argv, so whatever is left is an error. The goals
// are only reported: a missed one does not change the exit code.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarise();
    benchmark::Shutdown();
    return 0;
}

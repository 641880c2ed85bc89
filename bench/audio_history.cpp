// The history browser over 10,000 recordings. "--keystrokes DIR" types a search into the browser
// over that folder and prints the time of each keystroke (bench_audio_history_load times the load
// itself beside python3). Without arguments, Google Benchmark times the browser's filter for one
// keystroke over 10,000 records made in memory, and the reading of their index: BM_ReadIndex/0 by
// the store's own reader, BM_ReadIndex/1 by Qt's JSON reader and the record's decoder.
#include "audio/AudioPlayerManager.h"
#include "audio/HistoryIndexReader.h"
#include "audio/HistoryService.h"
#include "workspace/history/HistoryBrowserFilter.h"
#include "ui/history/HistoryBrowserView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace quenla;

namespace {

// Makes or loads a long recording history and measures how quickly it can be searched and read.
// The two benchmarks build their records in memory with makeRecords and do that outside the timed
// loop, while the keystroke run takes its records from the folder that HistoryService is given.
// One query is shared by the filter benchmark and the browser run, so both go through the same
// prefixes. The arguments decide in main whether the browser run or Google Benchmark gets control.
const QStringList kWords =
    QStringLiteral("the quick brown fox jumps over a lazy dog near river bank while morning light "
                   "falls softly on hills and town people wake slowly coffee bread music story "
                   "narrator voice caf\u00E9 na\u00EFve r\u00E9sum\u00E9")
        .split(QLatin1Char(' '));
const QStringList kModels = {"Kokoro",    "Chatterbox",        "Breeze",
                             "Qwen3 TTS", "Fish Audio S2 Pro", "OmniVoice"};
const QStringList kVoices = {"Heart", "Bella", "Warm Narrator", "Sage", "Echo", "Nova", "Onyx"};
const QString kQuery = QStringLiteral("narrator voice");

// The fixed seed gives the same texts, models, voices and durations on every run, so timings can
// be compared; only the ids and dates differ. Adding, removing or reordering a draw changes all
// the values drawn after it.
std::vector<GenerationRecord> makeRecords(int count)
{
    std::mt19937 random(7);
    auto pick = [&](const QStringList &list) { return list[int(random() % list.size())]; };
    std::vector<GenerationRecord> records;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        GenerationRecord record;
        record.id = QUuid::createUuid();
        QStringList words;
        // The length is drawn once, before the words: 8 plus 0 to 52 gives 8 to 60 words.
        for (int w = 0, n = 8 + int(random() % 53); w < n; ++w)
            words << pick(kWords);
        record.text = words.join(QLatin1Char(' '));
        record.modelName = pick(kModels);
        record.voiceLabel = pick(kVoices);
        // Records lie seven minutes apart with the newest first, so 10,000 of them reach back
        // about 48 days.
        record.createdAt = now.addSecs(-420 * i);
        // Whole milliseconds from 0 to 239,999 are drawn, giving 1 to 240.999 seconds.
        record.durationSeconds = 1 + double(random() % 240000) / 1000;
        records.push_back(std::move(record));
    }
    return records;
}

void BM_FilterKeystroke(benchmark::State &state)
{
    const std::vector<GenerationRecord> records = makeRecords(10000);
    // Keys are computed once here, so the loop times the filtering alone. They belong to this very
    // vector and are passed along with it.
    const auto keys = HistoryBrowserFilter::searchKeys(records);
    size_t typed = 1;
    for (auto _ : state) {
        auto shown = HistoryBrowserFilter::filteredRecords(
            records, keys, kQuery.left(qsizetype(typed)), std::nullopt, HistorySortOrder::newest);
        benchmark::DoNotOptimize(shown);
        // Cycles through the prefix lengths 1 to 14 of the query: after 14, 14 % 14 + 1 starts
        // again at 1. The reported mean therefore covers short and long searches, and the empty
        // search is left out.
        typed = typed % size_t(kQuery.size()) + 1;
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_ReadIndex(benchmark::State &state)
{
    // Each recording with the request it was made from, as the app writes them.
    QJsonArray array;
    // Each record is taken by value because the loop adds a request and a file name before
    // encoding it.
    for (GenerationRecord record : makeRecords(10000)) {
        SpeechGenerationRequest request;
        request.text = record.text;
        request.modelID = QStringLiteral("kokoro");
        request.voiceID = QStringLiteral("af_heart");
        request.language = SpeechLanguage::englishUS;
        record.request = request;
        // The array has not yet grown at this point, so its size numbers the files from
        // quenla_0.wav upwards.
        record.audioFilename = QStringLiteral("quenla_%1.wav").arg(array.size());
        array.append(toJson(record));
    }
    const QByteArray index = serializeJson(array);
    const bool qtJson = state.range(0) == 1;
    for (auto _ : state) {
        auto entries = qtJson ? readHistoryIndexWithQtJson(index) : readHistoryIndex(index);
        benchmark::DoNotOptimize(entries);
    }
    state.counters["MB"] = double(index.size()) / 1e6;
}
BENCHMARK(BM_ReadIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Prints the keystroke times of typing the query and deleting it again over `history`.
int typeIntoBrowser(HistoryService &history)
{
    // Declared before the browser, which receives its address, so that it is destroyed after it.
    AudioPlayerManager player;
    HistoryBrowserView browser(&history, &player);
    browser.resize(900, 700);
    browser.show();
    // Handles the events of the first showing now, so they are not charged to the first keystroke.
    QApplication::processEvents();
    std::vector<double> times;
    QStringList steps;
    for (qsizetype n = 1; n <= kQuery.size(); ++n)
        steps << kQuery.left(n);
    // The full query was the last step typed, so deleting starts one character shorter and ends
    // with the empty text: 14 + 14 = 28 steps.
    for (qsizetype n = kQuery.size() - 1; n >= 0; --n)
        steps << kQuery.left(n);
    for (const QString &text : steps) {
        QElapsedTimer timer;
        timer.start();
        browser.setSearchText(text);
        // Events the new text has left pending are handled inside the timed span, so the figure
        // covers more than the setter call.
        QApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("records %zu, keystrokes %zu, median %.2f ms, worst %.2f ms (frame 16.7 ms)\n",
                history.records().size(), times.size(), sorted[sorted.size() / 2], sorted.back());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which chooses its platform plugin when constructed. A value
    // that is already set is kept, so the run can also use a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--keystrokes") {
        HistoryService history(std::nullopt, std::nullopt, QString::fromLocal8Bit(argv[2]));
        return typeIntoBrowser(history);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Decoding one 50-voice catalogue page and merging it into the loaded list, as the client does
// for each page. "--page-once FILE RUNS" times RUNS rounds on the page in FILE (its voices are
// also the loaded list, so every one is looked up) and prints the median milliseconds per page on
// its last line, for a side-by-side run against Python's json.loads with the same walk. Without
// arguments, a Google Benchmark of the same work.

#include "foundation/Json.h"
#include "voices/community/CommunityVoicePage.h"
#include "voices/community/VoiceExplorerService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace quenla;

QByteArray g_page;

// The page is appended to a copy of the loaded list, so that every round starts from the same
// list and measures what it always did: the loaded voices and the page's put into one list, each
// voice of the page looked up among them.
std::size_t decodeAndMerge(const QByteArray &page, const std::vector<CommunityVoice> &loaded)
{
    CommunityVoiceResponse response = readCommunityVoicePage(page);
    std::vector<CommunityVoice> merged = loaded;
    VoiceExplorerService::appendNewVoices(merged, std::move(response.voices));
    return merged.size();
}

void BM_DecodeAndMergePage(benchmark::State &state)
{
    const std::vector<CommunityVoice> loaded =
        decodeJsonData<CommunityVoiceResponse>(g_page).voices;
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAndMerge(g_page, loaded));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--page-once" && argc > 3) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray page = file.readAll();
        const std::vector<CommunityVoice> loaded =
            decodeJsonData<CommunityVoiceResponse>(page).voices;
        const int runs = std::max(1, atoi(argv[3]));
        std::vector<double> times;
        std::size_t kept = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            kept += decodeAndMerge(page, loaded);
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf("kept %zu\n%.4f ms\n", kept / static_cast<std::size_t>(runs),
                    times[times.size() / 2]);
        return 0;
    }
    // A page like the catalogue's: 50 voices with every field.
    QJsonArray voices;
    for (int i = 0; i < 50; ++i) {
        CommunityVoice voice;
        voice.modelId = QStringLiteral("voice_%1-a").arg(i);
        voice.name = QStringLiteral("Voice %1").arg(i);
        voice.author = QStringLiteral("Author");
        voice.description = QStringLiteral("A warm, clear narration voice for stories and news.");
        voice.tags = {QStringLiteral("narration"), QStringLiteral("warm")};
        voice.language = QStringLiteral("en");
        voice.usage = QStringLiteral("1.2K");
        voice.likes = QStringLiteral("88");
        voice.fishUrl = QStringLiteral("https://example.invalid/voice");
        voice.audioFile = QStringLiteral("a.mp3");
        voice.transcript = QStringLiteral("Hello there.");
        voices.append(toJson(voice));
    }
    g_page = serializeJson(QJsonObject{
        {"voices", voices}, {"total", 120}, {"page", 2}, {"pageSize", 50}, {"totalPages", 3}});
    benchmark::RegisterBenchmark("BM_DecodeAndMergePage", BM_DecodeAndMergePage)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

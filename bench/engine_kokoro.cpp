// Speaking a 1,000-word English text through the Kokoro speech service on espeak-ng, against
// espeak-ng's own command-line program followed by ffmpeg to 24,000 Hz (libswresample, the
// resampler the service uses). Without arguments it runs
// both in this process (Google Benchmark); the peer script runs it as whole processes:
//   bench_engine_kokoro --write-text <file>            writes the benchmark's text
//   bench_engine_kokoro --speak-once <text> <wav>      speaks it once into a 24,000 Hz float WAV
#include "domain/VoiceSettings.h"
#include "engine/KokoroTTSService.h"
#include "engine/kokoro/MLXKokoroBackend.h"
#include "tests/engine/EngineTestSupport.h"

#include "engine_bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>

using namespace quenla;

namespace {

// Makes a fixed 1,000-word text and measures how long two routes take to turn it into 24,000 Hz
// float audio. The service route loads a backend, waits for the speech task and receives the
// samples in memory; the peer route runs two programs that pass their audio through files. The
// command-line modes split the same work into steps, writing the text first and speaking it from
// the file afterwards, so that other programs can be given identical input.
constexpr int kWords = 1000;
// Used for the WAV header and for turning sample counts into seconds. Nothing here resamples, so
// it must equal the rate of the samples the service returns.
constexpr int kSampleRate = 24000;

// Plain words only: no abbreviations, numbers or dots inside a sentence, so that the service's
// sentence splitting and espeak-ng's own clause splitting see the same sentences.
const char *const kVocabulary[] = {
    "the",       "river",   "morning",  "quiet",      "village", "walked",    "slowly",
    "across",    "bridge",  "under",    "golden",     "light",   "children",  "laughed",
    "while",     "their",   "mother",   "carried",    "baskets", "of",        "bread",
    "and",       "apples",  "toward",   "market",     "where",   "old",       "friends",
    "gathered",  "every",   "week",     "to",         "share",   "stories",   "about",
    "weather",   "harvest", "distant",  "cities",     "beyond",  "mountains", "a",
    "small",     "dog",     "followed", "them",       "through", "narrow",    "streets",
    "past",      "painted", "doors",    "windows",    "open",    "wide",      "summer",
    "air",       "smelled", "fresh",    "grass",      "rain",    "clouds",    "moved",
    "over",      "hills",   "like",     "ships",      "on",      "calm",      "sea",
    "teacher",   "opened",  "book",     "read",       "aloud",   "history",   "kingdom",
    "that",      "once",    "stood",    "near",       "this",    "valley",    "farmers",
    "worked",    "long",    "hours",    "fields",     "wheat",   "corn",      "evening",
    "came",      "early",   "lamps",    "were",       "lit",     "in",        "houses",
    "music",     "drifted", "from",     "square",     "people",  "danced",    "sang",
    "songs",     "older",   "than",     "anyone",     "could",   "remember",  "travelers",
    "arrived",   "with",    "news",     "strange",    "lands",   "bright",    "markets",
    "silver",    "coins",   "clever",   "merchants",  "young",   "woman",     "listened",
    "carefully", "wrote",   "down",     "everything", "she",     "heard",     "he",
    "smiled",    "at",      "window",   "garden",     "flowers", "bloomed",   "near",
    "wall",      "birds",   "built",    "nests",      "high",    "trees",     "wind",
};
// Taken from the array itself, so it follows when words are added; any change to the list still
// changes the text.
constexpr int kVocabularySize = sizeof(kVocabulary) / sizeof(kVocabulary[0]);

// 1,000 words in sentences of 6 to 18 words, a comma now and then, mostly statements, and a
// paragraph break after every sixth sentence.
QString benchmarkText()
{
    bench::Sequence random(20261216);
    QString text;
    int written = 0;
    int sentences = 0;
    while (written < kWords) {
        // Draws 6 to 18 words but never more than are still missing, so the total is exactly
        // 1,000. The last sentence can therefore be shorter than six: with 997 written, it gets 3.
        const int length = std::min(6 + random.next(13), kWords - written);
        for (int i = 0; i < length; ++i) {
            QString word = QString::fromLatin1(kVocabulary[random.next(kVocabularySize)]);
            if (i == 0)
                word[0] = word[0].toUpper();
            else
                text += u' ';
            text += word;
            // A comma comes no earlier than after the third word and leaves at least two words
            // behind it. In a sentence of six, only the third and fourth words qualify. A number
            // is drawn only at such places, so changing this condition also changes all later
            // words.
            if (i > 1 && i + 2 < length && random.next(7) == 0)
                text += u',';
        }
        written += length;
        // Of twelve equally likely values, one gives a question, one an exclamation and ten a
        // statement.
        const int mark = random.next(12);
        text += mark == 0 ? u'?' : mark == 1 ? u'!' : u'.';
        ++sentences;
        text += sentences % 6 == 0 ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    // Trimming removes the separator written after the last sentence, leaving a single newline at
    // the end.
    return text.trimmed() + u'\n';
}

// Shared by the in-process benchmark and --speak-once, so that both measure the same request with
// default settings.
std::vector<float> speak(KokoroTTSService &service, const QString &text)
{
    return test::awaitTask(service.generate(text, std::nullopt, 1.0f, VoiceSettings::defaults()))
        .samples;
}

// Mono 32-bit float WAV, as the service's samples are: a non-PCM format chunk (with its empty
// extension) and the fact chunk that such files carry.
bool writeFloatWav(const QString &path, const std::vector<float> &samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    // QDataStream writes big-endian unless told otherwise, while RIFF numbers are little-endian.
    // The setting affects only values written with <<; writeRawData() copies bytes as they lie in
    // memory.
    out.setByteOrder(QDataStream::LittleEndian);
    const auto frames = static_cast<quint32>(samples.size());
    const quint32 dataBytes = frames * sizeof(float);
    out.writeRawData("RIFF", 4);
    // Everything after this field: 4 for "WAVE", 26 for the format chunk with its header, 12 for
    // the fact chunk, 8 for the data header, then the samples. One second of audio is 96,000
    // bytes, so the field holds 96,050.
    out << quint32(4 + 26 + 12 + 8 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // In order: chunk length, format 3 (IEEE float), one channel, sample rate, bytes per second,
    // bytes per frame, bits per sample and the length of the empty extension. The explicit integer
    // types matter, since << writes as many bytes as the type has.
    out << quint32(18) << quint16(3) << quint16(1) << quint32(kSampleRate)
        << quint32(kSampleRate * 4) << quint16(4) << quint16(32) << quint16(0);
    out.writeRawData("fact", 4);
    // The fact chunk holds the number of samples per channel, which for mono is simply the number
    // of samples.
    out << quint32(4) << frames;
    out.writeRawData("data", 4);
    out << dataBytes;
    out.writeRawData(reinterpret_cast<const char *>(samples.data()), static_cast<int>(dataBytes));
    return out.status() == QDataStream::Ok && file.error() == QFile::NoError;
}

// Returns a process exit code, 0 or 1, because main() passes it straight on.
int writeText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(benchmarkText().toUtf8()) < 0)
        return 1;
    return 0;
}

int speakOnce(const QString &textPath, const QString &wavPath)
{
    QFile file(textPath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QString text = QString::fromUtf8(file.readAll());
    try {
        // Loading the model is part of what a whole-process timing of this mode includes; the
        // in-process benchmark loads it before its timed loop instead.
        KokoroTTSService service(std::make_shared<MLXKokoroBackend>());
        test::awaitTask(service.loadModel());
        const std::vector<float> samples = speak(service, text);
        if (!writeFloatWav(wavPath, samples))
            return 1;
        // Samples, then the sentences the service spoke apart (each gap between them is 50 ms).
        std::printf("%zu %lld\n", samples.size(),
                    static_cast<long long>(KokoroTTSService::splitIntoSentences(text).size()));
    } catch (const std::exception &error) {
        // A failure in loading or speaking ends as a message on standard error and exit code 1, so
        // standard output carries only the two numbers of a successful run.
        std::fprintf(stderr, "%s\n", qPrintable(userFacingDescription(error)));
        return 1;
    }
    return 0;
}

void BM_KokoroService1000Words(benchmark::State &state)
{
    const QString text = benchmarkText();
    KokoroTTSService service(std::make_shared<MLXKokoroBackend>());
    test::awaitTask(service.loadModel());
    for (auto _ : state) {
        const std::vector<float> samples = speak(service, text);
        // Set again in every round, so the reported length is that of the last one.
        state.counters["audio_s"] = double(samples.size()) / kSampleRate;
    }
}
// Wall-clock time, so that this result can be set beside the peer's, whose work happens in child
// processes that the benchmark's own CPU time would miss.
BENCHMARK(BM_KokoroService1000Words)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EspeakFfmpegPeer1000Words(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString textPath = dir.filePath(QStringLiteral("text.txt"));
    const QString rawPath = dir.filePath(QStringLiteral("espeak.wav"));
    const QString wavPath = dir.filePath(QStringLiteral("peer.wav"));
    // The text is written once before the loop; the rounds time only the two programs and the
    // files they exchange.
    writeText(textPath);
    auto runProgram = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        // Waits without a limit, since the default of 30 seconds could cut off a slow run.
        process.waitForFinished(-1);
        return process.exitCode() == 0;
    };
    for (auto _ : state) {
        // The second program reads the file the first one wrote, so it runs only if that one
        // succeeded. The -y option lets later rounds overwrite peer.wav without asking, and
        // -nostdin keeps ffmpeg from reading the terminal.
        const bool spoken =
            runProgram(QStringLiteral("espeak-ng"),
                       {QStringLiteral("-v"), QStringLiteral("en-us+f2"), QStringLiteral("-f"),
                        textPath, QStringLiteral("-w"), rawPath}) &&
            runProgram(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                        QStringLiteral("error"), QStringLiteral("-i"), rawPath,
                        QStringLiteral("-ar"), QStringLiteral("24000"), QStringLiteral("-c:a"),
                        QStringLiteral("pcm_f32le"), wavPath});
        if (!spoken)
            state.SkipWithError("espeak-ng or ffmpeg failed");
    }
}
BENCHMARK(BM_EspeakFfmpegPeer1000Words)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

// The application object comes first because the argument list is read from it. The two modes need
// their exact number of arguments; with any other number the option reaches Google Benchmark,
// which rejects it as unknown and the program returns 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--write-text"))
        return writeText(arguments[2]);
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--speak-once"))
        return speakOnce(arguments[2], arguments[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

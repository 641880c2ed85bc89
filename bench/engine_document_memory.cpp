// Peak memory of speaking a long document: 20,000 words (about two hours of speech) through the
// window's document generation on the real Kokoro engine (espeak-ng), into the real History
// store and the player, as the program does. The goal: peak resident memory at most the float
// samples of the speech plus 150 MB, the audio held once. Each run is a process of its own,
// since a peak can only be read once per process:
//   bench_engine_document_memory            three runs, their median, the goal
//   bench_engine_document_memory --once     one run: peak RSS, float samples, seconds
#include "audio/AudioPlayerManager.h"
#include "audio/HistoryService.h"
#include "documents/DocumentImportService.h"
#include "domain/LanguageDetectionService.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "workspace/ToastManager.h"
#include "workspace/documents/WindowDocumentImport.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/adapters/EngineManagerWindowEngine.h"
#include "workspace/window/adapters/HistoryServiceWindowHistory.h"

#include "engine_bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenla;

namespace {

// Speaks a generated document in a child process and measures that process's peak memory, while
// the parent starts three such children and reports medians. The child wires real services into a
// window model without showing a window, starts the generation from inside the event loop and
// waits for a toast to tell it the outcome. Its only result is one line of four numbers on
// standard output, which the parent splits by position. The order and number of those fields are
// therefore a contract between runOnce() and main().
constexpr int kWords = 20000;

const char *const kVocabulary[] = {
    "the",    "river",   "morning", "quiet",   "village",  "walked",  "slowly", "across",
    "bridge", "under",   "golden",  "light",   "children", "laughed", "while",  "their",
    "mother", "carried", "baskets", "of",      "bread",    "and",     "apples", "toward",
    "market", "where",   "old",     "friends", "waited",   "beside",  "stone",  "wall",
};

// Sentences have 12 words and paragraphs 96, that is 8 sentences. The stop of a sentence is
// written only when the next one begins: word 12 adds ". ", word 96 adds a stop and a blank line,
// and word 0 adds nothing. The last stop is added on return.
QString documentText()
{
    bench::Sequence random(20000);
    QString text;
    for (int word = 0; word < kWords; ++word) {
        const bool first = word % 12 == 0;
        QString next = QString::fromLatin1(kVocabulary[random.next(int(std::size(kVocabulary)))]);
        if (first) {
            next[0] = next[0].toUpper();
            if (word > 0)
                text += word % 96 == 0 ? QStringLiteral(".\n\n") : QStringLiteral(". ");
        } else {
            text += u' ';
        }
        text += next;
    }
    return text + u'.';
}

// The import object needs a file panel, but this run hands it ready chunks; the panel answers at
// once that no file was chosen.
class NoOpenPanel : public DocumentOpenPanel {
public:
    void open(bool, std::function<void(std::optional<QString>)> completion) override
    {
        completion(std::nullopt);
    }
};

// On Linux ru_maxrss is in units of 1,024 bytes. It is a high-water mark that never falls, so
// memory freed before the call still counts.
long peakResidentKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int runOnce(int argc, char **argv)
{
    // The temporary home is declared first, so it is removed last, after the services using it are
    // gone. The variables must be set before the application and the services are made, because
    // the platform plugin and the standard paths are taken from them.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    // The text goes in as a single page numbered 1, skipping the reading of a PDF but not the
    // import's own chunking.
    const std::vector<DocumentImportService::TextChunk> chunks =
        DocumentImportService().createChunks({{1, documentText()}});
    QStringList texts;
    for (const auto &chunk : chunks)
        texts << chunk.text;

    SpeechEngineManager manager{DefaultsStore::standard()};
    EngineManagerWindowEngine engine{manager};
    HistoryService historyStore;
    HistoryServiceWindowHistory history{historyStore};
    DefaultsStore defaults{QDir(home.path()).filePath(QStringLiteral("config/Quenla/Quenla.conf")),
                           QDir(home.path()).filePath(QStringLiteral("no-policy.conf"))};
    SettingsService settings{defaults};
    AudioPlayerManager player;
    ToastManager toasts;
    LanguageDetectionService detector;
    // The services are passed as plain pointers to locals. These are declared before the model and
    // so outlive it; keep that order.
    WindowServices services;
    services.engine = &engine;
    services.settings = &settings;
    services.player = &player;
    services.toasts = &toasts;
    services.languageDetection = &detector;
    services.history = &history;
    services.engineManager = &manager;
    services.historyStore = &historyStore;
    // A fixed figure instead of the machine's own, so that the model is told the same on every
    // computer.
    services.systemMemoryGB = 32;
    ContentViewModel model(services);
    NoOpenPanel panel;
    WindowDocumentImport import(model, engine, toasts, panel);
    model.appear();

    QElapsedTimer clock;
    clock.start();
    QString outcome;
    // The first toast that is not informational decides the outcome, success or failure, and later
    // ones are ignored. The loop then runs half a second more so that pending events are still
    // handled; that time is included in the printed seconds.
    QObject::connect(&toasts, &ToastManager::currentToastChanged, &application, [&] {
        if (toasts.currentToast() && outcome.isEmpty() &&
            toasts.currentToast()->type != ToastType::info) {
            outcome = toasts.currentToast()->message;
            QTimer::singleShot(500, &application, &QCoreApplication::quit);
        }
    });
    // Queued so that it runs inside exec(): calling exit(1) before the loop has started would have
    // no effect.
    QTimer::singleShot(0, &application, [&] {
        if (!import.controller().generateFromChunks(texts, QStringLiteral("Long Document"))) {
            std::fprintf(stderr, "the document generation did not start\n");
            application.exit(1);
        }
    });
    if (application.exec() != 0 || outcome != QStringLiteral("Audio ready")) {
        std::fprintf(stderr, "the document was not spoken: %s\n", qPrintable(outcome));
        return 1;
    }
    if (historyStore.records().empty())
        return 1;
    const GenerationRecord &record = historyStore.records().front();
    // Four bytes per float sample, in millions of bytes. Two hours at 24,000 Hz are 7,200 x 24,000
    // x 4 = 691.2 MB.
    const double floatMB = record.durationSeconds * record.sampleRate * 4.0 / 1e6;
    std::printf("%ld %.1f %.1f %.1f\n", peakResidentKB(), floatMB, record.durationSeconds / 60.0,
                clock.elapsed() / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before any application object exists, because runOnce() makes its own and a process
    // may have only one.
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return runOnce(argc, argv);

    QCoreApplication application(argc, argv);
    std::vector<double> peaks, floats, over;
    double minutes = 0, seconds = 0;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once")});
        child.waitForFinished(-1);
        const QStringList fields = QString::fromLatin1(child.readAllStandardOutput()).split(u' ');
        // The field count also catches a child that never started or crashed before printing,
        // where the exit code alone says little.
        if (child.exitCode() != 0 || fields.size() < 4) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        // Turns units of 1,024 bytes into millions of bytes, to match the float samples: 800,000
        // becomes 781.25 and then 819.2 MB.
        peaks.push_back(fields[0].toDouble() / 1024.0 * 1.048576);
        floats.push_back(fields[1].toDouble());
        minutes = fields[2].toDouble();
        seconds = fields[3].toDouble();
        over.push_back(peaks.back() - floats.back());
    }
    // Takes its values by copy, so sorting leaves the caller's list in run order. With three
    // values, index 1 is the middle one.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("document of %d words: %.1f minutes of speech, float samples %.0f MB, "
                "one run %.0f s\n",
                kWords, minutes, median(floats), seconds);
    std::printf("peak resident memory (median of 3): %.0f MB = float samples + %.0f MB "
                "(%.2f x the samples); goal: float samples + 150 MB at most\n",
                median(peaks), median(over), median(peaks) / median(floats));
    return 0;
}

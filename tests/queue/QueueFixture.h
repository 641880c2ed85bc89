/*
 * Gives the queue tests a scripted speech server and a fixture that wires the queue to it. The
 * fixture's constructor hands the engine manager a factory for the bridge, installs one model
 * through it and then builds the queue parts. A generation that reaches the bridge looks up a
 * reply by its text and returns a tone, throws or waits. Release and cancellation both travel
 * through one signal whose flag tells them apart. On teardown the queue goes first, and the event
 * loop runs until no generation waits any more.
 */
#pragma once

#include "../engine/EngineTestSupport.h"

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "audio/HistoryService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "foundation/QuenlaError.h"
#include "foundation/Uuid.h"
#include "queue/BatchQueueParts.h"
#include "reporting/AnalyticsService.h"
#include "support/ConfiguredReporting.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <cmath>
#include <map>

namespace quenla::test {

// A speech server engine behind the engine manager's bridge seam. Per request text it answers a
// sine of a given length and rate, fails with a message, throws the cancellation error, or waits
// until the test releases it or the manager cancels it (and may hand its audio over anyway, as a
// server that finished just before the stop does).
class StandInBridge : public BridgeServerEngine {
    Q_OBJECT

public:
    // The defaults give an immediate success of 0.25 s at 24000 Hz, which is 6000 samples. The
    // fields combine: a reply that waits and has a failure fails once it is released.
    struct Reply {
        double seconds = 0.25;
        int sampleRate = 24000;
        std::optional<QString> failure;
        bool cancellation = false;
        bool wait = false;
        bool answerDespiteCancel = false;
        // Keeps waiting through a cancellation until the test releases it, as a server that is
        // slow to stop does.
        bool holdThroughCancel = false;

        static Reply cancelled()
        {
            Reply reply;
            reply.cancellation = true;
            return reply;
        }
    };

    std::map<QString, Reply> replies;
    // Replies used once, before `replies`, in order of the calls for that text.
    std::map<QString, std::vector<Reply>> onceReplies;
    // The texts in order of the calls, noted before the outcome is known, so failed and cancelled
    // generations are listed too.
    std::vector<QString> requests;
    QSet<QString> installed;
    // Generations suspended at this moment. Tests poll it to learn that a run has reached a
    // waiting reply, and the fixture needs it back at zero before it ends.
    int waiting = 0;
    // Counts each request to cancel, even when nothing was waiting.
    int cancels = 0;
    bool holdInstalls = false;

    // Wakes every generation waiting at this moment. The signal is not remembered, so a release
    // sent before the wait begins is lost.
    void release() { emit released(false); }

    // The parameters are taken by value because the coroutine may be suspended long after the
    // caller's own objects are gone.
    QCoro::Task<SpeechGenerationResult> generate(SpeechGenerationRequest request,
                                                 SpeechModelDescriptor model,
                                                 std::optional<QString>,
                                                 std::optional<QString>) override
    {
        requests.push_back(request.text);
        Reply reply;
        // With one entry for a text here, the first call uses it up and the second falls back to
        // the lasting reply, or to the defaults if there is none. An emptied list counts as no
        // entry.
        if (auto once = onceReplies.find(request.text);
            once != onceReplies.end() && !once->second.empty()) {
            reply = once->second.front();
            once->second.erase(once->second.begin());
        } else if (auto found = replies.find(request.text); found != replies.end()) {
            reply = found->second;
        }
        if (reply.wait) {
            ++waiting;
            // The awaited value is the signal's flag: true from a cancellation, false from a
            // release by the test.
            bool cancelled = co_await qCoro(this, &StandInBridge::released);
            while (cancelled && reply.holdThroughCancel)
                cancelled = co_await qCoro(this, &StandInBridge::released);
            // Must come before the throw below, or a cancelled generation would be counted as
            // waiting forever.
            --waiting;
            // With answerDespiteCancel set, a cancelled call goes on to the checks below and
            // normally returns its tone.
            if (cancelled && !reply.answerDespiteCancel)
                throw CancellationError();
        }
        if (reply.cancellation)
            throw CancellationError();
        if (reply.failure)
            throw QuenlaError(QStringLiteral("StandInServer"), 1, *reply.failure);
        co_return sine(reply.seconds, reply.sampleRate, model, request);
    }
    QCoro::Task<void> install(SpeechModelDescriptor model, BridgeInstallProgressHandler) override
    {
        if (holdInstalls)
            co_await qCoro(this, &StandInBridge::installReleased);
        // Entered only after a held install is released, so the model does not count as installed
        // in the meantime.
        installed.insert(model.id);
    }
    QCoro::Task<void> remove(SpeechModelDescriptor model) override
    {
        installed.remove(model.id);
        co_return;
    }
    QCoro::Task<std::optional<BridgeHealthResponse>> health() override
    {
        BridgeHealthResponse healthy;
        healthy.ok = true;
        co_return healthy;
    }
    void cancelCurrentGeneration() override
    {
        ++cancels;
        emit released(true);
    }
    QSet<QString> installedModelIDs() const override { return installed; }

    static SpeechGenerationResult sine(double seconds, int rate, const SpeechModelDescriptor &model,
                                       const SpeechGenerationRequest &request)
    {
        SpeechGenerationResult result;
        result.sampleRate = rate;
        // The length is rounded to whole samples: 0.25 s at 24000 Hz gives 6000.
        result.samples.resize(size_t(std::llround(seconds * rate)));
        // The wave swings around 0.3 by 0.2, so samples lie between 0.1 and 0.5.
        for (size_t i = 0; i < result.samples.size(); ++i)
            // Above zero throughout, so that only the mix's silences are runs of zeros.
            result.samples[i] =
                0.3f + 0.2f * std::sin(float(i) * 2.0f * float(M_PI) * 220.0f / float(rate));
        result.modelID = model.id;
        result.modelName = model.displayName;
        // This is the voice's id, such as "calm", not its display name.
        result.voiceLabel = request.voiceID.value_or(QStringLiteral("server voice"));
        return result;
    }

signals:
    void released(bool cancelled);
    void installReleased();
};

inline SpeechVoiceOption voiceOption(const char *id, const char *name,
                                     std::optional<SpeechLanguage> language)
{
    SpeechVoiceOption voice;
    voice.id = QString::fromLatin1(id);
    voice.name = QString::fromUtf8(name);
    voice.language = language;
    return voice;
}

// Languages and voices stay empty here; the caller fills them in where a test needs them.
inline SpeechModelDescriptor standInModel(const char *id, const char *name,
                                          SpeechModelFeatures features)
{
    SpeechModelDescriptor model;
    model.id = QString::fromLatin1(id);
    model.displayName = QString::fromUtf8(name);
    model.shortDescription = QStringLiteral("A model served by the test's stand-in server.");
    model.backendKind = SpeechBackendKind::mlxBridge;
    model.repoID = QStringLiteral("quenla-tests/") + model.id;
    model.features = features;
    return model;
}

// The queue on the real engine manager (speaking through the stand-in server), the real player on
// the fake playback engine, and the real history store, all in the test's own folders.
struct QueueFixture {
    // Not owned: the manager holds the bridge, and this stays null until the manager has asked for
    // one.
    StandInBridge *bridge = nullptr;
    std::unique_ptr<SpeechEngineManager> manager;
    std::shared_ptr<FakePlaybackEngineFactory> playback =
        std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager player{playback};
    HistoryService history{std::nullopt, std::nullopt,
                           QDir(currentEnvironment().dataHome()).filePath("Quenla/History")};
    std::vector<std::pair<QString, AnalyticsService::Parameters>> events;
    int analyticsClient = 0;
    std::vector<BatchQueueNotice> notices;
    // Declared after the manager, the player and the history, which it uses, so that it is
    // destroyed before them.
    std::unique_ptr<BatchQueueParts> parts;
    // The parts of `parts`, while it is there.
    BatchQueue *queue = nullptr;
    BatchQueueRunner *runner = nullptr;
    BatchQueuePlayer *queuePlayer = nullptr;

    static QString folder()
    {
        return QDir(currentEnvironment().dataHome()).filePath("Quenla/Queue");
    }

    static SpeechModelFeatures presetFeatures()
    {
        SpeechModelFeatures features;
        features.supportsPresetVoices = true;
        features.supportsLanguageSelection = true;
        return features;
    }

    explicit QueueFixture(bool makeQueue = true, std::vector<SpeechModelDescriptor> extra = {})
    {
        test::configureReporting();
        analyticsClient = AnalyticsService::addClient(
            [this](const QString &name, const AnalyticsService::Parameters &parameters) {
                if (name.startsWith(QStringLiteral("BatchQueue.")))
                    events.emplace_back(name, parameters);
            });
        SpeechEngineManager::Dependencies deps;
        SpeechModelDescriptor speech = standInModel("standin", "Stand-in Speech", presetFeatures());
        speech.supportedLanguages = {SpeechLanguage::englishUS};
        speech.voiceOptions = {voiceOption("calm", "Calm", SpeechLanguage::englishUS),
                               voiceOption("bright", "Bright", SpeechLanguage::englishUS)};
        deps.catalog = {SpeechModelDescriptor::kokoro(), speech};
        for (SpeechModelDescriptor &model : extra)
            deps.catalog.push_back(std::move(model));
        deps.makeAudioBridge = [this](int) {
            auto made = std::make_unique<StandInBridge>();
            bridge = made.get();
            return made;
        };
        // A fixed 64 GiB keeps the real machine's memory from influencing the manager's decisions.
        deps.physicalMemoryBytes = [] { return quint64(64) << 30; };
        deps.prefersLowMemoryVariant = [](const SpeechModelDescriptor &) { return false; };
        manager = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        manager->refreshInstallStates();
        awaitTask(manager->install(QStringLiteral("standin")));
        if (makeQueue)
            makeQueueNow();
    }
    ~QueueFixture()
    {
        // A generation still waiting ends with the queue; let it unwind before the engine goes.
        closeQueue();
        // Waiting runs the event loop, which lets cancelled generations resume and leave. A reply
        // with holdThroughCancel must be released by the test beforehand, or this fails after five
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bridge || bridge->waiting == 0; }, 5000));
        // The client's callback writes to this fixture, so it must not outlive it.
        AnalyticsService::removeClient(analyticsClient);
    }

    // After closeQueue() this acts as a restart on the same folder, while notices from before are
    // kept. Close first: the new parts are built before the assignment destroys old ones, so two
    // queues would share the folder.
    void makeQueueNow()
    {
        parts = std::make_unique<BatchQueueParts>(*manager, player, folder());
        queue = &parts->queue;
        runner = &parts->runner;
        queuePlayer = &parts->player;
        runner->setHistoryService(&history);
        QObject::connect(queue, &BatchQueue::noticePosted,
                         [this](const BatchQueueNotice &notice) { notices.push_back(notice); });
    }
    void closeQueue()
    {
        parts.reset();
        // The plain pointers lead into the parts just destroyed, so they are cleared with them.
        queue = nullptr;
        runner = nullptr;
        queuePlayer = nullptr;
    }

    static SpeechGenerationRequest request(const QString &text,
                                           const QString &model = QStringLiteral("standin"))
    {
        SpeechGenerationRequest request;
        request.text = text;
        request.modelID = model;
        request.voiceID = QStringLiteral("calm");
        return request;
    }
    QUuid add(const QString &text)
    {
        EXPECT_TRUE(queue->addBlock(text, request(text)));
        // A new block goes to the end of the queue, so the last one is the block just added.
        return queue->blocks().back().id;
    }
    bool waitIdle(int timeout = 10000)
    {
        // Returns false on timeout, and true at once when no run has started, so call it after
        // starting one.
        return QTest::qWaitFor([&] { return !runner->isProcessing(); }, timeout);
    }
    QStringList messages() const
    {
        QStringList list;
        for (const BatchQueueNotice &notice : notices)
            list << notice.message;
        return list;
    }
    std::vector<TextBlock::Status> statuses() const
    {
        std::vector<TextBlock::Status> list;
        for (const TextBlock &block : queue->blocks())
            list.push_back(block.status);
        return list;
    }
    // Only builds the path; whether a result has been written there is for the test to check.
    static QString resultPath(const QUuid &id)
    {
        return QDir(folder()).filePath(QStringLiteral("result-") + uuidText(id) + ".wav");
    }
};

// Runs a program to its end and returns its standard output; fails the test when it cannot run.
inline QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Gives bare file names, not paths. Matching files left in the temporary folder by something else
// are listed as well.
inline QStringList mixFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("quenla_queue_*.wav")}, QDir::Files);
}

} // namespace quenla::test

#include "engine/kokoro/MLXKokoroBackend.h"

#include "engine/kokoro/EspeakKokoroEngine.h"
#include "engine/kokoro/KokoroTTSError.h"
#include "foundation/Logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <mutex>

namespace quenla {

namespace {

constexpr double kSampleRate = 24000.0;
const QString kFallbackVoice = QStringLiteral("af_bella");

// "com.quenla.tts.serial": engine calls of every backend run here, one after another.
QThreadPool &serialQueue()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setObjectName(QStringLiteral("com.quenla.tts.serial"));
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return *pool;
}

// The gathering state of one generation call, shared by the engine call, the chunk callback and
// the timers. The sample buffer and counters are guarded by the lock; timers, the finished flag
// and the promise are touched on the main thread only.
struct CallState {
    std::mutex lock;
    std::vector<float> buffer;
    qint64 callbackCount = 0;
    qint64 totalSamples = 0;
    QElapsedTimer started;

    bool finished = false;
    QTimer *noCallbackGuard = nullptr;
    QTimer *completionTimer = nullptr;
    QTimer *safetyCheck = nullptr;
    // The promise only tells that the call ended; the samples are handed over in `samples`. Taking
    // them out of the future instead would reset it to unfinished, and the promise's destructor
    // would then cancel it again and post to its watchers: run while the application ends and
    // deletes a pending event that held the last reference, that post waits for the very event
    // list being emptied, and the process never exits.
    std::vector<float> samples;
    QPromise<void> promise;
    std::shared_ptr<KokoroInferenceEngine> engine; // kept alive until the call ends

    void finishWithSamples()
    {
        std::vector<float> gathered;
        {
            std::lock_guard guard(lock);
            gathered.swap(buffer);
        }
        if (!markFinished())
            return;
        samples = std::move(gathered);
        promise.finish();
    }

    void finishWithError(std::exception_ptr error)
    {
        if (!markFinished())
            return;
        promise.setException(error);
        promise.finish();
    }

    qint64 sampleCount()
    {
        std::lock_guard guard(lock);
        return static_cast<qint64>(buffer.size());
    }

    qint64 callbacks()
    {
        std::lock_guard guard(lock);
        return callbackCount;
    }

private:
    bool markFinished()
    {
        if (finished)
            return false;
        finished = true;
        for (QTimer **timer : {&noCallbackGuard, &completionTimer, &safetyCheck}) {
            if (*timer) {
                (*timer)->stop();
                (*timer)->deleteLater();
                *timer = nullptr;
            }
        }
        engine.reset();
        return true;
    }
};

// Runs `work` on the main thread (the thread of the application object).
template <typename Work> void onMainThread(Work &&work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work),
                              Qt::QueuedConnection);
}

QTimer *startTimer(std::chrono::milliseconds interval, std::function<void()> handler)
{
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(handler));
    timer->start(interval);
    return timer;
}

std::exception_ptr failure(const QString &message)
{
    return std::make_exception_ptr(KokoroTTSError::generationFailed(message));
}

} // namespace

MLXKokoroBackend::MLXKokoroBackend(std::shared_ptr<const KokoroEngineProvider> provider,
                                   KokoroBackendTimings timings)
    : m_deviceName(QStringLiteral("cpu"))
    , m_provider(provider ? std::move(provider)
                          : std::make_shared<const EspeakKokoroEngineProvider>())
    , m_timings(timings)
{
}

MLXKokoroBackend::~MLXKokoroBackend() = default;

bool MLXKokoroBackend::isModelAvailable() const
{
    return m_provider->locateModel().has_value();
}

void MLXKokoroBackend::load()
{
    const std::optional<QString> location = m_provider->locateModel();
    if (!location)
        throw KokoroTTSError::modelLoadFailed(m_provider->missingModelMessage());
    m_kokoroEngine = m_provider->createEngine(*location);
    qCInfo(lcKokoroTTS) << "Using bundled model at:" << *location;
}

void MLXKokoroBackend::stopSentencesInFlight()
{
    ++*m_stops;
}

QString MLXKokoroBackend::engineVoice(const QString &voiceID) const
{
    return m_provider->voiceNames().contains(voiceID) ? voiceID : kFallbackVoice;
}

QCoro::Task<std::vector<float>> MLXKokoroBackend::generate(QString text, QString voiceID,
                                                           float speed)
{
    const std::optional<QString> location = m_provider->locateModel();
    if (!location)
        throw KokoroTTSError::modelNotLoaded();
    // A fresh engine per call: an engine keeps no state that one sentence could leave for the next.
    std::shared_ptr<KokoroInferenceEngine> engine = m_provider->createEngine(*location);
    co_return co_await generateWithEngine(std::move(engine), engineVoice(voiceID), std::move(text),
                                          speed);
}

QCoro::Task<std::vector<float>>
MLXKokoroBackend::generateWithEngine(std::shared_ptr<KokoroInferenceEngine> engine,
                                     QString ttsVoice, QString text, float speed)
{
    auto state = std::make_shared<CallState>();
    state->started.start();
    state->engine = engine;
    state->promise.start();
    QFuture<void> result = state->promise.future();
    const bool signalsEnd = engine->signalsEnd();
    const KokoroBackendTimings timings = m_timings;

    KokoroInferenceEngine::Handlers handlers;
    handlers.stopRequested = [stops = m_stops, startedAt = m_stops->load()] {
        return stops->load() != startedAt;
    };
    handlers.onChunk = [state, signalsEnd, timings](std::vector<float> chunk) {
        qint64 count = 0;
        qint64 total = 0;
        {
            std::lock_guard guard(state->lock);
            state->buffer.insert(state->buffer.end(), chunk.begin(), chunk.end());
            count = ++state->callbackCount;
            total = state->totalSamples += static_cast<qint64>(chunk.size());
        }
        qCDebug(lcKokoroTTS, "Callback #%lld at %.2fs: +%zu samples (total: %lld)", count,
                state->started.elapsed() / 1000.0, chunk.size(), total);
        // An engine that signals its end needs the main thread only for its first chunk, which
        // stops the no-callback guard; waking the main thread for each of its thousands of
        // chunks would cost more than the resampling of them.
        if (signalsEnd && count > 1)
            return;
        onMainThread([state, signalsEnd, timings] {
            if (state->finished)
                return;
            if (state->noCallbackGuard) {
                state->noCallbackGuard->stop();
                state->noCallbackGuard->deleteLater();
                state->noCallbackGuard = nullptr;
            }
            if (signalsEnd)
                return;
            if (state->completionTimer)
                state->completionTimer->start(timings.quietPeriod);
            else
                state->completionTimer = startTimer(timings.quietPeriod, [raw = state.get()] {
                    qCInfo(lcKokoroTTS, "Completion timer fired: %lld callbacks, %lld samples",
                           raw->callbacks(), raw->sampleCount());
                    if (raw->sampleCount() > 0)
                        return raw->finishWithSamples();
                    qCCritical(lcKokoroTTS, "No audio samples received after %lld callbacks",
                               raw->callbacks());
                    raw->finishWithError(failure(QStringLiteral("No audio data generated")));
                });
        });
    };
    handlers.onEnd = [state](std::exception_ptr error) {
        onMainThread([state, error] {
            if (error)
                return state->finishWithError(error);
            if (state->sampleCount() > 0)
                return state->finishWithSamples();
            qCCritical(lcKokoroTTS, "The engine ended after %lld callbacks without audio",
                       state->callbacks());
            state->finishWithError(failure(QStringLiteral("No audio data generated")));
        });
    };

    // Armed as the call starts, not once the engine call has returned: an engine call that never
    // returns (or one stuck behind it on the serial queue) then ends in an error, not a hang. An
    // engine still producing when the time-out comes has not spoken the whole sentence: its
    // partial audio is not passed off as a result.
    state->safetyCheck = startTimer(timings.safetyTimeout, [raw = state.get(), timings] {
        const double seconds = timings.safetyTimeout.count() / 1000.0;
        qCCritical(lcKokoroTTS, "Safety timeout reached with %lld samples collected",
                   raw->sampleCount());
        raw->finishWithError(
            failure(QStringLiteral("Generation timed out after %1 seconds").arg(seconds)));
    });
    serialQueue().start([state, engine, handlers, ttsVoice, text, speed, timings] {
        qCInfo(lcKokoroTTS) << "Engine call started: voice" << ttsVoice << "characters"
                            << text.size();
        try {
            engine->generateAudio(ttsVoice, text, speed, handlers);
        } catch (const std::exception &error) {
            qCCritical(lcKokoroTTS) << "Engine call failed:" << userFacingDescription(error);
            onMainThread(
                [state, error = std::current_exception()] { state->finishWithError(error); });
            return;
        }
        qCInfo(lcKokoroTTS) << "Engine call returned; waiting for its audio";
        onMainThread([state, timings] {
            if (state->finished)
                return;
            if (state->callbacks() == 0)
                state->noCallbackGuard =
                    startTimer(timings.noCallbackTimeout, [raw = state.get(), timings] {
                        if (raw->callbacks() > 0)
                            return;
                        qCCritical(lcKokoroTTS)
                            << "No callbacks received within"
                            << timings.noCallbackTimeout.count() / 1000.0 << "seconds";
                        raw->finishWithError(
                            failure(QStringLiteral("Generation timed out - no audio produced")));
                    });
        });
    });

    // Moved out of the call's state rather than passed through the future, which would copy
    // every sample of the sentence.
    co_await result;
    std::vector<float> samples = std::move(state->samples);
    qCInfo(lcKokoroTTS, "Generated %zu samples (%.2fs) in %.2fs", samples.size(),
           samples.size() / kSampleRate, state->started.elapsed() / 1000.0);
    co_return samples;
}

} // namespace quenla

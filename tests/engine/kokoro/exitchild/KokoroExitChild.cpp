// Speaks one sentence through the Kokoro backend with an engine of its own, then leaves one reply
// of that engine for the finished call unread in the event queue, so that the application's
// teardown deletes the last hold on the call, and returns. Prints "spoke N" once the samples came.

#include "engine/kokoro/MLXKokoroBackend.h"

#include "engine/EngineTestSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <future>
#include <memory>

using namespace quenla;

namespace {

// The first call answers at once, on the calling thread, and hands its handlers out; every later
// call only says that it was reached (the engine queue runs one call after another, so the first
// call's job is done by then) and produces nothing.
struct Exchange {
    KokoroInferenceEngine::Handlers firstHandlers;
    std::promise<void> laterCallReached;
    int calls = 0;
};

class AnsweringEngine : public KokoroInferenceEngine {
public:
    explicit AnsweringEngine(std::shared_ptr<Exchange> exchange)
        : m_exchange(std::move(exchange))
    {
    }
    bool signalsEnd() const override { return true; }
    void generateAudio(const QString &, const QString &, float, Handlers handlers) override
    {
        if (m_exchange->calls++ == 0) {
            handlers.onChunk(std::vector<float>(480, 0.25f));
            handlers.onEnd(nullptr);
            m_exchange->firstHandlers = std::move(handlers);
        } else {
            m_exchange->laterCallReached.set_value();
        }
    }

private:
    std::shared_ptr<Exchange> m_exchange;
};

class AnsweringProvider : public KokoroEngineProvider {
public:
    explicit AnsweringProvider(std::shared_ptr<Exchange> exchange)
        : m_exchange(std::move(exchange))
    {
    }
    std::optional<QString> locateModel() const override { return QStringLiteral("/answering"); }
    std::unique_ptr<KokoroInferenceEngine> createEngine(const QString &) const override
    {
        return std::make_unique<AnsweringEngine>(m_exchange);
    }
    QStringList voiceNames() const override { return {QStringLiteral("af_bella")}; }
    QString missingModelMessage() const override { return QStringLiteral("missing"); }
    bool emitsErrorTone() const override { return false; }

private:
    std::shared_ptr<Exchange> m_exchange;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto exchange = std::make_shared<Exchange>();
    MLXKokoroBackend backend(std::make_shared<AnsweringProvider>(exchange));
    const std::vector<float> samples =
        test::awaitTask(backend.generate(QStringLiteral("One."), QStringLiteral("af_bella"), 1));
    std::printf("spoke %zu\n", samples.size());
    std::fflush(stdout);

    // A second call, left running, is the sign that the first call's job has let go of it.
    QCoro::Task<std::vector<float>> second =
        backend.generate(QStringLiteral("Two."), QStringLiteral("af_bella"), 1);
    exchange->laterCallReached.get_future().wait();
    // A late end signal: its reply is queued for the main thread, which never reads it again.
    exchange->firstHandlers.onEnd(nullptr);
    exchange->firstHandlers = {};
    return 0;
}

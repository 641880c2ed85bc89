#pragma once

// A stand-in speech server for benchmarks: it answers every request at once with a copy of one
// ready tone, so what is timed is the program's own work around the engine.
#include "bridges/SpeechServerEngine.h"
#include "domain/SpeechModelDescriptor.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"

#include <QEventLoop>
#include <QSet>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace quenla::bench {

constexpr int kInstantRate = 24000;

template <typename T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr failure;
    std::optional<T> result;
    auto run = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        loop.quit();
    };
    auto running = run();
    if (!result && !failure)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

// Answers every request at once with a copy of one ready tone, and keeps the time it spent.
class InstantEngine : public BridgeServerEngine {
public:
    std::vector<float> tone = std::vector<float>(size_t(kInstantRate), 0.1f);
    std::chrono::nanoseconds spent{0};

    QCoro::Task<SpeechGenerationResult> generate(SpeechGenerationRequest request,
                                                 SpeechModelDescriptor model,
                                                 std::optional<QString>,
                                                 std::optional<QString>) override
    {
        const auto start = std::chrono::steady_clock::now();
        SpeechGenerationResult result{tone,
                                      kInstantRate,
                                      model.id,
                                      model.displayName,
                                      QStringLiteral("tone"),
                                      request.referenceProfileID,
                                      {}};
        spent += std::chrono::steady_clock::now() - start;
        co_return result;
    }
    QCoro::Task<void> install(SpeechModelDescriptor model, BridgeInstallProgressHandler) override
    {
        installed.insert(model.id);
        co_return;
    }
    QCoro::Task<void> remove(SpeechModelDescriptor model) override
    {
        installed.remove(model.id);
        co_return;
    }
    QCoro::Task<std::optional<BridgeHealthResponse>> health() override
    {
        BridgeHealthResponse response;
        response.ok = true;
        co_return response;
    }
    void cancelCurrentGeneration() override {}
    QSet<QString> installedModelIDs() const override { return installed; }

private:
    QSet<QString> installed;
};

// A server model named `id` with one preset voice, "one", served by an InstantEngine.
inline SpeechModelDescriptor instantModel(const QString &id)
{
    SpeechModelDescriptor model =
        *SpeechModelDescriptor::catalogEntry(QStringLiteral("chatterbox-turbo"));
    model.id = id;
    model.displayName = QStringLiteral("Instant");
    model.backendKind = SpeechBackendKind::mlxBridge;
    model.features = SpeechModelFeatures{};
    model.features.supportsPresetVoices = true;
    SpeechVoiceOption voice;
    voice.id = QStringLiteral("one");
    voice.name = QStringLiteral("One");
    model.voiceOptions = {voice};
    return model;
}

// An engine manager over the host's catalogue and `model`, its server an InstantEngine that
// `engine` points to once made; the model is installed.
inline std::unique_ptr<SpeechEngineManager> instantEngineManager(const SpeechModelDescriptor &model,
                                                                 InstantEngine *&engine)
{
    SpeechEngineManager::Dependencies deps;
    deps.catalog = SpeechModelDescriptor::catalogForHost(true);
    deps.catalog.push_back(model);
    deps.makeAudioBridge = [&engine](int) {
        auto made = std::make_unique<InstantEngine>();
        engine = made.get();
        return made;
    };
    deps.physicalMemoryBytes = [] { return 64ull << 30; };
    deps.prefersLowMemoryVariant = [](const SpeechModelDescriptor &) { return false; };
    auto manager =
        std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
    auto install = [](SpeechEngineManager &into, QString id) -> QCoro::Task<bool> {
        co_await into.install(id);
        co_return true;
    };
    await(install(*manager, model.id));
    return manager;
}

} // namespace quenla::bench

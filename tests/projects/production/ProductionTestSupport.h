/*
 * Gives the production tests a complete generation setup that needs no real speech model. The
 * fixture builds an engine manager whose bridges are tone servers, installs the three test models
 * through it, and puts a projects service and a generation service on top, with all project files
 * in a temporary folder. A script passed to the fixture goes through the generation service and
 * the manager to a tone server, which answers with audio whose length follows from the text. Tests
 * can therefore work out durations and file contents in advance.
 */
#pragma once

#include "bridges/SpeechServerEngine.h"
#include "domain/SpeechModelDescriptor.h"
#include "engine/EngineTestSupport.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "projects/ProjectTestSupport.h"
#include "projects/ProjectsService.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/production/ProjectGenerationService.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <ostream>
#include <functional>
#include <memory>

// GoogleTest finds PrintTo through the namespace of the argument's type, and QString lives in the
// global one, so this has to stay outside quenla::test.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quenla::test {

// A speech server that answers every request with a 0.1-amplitude tone of 0.05 s per character
// of its text at 24000 Hz, records what it was asked, and can hold one request until the
// manager cancels it (as the real server does when its cancel endpoint is called).
class ToneServer : public BridgeServerEngine {
public:
    static constexpr int kRate = 24000;
    // Each request is added before any waiting, so a held or cancelled one is in the list too.
    std::vector<SpeechGenerationRequest> requests;
    QSet<QString> installed;
    // 1-based number of the request to hold; 0 holds none.
    size_t holdRequest = 0;
    // Runs inside generate(), after both flags are cleared and before the first wait, so it may
    // cancel or release the request at once.
    std::function<void()> onHeld;
    bool cancelled = false;
    // Lets a held request go on and answer as any other does.
    bool released = false;

    // One character gives 24000 / 20 = 1200 samples, so a text of 20 characters lasts exactly 1 s.
    // Characters are counted as QString counts them, in UTF-16 units.
    static std::vector<float> tone(qsizetype characters)
    {
        std::vector<float> samples(size_t(characters) * kRate / 20);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.1 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
        return samples;
    }

    QCoro::Task<SpeechGenerationResult> generate(SpeechGenerationRequest request,
                                                 SpeechModelDescriptor model,
                                                 std::optional<QString>,
                                                 std::optional<QString>) override
    {
        requests.push_back(request);
        // The count passes each number once, so later requests are answered without waiting as
        // long as the list is not cleared.
        if (requests.size() == holdRequest) {
            // Cleared here because a cancel that came while nothing was held would otherwise end
            // this hold immediately.
            cancelled = false;
            released = false;
            if (onHeld)
                onHeld();
            // Waiting with co_await keeps the event loop running, which lets the test or the
            // manager set a flag meanwhile. Without either flag the request never ends. If both
            // are set, the cancel wins.
            while (!cancelled && !released)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (cancelled)
                throw QuenlaError(QStringLiteral("ToneServer"), 1,
                                  QStringLiteral("The generation was cancelled."));
        }
        co_return SpeechGenerationResult{
            tone(request.text.size()),  kRate, model.id, model.displayName, QStringLiteral("tone"),
            request.referenceProfileID, {}};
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
    // Sets a flag that only a held request looks at; the error is thrown from generate() once its
    // current sleep is over.
    void cancelCurrentGeneration() override { cancelled = true; }
    QSet<QString> installedModelIDs() const override { return installed; }
};

inline const QString kPlainModel = QStringLiteral("tone-plain");
inline const QString kFishModel = QStringLiteral("tone-fish");
inline const QString kCloneModel = QStringLiteral("tone-clone");

// Three models served by the tone server: one with presets and no tags, one that takes Fish
// tags, one that only clones and needs a transcript of its voice sample.
inline std::vector<SpeechModelDescriptor> toneCatalog()
{
    std::vector<SpeechModelDescriptor> catalog = SpeechModelDescriptor::catalogForHost(true);
    const SpeechModelDescriptor base =
        *SpeechModelDescriptor::catalogEntry(QStringLiteral("chatterbox-turbo"));
    SpeechModelDescriptor plain = base;
    plain.id = kPlainModel;
    plain.displayName = QStringLiteral("Tone");
    plain.backendKind = SpeechBackendKind::mlxBridge;
    // Starts from empty features, so nothing the base model supports leaks into the test models.
    // The other two are copies of this one and differ just in what is set after the copy.
    plain.features = SpeechModelFeatures{};
    plain.features.supportsPresetVoices = true;
    SpeechVoiceOption first, second;
    first.id = QStringLiteral("first");
    first.name = QStringLiteral("First");
    second.id = QStringLiteral("second");
    second.name = QStringLiteral("Second");
    plain.voiceOptions = {first, second};
    plain.estimatedDownloadSizeGB = 0.1;
    SpeechModelDescriptor fish = plain;
    fish.id = kFishModel;
    fish.features.supportsFishControls = true;
    SpeechModelDescriptor clone = plain;
    clone.id = kCloneModel;
    clone.features.supportsPresetVoices = false;
    clone.features.supportsReferenceCloning = true;
    clone.features.requiresReferenceTranscript = true;
    // The copy brought the two preset voices along, and this model is meant to have none.
    clone.voiceOptions.clear();
    catalog.push_back(plain);
    catalog.push_back(fish);
    catalog.push_back(clone);
    return catalog;
}

// Members are destroyed in reverse order: the service goes before the projects and the manager it
// was built from, and the temporary folder goes last.
struct GenerationFixture {
    QTemporaryDir folder;
    // Not owned. Points to the newest tone server made as the audio bridge, and is null until one
    // is made. The servers for the other two bridges are not reachable through it.
    ToneServer *server = nullptr;
    std::unique_ptr<SpeechEngineManager> manager;
    std::unique_ptr<ProjectsService> projects;
    std::unique_ptr<ProjectGenerationService> service;
    QUuid projectID = QUuid::createUuid();

    GenerationFixture()
    {
        SpeechEngineManager::Dependencies deps;
        deps.catalog = toneCatalog();
        deps.makeAudioBridge = [this](int) {
            auto engine = std::make_unique<ToneServer>();
            server = engine.get();
            return engine;
        };
        deps.makeSpeechBridge = [](int) { return std::make_unique<ToneServer>(); };
        deps.makeOmniBridge = [](int) -> std::unique_ptr<SpeechServerEngine> {
            return std::make_unique<ToneServer>();
        };
        // A fixed 64 GiB, so that the memory of the machine running the tests has no influence.
        deps.physicalMemoryBytes = [] { return 64ull << 30; };
        deps.prefersLowMemoryVariant = [](const SpeechModelDescriptor &) { return false; };
        // Answers with fixed values and never opens the file, so a voice sample in a test need not
        // be real audio.
        deps.inspectReference = [](QString, qint64) -> QCoro::Task<ReferenceAudioInspection> {
            co_return ReferenceAudioInspection{8.0, 24000, 1, 1000};
        };
        manager = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        for (const QString &model : {kPlainModel, kFishModel, kCloneModel})
            awaitTask(manager->install(model));
        projects = std::make_unique<ProjectsService>(folder.filePath(QStringLiteral("Projects")));
        service = std::make_unique<ProjectGenerationService>(*manager, *projects);
    }

    QString audioFolder() const { return projects->audioDirectory(projectID); }
    // Hidden files are listed too, so a temporary file left behind under a dot name shows up.
    // Sorted by name, so that results can be compared as lists.
    QStringList takeFiles() const
    {
        return QDir(audioFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    Script generate(const Script &script)
    {
        return awaitTask(service->generate(script, projectID));
    }
};

// The description of the error `run` throws, or "(no error)".
inline QString failureText(const std::function<void()> &run)
{
    // Errors not derived from std::exception pass through to the caller.
    try {
        run();
    } catch (const std::exception &error) {
        return userFacingDescription(error);
    }
    return QStringLiteral("(no error)");
}

} // namespace quenla::test

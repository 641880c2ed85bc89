#pragma once

#include "automation/AutomationEngine.h"
#include "foundation/QuenlaError.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <functional>
#include <optional>

namespace quenla::test {

// An engine port whose installs and removals wait until the test lets them end, and whose
// install reports the progress records the test hands it.
class ScriptedEngine : public QObject, public AutomationEngine {
    Q_OBJECT

public:
    // The four models differ in where they come from: kokoro is bundled, cloner and plain have a
    // repository, and local has neither. Tests can pick one for each path through the code that
    // uses the engine.
    ScriptedEngine()
    {
        SpeechModelDescriptor kokoro;
        kokoro.id = QStringLiteral("kokoro");
        kokoro.displayName = QStringLiteral("Kokoro");
        kokoro.shortDescription = QStringLiteral("Fast local speech.");
        kokoro.isBundled = true;
        kokoro.supportedLanguages = {SpeechLanguage::englishUS, SpeechLanguage::englishUK};
        kokoro.features.supportsPresetVoices = true;
        kokoro.features.supportsSpeedControl = true;

        SpeechModelDescriptor cloner;
        cloner.id = QStringLiteral("cloner");
        cloner.displayName = QStringLiteral("Cloner");
        cloner.shortDescription = QStringLiteral("Speaks in saved voices.");
        cloner.repoID = QStringLiteral("example/cloner");
        cloner.supportedLanguages = {SpeechLanguage::german};
        cloner.features.supportsReferenceCloning = true;
        cloner.features.supportsSpeedControl = true;
        cloner.features.supportsFishControls = true;
        cloner.voiceOptions = {
            voice("anna", "Anna", "Calm.", SpeechVoiceGender::female, SpeechLanguage::german)};

        SpeechModelDescriptor plain;
        plain.id = QStringLiteral("plain");
        plain.displayName = QStringLiteral("Plain");
        plain.shortDescription = QStringLiteral("Downloads and speaks.");
        plain.repoID = QStringLiteral("example/plain");
        // plain has all the features named here switched on, where kokoro and cloner have a few
        // each.
        plain.features = {.supportsPresetVoices = true,
                          .supportsReferenceCloning = true,
                          .supportsLanguageSelection = true,
                          .supportsStyleInstruction = true,
                          .supportsVoiceDesign = true,
                          .supportsSpeedControl = true};

        SpeechModelDescriptor local;
        local.id = QStringLiteral("local");
        local.displayName = QStringLiteral("Local");
        local.shortDescription = QStringLiteral("Nothing to download.");

        m_catalog = {kokoro, cloner, plain, local};
        // plain and local are left out on purpose of the table, so a caller meets models with no
        // recorded state until setState or an install adds one.
        m_states = {{QStringLiteral("kokoro"), SpeechModelInstallState::bundled},
                    {QStringLiteral("cloner"), SpeechModelInstallState::notInstalled}};
        // The second voice has no language, which covers the optional field being empty.
        m_kokoroVoices = {voice("af_heart", "Heart", "Warm.", SpeechVoiceGender::female,
                                SpeechLanguage::englishUS),
                          voice("bm_lewis", "Lewis", "Low.", SpeechVoiceGender::male, {})};
    }

    const std::vector<SpeechModelDescriptor> &catalog() const override { return m_catalog; }
    std::optional<SpeechModelDescriptor> descriptor(const QString &modelID) const override
    {
        for (const SpeechModelDescriptor &model : m_catalog)
            if (model.id == modelID)
                return model;
        return std::nullopt;
    }
    const QHash<QString, SpeechModelInstallState> &installStates() const override
    {
        return m_states;
    }
    std::optional<BridgeInstallProgress> installProgress(const QString &modelID) const override
    {
        // value would return a default record for an unknown model, so contains is asked first to
        // tell "no progress" from an empty record.
        if (m_progress.contains(modelID))
            return m_progress.value(modelID);
        return std::nullopt;
    }
    const std::vector<SpeechVoiceOption> &kokoroVoices() const override { return m_kokoroVoices; }
    const std::vector<ReferenceVoiceProfile> &referenceProfiles() const override
    {
        return m_profiles;
    }
    // The voice is derived from the model, so a test can tell whose defaults it got: "kokoro"
    // gives "kokoro-voice".
    SpeechModelPreferences defaultPreferences(const QString &modelID) const override
    {
        SpeechModelPreferences preferences;
        preferences.selectedVoiceID = modelID + QStringLiteral("-voice");
        return preferences;
    }
    std::optional<QString> repositoryInUse(const SpeechModelDescriptor &model) const override
    {
        return model.repoID;
    }
    std::optional<qint64> estimatedDownloadBytes(const SpeechModelDescriptor &model) const override
    {
        if (!model.repoID)
            return std::nullopt;
        // A million bytes per letter of the identifier gives models different sizes: cloner has
        // 6000000 and plain 5000000. A model without a repository has no estimate.
        return qint64(model.id.size()) * 1000000;
    }

    std::optional<ReferenceVoiceProfile> profile(const QUuid &id) const override
    {
        for (const ReferenceVoiceProfile &profile : m_profiles)
            if (profile.id == id)
                return profile;
        return std::nullopt;
    }
    // A tenth of a second of a 440 Hz tone per request, in the request's model's name.
    QCoro::Task<SpeechGenerationResult> performGenerate(SpeechGenerationRequest request) override
    {
        // The request is recorded before any wait or failure, so held and failed generations are
        // counted too.
        generated.push_back(request);
        if (holdGenerations)
            co_await waitForRelease();
        // Applies without a hold as well: a failure from an earlier release is still stored and
        // ends this generation.
        if (m_failure)
            throw *m_failure;
        SpeechGenerationResult result;
        result.sampleRate = 24000;
        // 2400 samples at 24000 a second are a tenth of a second, or 44 full waves at 440 Hz, with
        // a peak of 0.25.
        for (int i = 0; i < 2400; ++i)
            result.samples.push_back(0.25f * float(std::sin(i * 2 * M_PI * 440 / 24000)));
        result.modelID = request.modelID;
        result.modelName = descriptor(request.modelID) ? descriptor(request.modelID)->displayName
                                                       : request.modelID;
        result.voiceLabel = request.voiceID.value_or(QStringLiteral("default"));
        co_return result;
    }
    // The parameters are taken by value because the coroutine still uses them after it has been
    // suspended, when the caller's own objects may be gone.
    QCoro::Task<void> install(QString modelID, BridgeInstallProgressHandler progress) override
    {
        ++installCalls;
        m_handler = std::move(progress);
        m_states[modelID] = SpeechModelInstallState::installing;
        co_await waitForRelease();
        // The handler is dropped before the outcome is decided, so report does nothing once the
        // install has resumed, whether it succeeds or fails.
        m_handler = {};
        if (m_failure) {
            m_states[modelID] = SpeechModelInstallState::failed;
            throw *m_failure;
        }
        // The state changes before afterInstall runs, so the callback already finds the model
        // installed.
        m_states[modelID] = SpeechModelInstallState::installed;
        if (afterInstall)
            afterInstall();
    }
    QCoro::Task<void> remove(QString modelID) override
    {
        ++removeCalls;
        m_states[modelID] = SpeechModelInstallState::removing;
        co_await waitForRelease();
        // A failed removal leaves the state at removing; a test that needs another one sets it
        // with setState.
        if (m_failure)
            throw *m_failure;
        m_states[modelID] = SpeechModelInstallState::notInstalled;
    }
    void cancelGeneration() override { ++cancelGenerationCalls; }

    // Test side.
    void setState(const QString &modelID, SpeechModelInstallState state)
    {
        m_states[modelID] = state;
    }
    // Sets what installProgress answers. It does not call the handler; report does that, and in
    // turn leaves this table alone.
    void setProgress(const QString &modelID, BridgeInstallProgress record)
    {
        m_progress[modelID] = std::move(record);
    }
    void setProfiles(std::vector<ReferenceVoiceProfile> profiles) { m_profiles = profiles; }
    bool isWaiting() const { return m_waiting; }
    void report(const BridgeInstallProgress &record)
    {
        if (m_handler)
            m_handler(record);
    }
    // Lets the waiting install or removal end, with `failure` thrown when given.
    void release(std::optional<QuenlaError> failure = std::nullopt)
    {
        // Stored before the signal goes out, because the operations it wakes read the failure as
        // soon as they resume.
        m_failure = std::move(failure);
        emit released();
    }

    std::vector<SpeechGenerationRequest> generated;
    bool holdGenerations = false;
    int installCalls = 0;
    int removeCalls = 0;
    int cancelGenerationCalls = 0;
    std::function<void()> afterInstall;

signals:
    void released();

private:
    static SpeechVoiceOption voice(const char *id, const char *name, const char *description,
                                   SpeechVoiceGender gender, std::optional<SpeechLanguage> language)
    {
        SpeechVoiceOption option;
        option.id = QString::fromLatin1(id);
        option.name = QString::fromLatin1(name);
        option.description = QString::fromLatin1(description);
        option.gender = gender;
        option.language = language;
        return option;
    }

    // One release wakes every operation waiting here, and they share the one flag, so isWaiting
    // tells that something waits but not how many.
    QCoro::Task<void> waitForRelease()
    {
        m_waiting = true;
        co_await qCoro(this, &ScriptedEngine::released);
        m_waiting = false;
    }

    std::vector<SpeechModelDescriptor> m_catalog;
    QHash<QString, SpeechModelInstallState> m_states;
    QHash<QString, BridgeInstallProgress> m_progress;
    std::vector<SpeechVoiceOption> m_kokoroVoices;
    std::vector<ReferenceVoiceProfile> m_profiles;
    BridgeInstallProgressHandler m_handler;
    std::optional<QuenlaError> m_failure;
    bool m_waiting = false;
};

} // namespace quenla::test

/*
 * Stands in for the speech engine in window tests. A test writes the public fields, and the
 * overrides answer from them without loading a model or reading any audio. A generation first
 * records its request, may then wait on the released signal, and ends by throwing or by returning
 * a generated tone. Both release() and cancelGeneration() wake a waiting run through that one
 * signal, and its bool tells the run which of them spoke. Writing a field directly emits nothing,
 * so a test that needs listeners to react goes through a helper that emits changed.
 */
#pragma once

#include "foundation/QuenlaError.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <set>

namespace quenla::test {

// A scripted engine: a catalogue and install states set by the test, Kokoro voices per language,
// and a generation that either answers at once or waits until the test releases it (a slow
// engine). cancelGeneration ends a waiting generation with a cancellation, as the real engines do.
class FakeSpeechEngine : public WindowSpeechEngine {
    Q_OBJECT

public:
    FakeSpeechEngine()
    {
        m_catalog = {SpeechModelDescriptor::kokoro()};
        // States live apart from the catalogue, so a model pushed straight into m_catalog has no
        // entry here until a test or an install adds one.
        m_states[QStringLiteral("kokoro")] = SpeechModelInstallState::bundled;
        // The order matters: the front voice is the default, and the first voice of a language
        // wins a language switch. US English therefore gives af_heart, not af_bella.
        m_native = {voice("af_heart", SpeechLanguage::englishUS),
                    voice("af_bella", SpeechLanguage::englishUS),
                    voice("bf_emma", SpeechLanguage::englishUK),
                    voice("ff_siwis", SpeechLanguage::french),
                    voice("ef_dora", SpeechLanguage::spanish)};
        m_kokoroVoices = m_native;
    }

    static SpeechVoiceOption voice(const char *id, SpeechLanguage language)
    {
        SpeechVoiceOption option;
        option.id = QString::fromLatin1(id);
        option.name = option.id;
        option.language = language;
        return option;
    }

    // Leaves supportedLanguages and voiceOptions untouched, so a test that needs preset voices
    // fills voiceOptions on the returned descriptor before adding it.
    static SpeechModelDescriptor model(const char *id, const char *name,
                                       SpeechModelFeatures features)
    {
        SpeechModelDescriptor descriptor;
        descriptor.id = QString::fromLatin1(id);
        descriptor.displayName = QString::fromLatin1(name);
        descriptor.shortDescription = QStringLiteral("About ") + descriptor.displayName;
        descriptor.backendKind = SpeechBackendKind::torchBridge;
        descriptor.features = features;
        descriptor.estimatedDownloadSizeGB = 2.5;
        return descriptor;
    }

    // What a test sets.
    std::vector<SpeechModelDescriptor> m_catalog;
    std::map<QString, SpeechModelInstallState> m_states;
    // This list can be replaced or cleared on its own; m_native keeps the starting voices, and
    // language switching searches that one.
    std::vector<SpeechVoiceOption> m_kokoroVoices;
    std::vector<SpeechVoiceOption> m_native;
    std::vector<ReferenceVoiceProfile> m_profiles;
    // Ids whose audio counts as present. The methods here only add to it, so replacing the profile
    // list does not make an earlier id unreadable.
    std::set<QUuid> m_readableProfiles;
    // Read once when a run starts; changing it later does not free a run that is already waiting.
    bool m_slow = false;
    // Checked after the wait, so a slow run can still fail once it is released. A cancelled run
    // throws its cancellation first and never gets to this.
    std::optional<QuenlaError> m_failure;
    std::vector<SpeechGenerationRequest> m_requests;
    int m_cancelCalls = 0;
    // Where the audio of the last generation was made, to follow it on its way.
    const float *m_lastSamples = nullptr;
    // When false, a cancel is counted but wakes nobody, which lets a test deliver a full result
    // after the cancel.
    bool m_cancelStopsGeneration = true;
    int m_waiting = 0;
    std::optional<QString> m_installFailure;
    std::map<QString, BridgeInstallProgress> m_installRecords;
    std::optional<QString> m_lastError;
    QString m_status;

    // The signal is not remembered: with no run waiting it is lost, and a slow run started
    // afterwards still waits. One emission wakes every waiting run.
    void release() { emit released(false); }
    void addModel(SpeechModelDescriptor descriptor, SpeechModelInstallState state)
    {
        // The state is stored before the descriptor is moved away, because its id is the key, and
        // both are in place before listeners hear changed.
        m_states[descriptor.id] = state;
        m_catalog.push_back(std::move(descriptor));
        emit changed();
    }

    // The engine as the window sees it, answered from what the test set.
    std::vector<SpeechModelDescriptor> catalog() const override { return m_catalog; }
    std::map<QString, SpeechModelInstallState> installStates() const override { return m_states; }
    std::optional<QString> installProgressText(const QString &) const override { return {}; }
    std::optional<BridgeInstallProgress> installProgress(const QString &modelID) const override
    {
        auto found = m_installRecords.find(modelID);
        return found == m_installRecords.end()
                   ? std::nullopt
                   : std::optional<BridgeInstallProgress>(found->second);
    }
    std::optional<QString> lastErrorMessage() const override { return m_lastError; }
    QString statusMessage() const override { return m_status; }
    SpeechModelPreferences defaultPreferences(const QString &modelID) const override
    {
        SpeechModelPreferences preferences;
        auto entry = descriptor(modelID);
        if (!entry)
            return preferences;
        if (!entry->supportedLanguages.empty())
            preferences.selectedLanguage = entry->supportedLanguages.front();
        // Kokoro takes its voices from the list a test can replace, other models from their
        // descriptor. With the starting list Kokoro gets af_heart; with an empty list the voice
        // stays as the preferences were constructed.
        const auto &voices =
            modelID == QLatin1String("kokoro") ? m_kokoroVoices : entry->voiceOptions;
        if (!voices.empty())
            preferences.selectedVoiceID = voices.front().id;
        return preferences;
    }
    std::vector<SpeechVoiceOption> kokoroVoices() const override { return m_kokoroVoices; }
    void setKokoroVoices(std::vector<SpeechVoiceOption> voices) override
    {
        m_kokoroVoices = std::move(voices);
    }
    std::vector<SpeechVoiceOption> nativeKokoroVoices() const override { return m_native; }
    std::optional<QString> switchKokoroToLanguage(SpeechLanguage language) override
    {
        // Spanish picks ef_dora. A language without a voice leaves m_current as it was, which is
        // nullopt before the first successful switch.
        for (const auto &option : m_native) {
            if (option.language == language) {
                m_current = option.id;
                break;
            }
        }
        return m_current;
    }
    void reloadKokoroVoiceTable() override {}
    void refreshInstallStates() override { ++m_refreshes; }
    std::vector<ReferenceVoiceProfile> referenceProfiles() const override { return m_profiles; }
    // A real voice-sample store in the test's own data folder, whose list the engine mirrors.
    void useRealProfileStore()
    {
        m_store = std::make_unique<ReferenceVoiceProfileStore>();
        // Copies the list once and emits nothing, so later changes in the store show up here only
        // when m_profiles is set again.
        m_profiles = m_store->profiles();
        for (const ReferenceVoiceProfile &profile : m_profiles)
            m_readableProfiles.insert(profile.id);
    }
    ReferenceVoiceProfileStore *profileStore() const override { return m_store.get(); }
    void setReferenceProfiles(std::vector<ReferenceVoiceProfile> profiles) override
    {
        m_profiles = std::move(profiles);
        for (const ReferenceVoiceProfile &profile : m_profiles)
            m_readableProfiles.insert(profile.id);
        emit changed();
    }
    std::unique_ptr<ReferenceVoiceProfileStore> m_store;
    std::optional<QString> profileAudioPath(const ReferenceVoiceProfile &profile) const override
    {
        // No file is looked at: a temporary profile always has a path, any other needs its id in
        // m_readableProfiles.
        if (m_readableProfiles.count(profile.id) ||
            profile.origin == ReferenceVoiceProfile::Origin::temporary)
            return QStringLiteral("/samples/") + profile.audioFilename;
        return std::nullopt;
    }

    QCoro::Task<SpeechGenerationResult> performGenerate(SpeechGenerationRequest request) override
    {
        // Recorded before any wait or failure, so the count of requests is the count of runs
        // started, whatever became of them.
        m_requests.push_back(request);
        if (m_slow) {
            ++m_waiting;
            const bool cancelled = co_await qCoro(this, &FakeSpeechEngine::released);
            --m_waiting;
            if (cancelled)
                throw CancellationError();
        }
        if (m_failure)
            throw *m_failure;
        SpeechGenerationResult result;
        result.sampleRate = 24000;
        // 12000 samples at 24000 per second make half a second of sound, a quiet sine of about 191
        // Hz (0.05 × 24000 / 2π).
        result.samples.resize(12000);
        for (size_t i = 0; i < result.samples.size(); ++i)
            result.samples[i] = 0.2f * std::sin(float(i) * 0.05f);
        result.modelID = request.modelID;
        result.modelName = descriptor(request.modelID) ? descriptor(request.modelID)->displayName
                                                       : QStringLiteral("Kokoro");
        result.voiceLabel = request.voiceID.value_or(QStringLiteral("Default"));
        m_lastSamples = result.samples.data();
        co_return result;
    }
    QCoro::Task<SpeechGenerationResult> performGenerateChunked(std::vector<QString> chunks,
                                                               SpeechGenerationRequest request,
                                                               std::function<void(qint64, qint64)>,
                                                               double) override
    {
        // Only the first chunk is spoken: {"a", "b"} records one request with the text "a". The
        // progress callback is not called, and an empty list gives an empty text.
        request.text = chunks.empty() ? QString() : chunks.front();
        co_return co_await performGenerate(request);
    }
    void cancelGeneration() override
    {
        ++m_cancelCalls;
        if (m_cancelStopsGeneration)
            emit released(true);
    }
    QCoro::Task<void> install(QString modelID) override
    {
        ++m_installs;
        // The failed state is set before the throw, and changed is emitted on success only. The
        // attempt is counted either way.
        if (m_installFailure) {
            m_states[modelID] = SpeechModelInstallState::failed;
            throw QuenlaError(QStringLiteral("SpeechEngineManager"), 1, *m_installFailure);
        }
        m_states[modelID] = SpeechModelInstallState::installed;
        emit changed();
        co_return;
    }
    QCoro::Task<void> remove(QString modelID) override
    {
        ++m_removals;
        // The catalogue entry stays; only the state changes, so the model can be installed again.
        m_states[modelID] = SpeechModelInstallState::notInstalled;
        emit changed();
        co_return;
    }

    int m_installs = 0;
    int m_removals = 0;
    int m_refreshes = 0;
    std::optional<QString> m_current;

signals:
    // True makes a waiting run throw a cancellation; false lets it go on to its failure or its
    // result.
    void released(bool cancelled);
};

} // namespace quenla::test

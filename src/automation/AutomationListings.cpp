/*
 * Gathers what automation clients may know of the application from the engine, the settings and
 * the set-up callback, and refuses work that cannot start. Nothing is cached here: each call
 * builds its answer anew, so an install or a changed setting shows in the next one. Listing a
 * model or its voices by an unknown id does not throw, while requireModel() and
 * requireAutomationReady() throw errors meant for the client.
 */
#include "automation/AutomationListings.h"

#include "automation/AutomationEngine.h"
#include "automation/AutomationError.h"
#include "domain/SettingsService.h"
#include "domain/SpeechLanguage.h"
#include "foundation/Uuid.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace quenla {

namespace {

QString genderWord(SpeechVoiceGender gender)
{
    return rawValue(gender);
}

// In the order clients list them.
QStringList capabilityWords(const SpeechModelFeatures &features)
{
    // Pointers to members let one loop test the flags. A new feature stays out of the listing
    // until it has a row here.
    static const std::pair<bool SpeechModelFeatures::*, const char *> kWords[] = {
        {&SpeechModelFeatures::supportsPresetVoices, "preset-voices"},
        {&SpeechModelFeatures::supportsReferenceCloning, "voice-cloning"},
        {&SpeechModelFeatures::supportsLanguageSelection, "language-selection"},
        {&SpeechModelFeatures::supportsStyleInstruction, "style-instructions"},
        {&SpeechModelFeatures::supportsVoiceDesign, "voice-design"},
        {&SpeechModelFeatures::supportsSpeedControl, "speed-control"},
    };
    QStringList words;
    for (const auto &[flag, word] : kWords)
        if (features.*flag)
            words << QString::fromLatin1(word);
    return words;
}

} // namespace

// `setupComplete` may be empty; set-up then counts as unfinished. It is called anew for each
// check.
AutomationListings::AutomationListings(AutomationEngine &engine, SettingsService &settings,
                                       std::function<bool()> setupComplete)
    : m_engine(engine)
    , m_settings(settings)
    , m_setupComplete(std::move(setupComplete))
{
}

// Uses bytes when a total is known and the percentage otherwise: 50 of 200 bytes give 0.25, and 40
// percent without a total gives 0.4. A total without a downloaded count gives 0.
double AutomationListings::installFraction(const BridgeInstallProgress &record)
{
    double fraction = 0;
    if (!record.totalBytes || *record.totalBytes < 1)
        fraction = record.percent / 100.0;
    else
        fraction = double(record.downloadedBytes.value_or(0)) / double(*record.totalBytes);
    // Written as a negation so that NaN ends here too, as well as zero and negative values;
    // `fraction <= 0` would let NaN pass.
    if (!(fraction > 0))
        return 0;
    // More bytes than announced, such as 250 of 200, still report 1.
    return std::min(fraction, 1.0);
}

QuenlaAutomationStatus AutomationListings::automationStatus() const
{
    QuenlaAutomationStatus status;
    status.appRunning = true;
    status.setupComplete = m_setupComplete && m_setupComplete();
    status.automationEnabled = m_settings.settings().automationEnabled;
    status.defaultModelID = m_settings.settings().defaultModelID;
    const QString version = QCoreApplication::applicationVersion();
    status.appVersion = version.isEmpty() ? QStringLiteral("unknown") : version;
    return status;
}

void AutomationListings::requireAutomationReady() const
{
    // Set-up comes first, so a client that meets both obstacles is told to finish set-up before it
    // hears of the automation switch.
    if (!(m_setupComplete && m_setupComplete()))
        throw AutomationError::notReady(
            QStringLiteral("Finish Quenla setup before using automation."));
    if (!m_settings.settings().automationEnabled)
        throw AutomationError::notReady(
            QStringLiteral("Automation is disabled. Enable it in Quenla Settings > Automation."));
}

std::vector<QuenlaAutomationModel> AutomationListings::modelList() const
{
    std::vector<QuenlaAutomationModel> models;
    const auto &states = m_engine.installStates();
    const QString defaultID = m_settings.settings().defaultModelID;
    for (const SpeechModelDescriptor &descriptor : m_engine.catalog()) {
        QuenlaAutomationModel model;
        model.id = descriptor.id;
        model.name = descriptor.displayName;
        model.description = descriptor.shortDescription;
        const auto state = states.constFind(descriptor.id);
        // A model for which the engine holds no state is listed as not installed.
        model.installationState =
            rawValue(state == states.constEnd() ? SpeechModelInstallState::notInstalled : *state);
        for (SpeechLanguage language : descriptor.supportedLanguages)
            model.languages << displayName(language);
        model.capabilities = capabilityWords(descriptor.features);
        // When the default id is not in the catalogue, no entry is marked.
        model.isDefault = descriptor.id == defaultID;
        model.estimatedDownloadBytes = m_engine.estimatedDownloadBytes(descriptor);
        // The two progress fields stay unset unless the engine reports progress for this model.
        if (const std::optional<BridgeInstallProgress> progress =
                m_engine.installProgress(descriptor.id)) {
            model.installProgress = installFraction(*progress);
            model.installMessage = progress->message;
        }
        models.push_back(std::move(model));
    }
    return models;
}

std::vector<QuenlaAutomationModel> AutomationListings::modelEntries(const QString &modelID) const
{
    std::vector<QuenlaAutomationModel> entries = modelList();
    // An unknown id leaves an empty list, not an error.
    std::erase_if(entries, [&](const QuenlaAutomationModel &model) { return model.id != modelID; });
    return entries;
}

// Presets first, then the saved reference voices if the model can clone. The `kind` of each entry
// tells the two apart, and an id without a descriptor gives an empty list, "kokoro" excepted.
std::vector<QuenlaAutomationVoice> AutomationListings::voiceList(const QString &modelID) const
{
    std::vector<QuenlaAutomationVoice> voices;
    const std::optional<SpeechModelDescriptor> model = m_engine.descriptor(modelID);
    std::vector<SpeechVoiceOption> presets;
    // For this id the presets come from the engine and not from the descriptor, whose voice
    // options are ignored.
    if (modelID == QLatin1String("kokoro"))
        presets = m_engine.kokoroVoices();
    else if (model)
        presets = model->voiceOptions;
    for (const SpeechVoiceOption &option : presets)
        voices.push_back({.id = option.id,
                          .name = option.name,
                          .description = option.description,
                          .gender = genderWord(option.gender),
                          .language = option.language ? std::optional(displayName(*option.language))
                                                      : std::nullopt,
                          .kind = QStringLiteral("preset")});
    if (model && model->features.supportsReferenceCloning) {
        // The profiles are not tied to a model, so each cloning model lists the same ones. The id
        // is the UUID as text, the form a client gives back to choose the voice, and only the
        // first preferred language is shown.
        for (const ReferenceVoiceProfile &profile : m_engine.referenceProfiles()) {
            const auto &languages = profile.preferredLanguages;
            voices.push_back({.id = uuidText(profile.id),
                              .name = profile.name,
                              .description = profile.traits.description,
                              .gender = genderWord(profile.traits.gender),
                              .language = languages.empty()
                                              ? std::nullopt
                                              : std::optional(displayName(languages.front())),
                              .kind = QStringLiteral("reference-profile")});
        }
    }
    return voices;
}

SpeechModelDescriptor AutomationListings::requireModel(const std::optional<QString> &modelID) const
{
    // White space around the id is dropped, so " kokoro " finds the same model as "kokoro"; an id
    // of spaces alone counts as missing.
    const QString trimmed = modelID.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw AutomationError::invalidRequest(
            QStringLiteral("A model_id is required. Call quenla_list_models to see valid IDs."));
    if (std::optional<SpeechModelDescriptor> model = m_engine.descriptor(trimmed))
        return *model;
    throw AutomationError::invalidRequest(
        QStringLiteral("Unknown model '%1'. Call quenla_list_models to see valid IDs.")
            .arg(trimmed));
}

bool AutomationListings::isInstalled(const QString &modelID) const
{
    const auto &states = m_engine.installStates();
    const auto state = states.constFind(modelID);
    // A model without a state, or in any state but these two, is not installed.
    // AutomationGenerator relies on this to refuse an item before the engine is asked to speak.
    return state != states.constEnd() && (*state == SpeechModelInstallState::bundled ||
                                          *state == SpeechModelInstallState::installed);
}

bool AutomationListings::isShipped(const SpeechModelDescriptor &model) const
{
    // The engine is asked about the repository only when the model is not bundled.
    return model.isBundled || !m_engine.repositoryInUse(model);
}

} // namespace quenla

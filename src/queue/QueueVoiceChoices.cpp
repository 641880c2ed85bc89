/*
 * Answers what a speech request can use by looking it up in the engine manager at each call;
 * nothing is cached here, so an answer holds only until voiceChoicesChanged. normalizedRequest
 * settles the model first, then the voice, the voice sample and the language, and last the
 * settings the model has no control for. voiceLabel reads a request as it stands and does not
 * normalise it.
 */
#include "queue/QueueVoiceChoices.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/Text.h"

#include <QCollator>

#include <algorithm>

namespace quenla {

namespace {

bool isKokoro(const QString &modelID)
{
    return modelID == SpeechModelDescriptor::kokoro().id;
}

} // namespace

QueueVoiceChoices::QueueVoiceChoices(SpeechEngineManager &speechEngineManager, QObject *parent)
    : QObject(parent)
    , m_speechEngineManager(speechEngineManager)
{
    // The manager's three signals are passed on as one, which does not tell what changed, so a
    // listener has to read everything again.
    for (auto signal :
         {&SpeechEngineManager::kokoroVoicesChanged, &SpeechEngineManager::referenceProfilesChanged,
          &SpeechEngineManager::installStatesChanged})
        connect(&m_speechEngineManager, signal, this, &QueueVoiceChoices::voiceChoicesChanged);
}

// Kokoro's voices come from the manager's own list, those of other models from their descriptor. A
// model without a descriptor has no voices.
std::vector<SpeechVoiceOption> QueueVoiceChoices::voicesOf(const QString &modelID) const
{
    if (isKokoro(modelID))
        return m_speechEngineManager.kokoroVoices();
    const std::optional<SpeechModelDescriptor> model = m_speechEngineManager.descriptor(modelID);
    return model ? model->voiceOptions : std::vector<SpeechVoiceOption>{};
}

QString QueueVoiceChoices::modelName(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> model = m_speechEngineManager.descriptor(modelID);
    return model ? model->displayName : modelID;
}

// The current voice stays if it is still offered and speaks the language; otherwise the first
// voice of that language is taken. When no voice speaks it, the first of the list is used despite
// its language, so only an empty list gives no voice.
std::optional<QString>
QueueVoiceChoices::preferredKokoroVoiceID(SpeechLanguage language,
                                          const std::optional<QString> &current) const
{
    const std::vector<SpeechVoiceOption> &voices = m_speechEngineManager.kokoroVoices();
    if (current) {
        const auto found =
            std::find_if(voices.begin(), voices.end(),
                         [&](const SpeechVoiceOption &v) { return v.id == *current; });
        if (found != voices.end() && found->language == language)
            return current;
    }
    if (voices.empty())
        return std::nullopt;
    for (const SpeechVoiceOption &voice : voices) {
        if (voice.language == language)
            return voice.id;
    }
    return voices.front().id;
}

SpeechGenerationRequest
QueueVoiceChoices::normalizedRequest(const SpeechGenerationRequest &request,
                                     const std::optional<QString> &modelID) const
{
    SpeechGenerationRequest result = request;
    if (modelID)
        result.modelID = *modelID;
    const std::optional<SpeechModelDescriptor> model =
        m_speechEngineManager.descriptor(result.modelID);
    // Without a descriptor there is nothing to fit to, so the request goes back with its other
    // fields untouched.
    if (!model)
        return result;
    const SpeechModelFeatures &features = model->features;
    // Decided on the fields as they came in, before the cloning rule below may clear them.
    const bool usesVoiceSample =
        result.referenceProfileID.has_value() || result.temporaryReferenceAudioPath.has_value();

    if (!features.supportsPresetVoices) {
        result.voiceID.reset();
    } else if (usesVoiceSample) {
        // A voice sample wins over a preset voice: a request that carries both a voiceID and a
        // referenceProfileID loses the voiceID.
        result.voiceID.reset();
    } else {
        const std::vector<SpeechVoiceOption> voices = voicesOf(result.modelID);
        const bool offered =
            result.voiceID && std::any_of(voices.begin(), voices.end(), [&](const auto &voice) {
                return voice.id == *result.voiceID;
            });
        // A voice the model does not offer, such as one left from the model used before, gives way
        // to the model's first voice.
        if (!offered)
            result.voiceID = voices.empty() ? std::nullopt : std::optional(voices.front().id);
    }

    if (!features.supportsReferenceCloning) {
        result.referenceProfileID.reset();
        result.temporaryReferenceAudioPath.reset();
        result.temporaryReferenceTranscript.reset();
        result.temporaryReferenceName.reset();
    }

    const std::vector<SpeechLanguage> &languages = model->supportedLanguages;
    if (!features.supportsLanguageSelection) {
        result.language.reset();
    } else if (!result.language ||
               std::find(languages.begin(), languages.end(), *result.language) == languages.end()) {
        // A missing or unsupported language becomes the model's first one; a model that lists no
        // languages leaves the field empty.
        result.language =
            languages.empty() ? std::nullopt : std::optional<SpeechLanguage>(languages.front());
    }

    // This has to follow the language step, since it picks by the settled language, and it may
    // overrule the voice chosen above. With voices a1 (language A) and b1 (language B), a request
    // for a1 in language B keeps a1 as offered above and ends with b1 here.
    if (isKokoro(model->id) && result.language)
        result.voiceID = preferredKokoroVoiceID(*result.language, result.voiceID);

    if (!features.supportsStyleInstruction)
        result.styleInstruction.clear();
    if (!features.supportsVoiceDesign)
        result.voiceDesignPrompt.clear();
    // Settings without a control are put back to fixed values, so that one made for another model
    // does not travel along with the request.
    if (!features.supportsSpeedControl)
        result.voiceSettings.pacing = 1.0f;
    if (!features.supportsFadeOutControl)
        result.voiceSettings.fadeOutLength = 0.0f;
    return result;
}

QString QueueVoiceChoices::voiceLabel(const SpeechGenerationRequest &request) const
{
    // The first source that applies gives the label: profile, temporary sample's name, preset
    // voice, voice design, model default. A profile id that finds no profile ends the search here
    // rather than showing the name of a voice the request does not ask for.
    if (request.referenceProfileID) {
        const std::optional<ReferenceVoiceProfile> profile =
            m_speechEngineManager.profile(*request.referenceProfileID);
        return profile ? profile->name : QStringLiteral("Missing voice");
    }
    if (request.temporaryReferenceName && !isBlank(*request.temporaryReferenceName))
        return *request.temporaryReferenceName;
    // A voice id not found among the model's voices falls through to the labels below.
    if (request.voiceID) {
        for (const SpeechVoiceOption &voice : voicesOf(request.modelID)) {
            if (voice.id == *request.voiceID)
                return voice.name;
        }
    }
    const std::optional<SpeechModelDescriptor> model =
        m_speechEngineManager.descriptor(request.modelID);
    if (model && model->features.supportsVoiceDesign && !isBlank(request.voiceDesignPrompt))
        return QStringLiteral("Designed voice");
    return QStringLiteral("Model default");
}

std::vector<SpeechModelDescriptor> QueueVoiceChoices::editableModels() const
{
    const auto &states = m_speechEngineManager.installStates();
    std::vector<SpeechModelDescriptor> models;
    for (const SpeechModelDescriptor &model : m_speechEngineManager.catalog()) {
        const auto state = states.constFind(model.id);
        // A model with no entry among the install states is left out, like one in any other state.
        if (state != states.constEnd() && (*state == SpeechModelInstallState::bundled ||
                                           *state == SpeechModelInstallState::installed))
            models.push_back(model);
    }
    return models;
}

std::vector<ReferenceVoiceProfile> QueueVoiceChoices::availableReferenceProfiles() const
{
    // Each origin needs a rank of its own. Two origins sharing one would compare as equal whatever
    // the names, while names still order the profiles within each, and the sort needs a consistent
    // order.
    const auto rank = [](ReferenceVoiceProfile::Origin origin) {
        switch (origin) {
        case ReferenceVoiceProfile::Origin::imported:
            return 0;
        case ReferenceVoiceProfile::Origin::bundledDemo:
            return 1;
        case ReferenceVoiceProfile::Origin::temporary:
            return 2;
        }
        return 2;
    };
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<ReferenceVoiceProfile> profiles = m_speechEngineManager.referenceProfiles();
    std::stable_sort(profiles.begin(), profiles.end(),
                     [&](const ReferenceVoiceProfile &a, const ReferenceVoiceProfile &b) {
                         if (a.origin != b.origin)
                             return rank(a.origin) < rank(b.origin);
                         return collator.compare(a.name, b.name) < 0;
                     });
    return profiles;
}

} // namespace quenla

/*
 * Works out which model, voice, language and reference profile apply, by combining the window's
 * selection, the stored preferences per model and the engine's catalogue. The readers build on one
 * another: the current preferences lead to the preset voice, the language and the stored profile,
 * and the active profile in turn helps to decide the workspace mode. preferredModelID picks a
 * model that suits a mode, from that mode's candidates and their install states. ensurePreferences
 * works on the settings directly and should run for a model before code relies on its record being
 * stored.
 */
#include "workspace/window/ComposerChoices.h"

#include "domain/SettingsService.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QCollator>

#include <algorithm>

namespace quenla {

namespace {

using Origin = ReferenceVoiceProfile::Origin;

// Kokoro passes by its id alone, whatever its feature flags say; another model needs at least one
// of the three voice features to be listed for writing.
bool isChosenModel(const SpeechModelDescriptor &model)
{
    return model.id == QLatin1String(kKokoroModelID) || model.features.supportsPresetVoices ||
           model.features.supportsReferenceCloning || model.features.supportsVoiceDesign;
}

// Names compare the way the user's locale sorts them, ignoring letter case; equal names keep the
// engine's order.
void sortByName(std::vector<ReferenceVoiceProfile> &profiles)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(profiles.begin(), profiles.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

std::vector<ReferenceVoiceProfile> profilesOfOrigin(const WindowSpeechEngine &engine, Origin origin)
{
    std::vector<ReferenceVoiceProfile> result;
    for (const ReferenceVoiceProfile &profile : engine.referenceProfiles()) {
        if (profile.origin == origin)
            result.push_back(profile);
    }
    sortByName(result);
    return result;
}

} // namespace

ComposerChoices::ComposerChoices(const WindowSpeechEngine &engine, const SettingsService &settings,
                                 Selection selection)
    : m_engine(engine)
    , m_settings(settings)
    , m_selection(std::move(selection))
{
}

// The result's id can differ from the selected id: for an id the engine does not know this gives
// the Kokoro descriptor, while currentPreferences and availableVoices still look up the id as
// selected.
SpeechModelDescriptor ComposerChoices::currentModel() const
{
    return m_engine.descriptor(m_selection.selectedModelID)
        .value_or(SpeechModelDescriptor::kokoro());
}

// Reading never stores the defaults, and the result is a copy, so changing it does not touch the
// settings.
SpeechModelPreferences ComposerChoices::currentPreferences() const
{
    const auto &stored = m_settings.settings().modelPreferences;
    auto found = stored.find(m_selection.selectedModelID);
    if (found != stored.end())
        return found->second;
    return m_engine.defaultPreferences(m_selection.selectedModelID);
}

// Three navigation items fix the mode; for the others the model and the profile decide. On the tts
// item, a cloning model with an active profile gives clone, and the same model without one gives
// write.
ContentViewWorkspaceMode ComposerChoices::workspaceMode() const
{
    switch (m_selection.selectedNav) {
    case NavigationItem::queue:
        return ContentViewWorkspaceMode::write;
    case NavigationItem::voiceDesign:
        return ContentViewWorkspaceMode::voiceDesign;
    case NavigationItem::clone:
        return ContentViewWorkspaceMode::clone;
    default:
        break;
    }
    // Tested before the profile, so a profile left selected cannot put a model that is unable to
    // clone into clone mode.
    if (!currentModel().features.supportsReferenceCloning)
        return ContentViewWorkspaceMode::write;
    return activeReferenceProfile() ? ContentViewWorkspaceMode::clone
                                    : ContentViewWorkspaceMode::write;
}

// An id missing from the catalogue gives an empty list, which currentPresetVoice turns into no
// voice.
std::vector<SpeechVoiceOption> ComposerChoices::availableVoices() const
{
    if (m_selection.selectedModelID == QLatin1String(kKokoroModelID))
        return m_engine.kokoroVoices();
    if (auto model = m_engine.descriptor(m_selection.selectedModelID))
        return model->voiceOptions;
    return {};
}

// A stored voice id that is not in the list falls back to the first voice without changing the
// record: with voices a and b and a stored c, the result is a.
std::optional<SpeechVoiceOption> ComposerChoices::currentPresetVoice() const
{
    const std::vector<SpeechVoiceOption> voices = availableVoices();
    if (voices.empty())
        return std::nullopt;
    const std::optional<QString> chosen = currentPreferences().selectedVoiceID;
    if (chosen) {
        for (const SpeechVoiceOption &voice : voices) {
            if (voice.id == *chosen)
                return voice;
        }
    }
    return voices.front();
}

// For Kokoro the voice's own language wins over the stored one, so the two cannot disagree on
// screen; the record counts only when there is no voice or the voice names no language.
std::optional<SpeechLanguage> ComposerChoices::selectedLanguage() const
{
    if (currentModel().id == QLatin1String(kKokoroModelID)) {
        if (auto voice = currentPresetVoice(); voice && voice->language)
            return voice->language;
    }
    return currentPreferences().selectedLanguage;
}

std::vector<ReferenceVoiceProfile> ComposerChoices::importedProfiles() const
{
    return profilesOfOrigin(m_engine, Origin::imported);
}

std::vector<ReferenceVoiceProfile> ComposerChoices::demoProfiles() const
{
    return profilesOfOrigin(m_engine, Origin::bundledDemo);
}

// Sorts the two groups apart and then joins them, so an imported "Zoe" still comes before a demo
// "Adam". The second group takes every origin other than imported.
std::vector<ReferenceVoiceProfile> ComposerChoices::availableProfiles() const
{
    std::vector<ReferenceVoiceProfile> imported;
    std::vector<ReferenceVoiceProfile> others;
    for (const ReferenceVoiceProfile &profile : m_engine.referenceProfiles())
        (profile.origin == Origin::imported ? imported : others).push_back(profile);
    sortByName(imported);
    sortByName(others);
    imported.insert(imported.end(), others.begin(), others.end());
    return imported;
}

std::optional<ReferenceVoiceProfile> ComposerChoices::storedReferenceProfile() const
{
    const std::optional<QUuid> id = currentPreferences().selectedReferenceProfileID;
    if (!id)
        return std::nullopt;
    return m_engine.profile(*id);
}

// A temporary profile hides the stored one without changing the model's record, so the stored
// choice applies again once the temporary one is cleared.
std::optional<ReferenceVoiceProfile> ComposerChoices::activeReferenceProfile() const
{
    if (m_selection.temporaryReferenceProfile)
        return m_selection.temporaryReferenceProfile;
    return storedReferenceProfile();
}

std::vector<SpeechModelDescriptor> ComposerChoices::writeModels() const
{
    std::vector<SpeechModelDescriptor> result;
    for (const SpeechModelDescriptor &model : m_engine.catalog()) {
        if (isChosenModel(model))
            result.push_back(model);
    }
    return result;
}

std::vector<SpeechModelDescriptor> ComposerChoices::cloneModels() const
{
    std::vector<SpeechModelDescriptor> result;
    for (const SpeechModelDescriptor &model : m_engine.catalog()) {
        if (model.features.supportsReferenceCloning)
            result.push_back(model);
    }
    return result;
}

std::vector<SpeechModelDescriptor> ComposerChoices::voiceDesignModels() const
{
    std::vector<SpeechModelDescriptor> result;
    for (const SpeechModelDescriptor &model : m_engine.catalog()) {
        if (model.features.supportsVoiceDesign)
            result.push_back(model);
    }
    return result;
}

std::vector<SpeechModelDescriptor> ComposerChoices::models(ContentViewWorkspaceMode mode) const
{
    switch (mode) {
    case ContentViewWorkspaceMode::write:
        return writeModels();
    case ContentViewWorkspaceMode::clone:
        return cloneModels();
    case ContentViewWorkspaceMode::voiceDesign:
        return voiceDesignModels();
    }
    return {};
}

// Asks about currentModel, not the raw selected id, so an unknown selection reports Kokoro's
// state. A model without an entry counts as not installed.
SpeechModelInstallState ComposerChoices::installState() const
{
    const auto states = m_engine.installStates();
    auto found = states.find(currentModel().id);
    return found == states.end() ? SpeechModelInstallState::notInstalled : found->second;
}

std::optional<QString> ComposerChoices::currentInstallProgressText() const
{
    return m_engine.installProgressText(currentModel().id);
}

bool ComposerChoices::isUsable(const QString &modelID) const
{
    const auto states = m_engine.installStates();
    auto found = states.find(modelID);
    // The namespace is needed: inside the class the plain name finds this member, which takes an
    // id, and hides the function that takes a state.
    return found != states.end() && quenla::isUsable(found->second);
}

// Keeps the selection if the mode offers it, else looks for a usable model, else names one that
// may still need installing. In clone mode with candidates A (not usable) and B (usable), an
// unsuitable selection gives B; if neither is usable, the Qwen3 base model when listed, otherwise
// A.
QString ComposerChoices::preferredModelID(ContentViewWorkspaceMode mode,
                                          const QString &currentSelection) const
{
    const std::vector<SpeechModelDescriptor> candidates = models(mode);
    auto has = [&candidates](const QString &id) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&id](const auto &model) { return model.id == id; });
    };
    auto firstUsable = [&]() -> std::optional<QString> {
        for (const SpeechModelDescriptor &model : candidates) {
            if (isUsable(model.id))
                return model.id;
        }
        return std::nullopt;
    };
    const QString kokoro = QString::fromLatin1(kKokoroModelID);

    // Install state is deliberately not tested here, so a suitable model stays selected while it
    // is not installed.
    if (has(currentSelection))
        return currentSelection;

    switch (mode) {
    case ContentViewWorkspaceMode::write:
        if (has(kokoro) && isUsable(kokoro))
            return kokoro;
        // Kokoro is returned even when it is neither usable nor listed, so the caller still gets
        // an id.
        return firstUsable().value_or(kokoro);
    case ContentViewWorkspaceMode::voiceDesign: {
        const QString design = QString::fromLatin1(kQwen3VoiceDesignModelID);
        if (has(design) && isUsable(design))
            return design;
        if (auto usable = firstUsable())
            return *usable;
        // Reached only when no candidate is usable: the design model is then preferred over
        // whichever model the catalogue lists first.
        if (has(design))
            return design;
        return candidates.empty() ? kokoro : candidates.front().id;
    }
    case ContentViewWorkspaceMode::clone: {
        if (auto usable = firstUsable())
            return *usable;
        const QString base = QString::fromLatin1(kQwen3BaseModelID);
        if (has(base))
            return base;
        return candidates.empty() ? kokoro : candidates.front().id;
    }
    }
    return kokoro;
}

void ensurePreferences(const WindowSpeechEngine &engine, SettingsService &settings,
                       const QString &modelID)
{
    // Runs before the catalogue check, so a model the engine does not list still gets a stored
    // record.
    if (!settings.settings().modelPreferences.count(modelID)) {
        const SpeechModelPreferences defaults = engine.defaultPreferences(modelID);
        settings.update([&](AppSettings &value) { value.modelPreferences[modelID] = defaults; });
    }
    const std::optional<SpeechModelDescriptor> model = engine.descriptor(modelID);
    if (!model)
        return;

    // Works on a copy, filling only empty fields, so choices already made are kept. The count test
    // comes first because at() throws on a missing key.
    SpeechModelPreferences record = settings.settings().modelPreferences.count(modelID)
                                        ? settings.settings().modelPreferences.at(modelID)
                                        : engine.defaultPreferences(modelID);
    if (model->features.supportsLanguageSelection && !record.selectedLanguage &&
        !model->supportedLanguages.empty())
        record.selectedLanguage = model->supportedLanguages.front();
    if (modelID == QLatin1String(kKokoroModelID)) {
        if (!record.selectedVoiceID) {
            const std::vector<SpeechVoiceOption> voices = engine.kokoroVoices();
            // The voice list can still be empty at this point; the fixed id then fills the record,
            // and a later call leaves it in place because the field is no longer empty.
            record.selectedVoiceID =
                voices.empty() ? QString::fromLatin1(kFallbackKokoroVoiceID) : voices.front().id;
        }
        // Applies only if the general language step above left the field empty.
        if (!record.selectedLanguage)
            record.selectedLanguage = SpeechLanguage::englishUS;
    }
    // Every window that opens asks for this; settings that already hold it are not written again.
    const auto &stored = settings.settings().modelPreferences;
    if (const auto found = stored.find(modelID); found != stored.end() && found->second == record)
        return;
    settings.update([&](AppSettings &value) { value.modelPreferences[modelID] = record; });
}

} // namespace quenla

/*
 * Turns the settings value into JSON and back, and supplies the defaults that fill gaps. Reading
 * first looks for "defaultModelID": when it is present the current keys are read, each with its
 * own fallback, and when it is absent the older single-voice form is rebuilt as a "kokoro" entry.
 * Both paths share one helper for the fields that did not change between the forms.
 */
#include "domain/AppSettings.h"

#include "domain/Voice.h"

namespace quenla {

namespace {

constexpr QStringView kKokoroID = u"kokoro";
constexpr QStringView kWriteWorkspace = u"write";

// Only an absent location gives nullopt. Text that does not parse as a URL throws, which fails the
// whole read instead of quietly dropping the folder.
std::optional<QUrl> decodeFolderURL(const JsonObjectReader &reader)
{
    const auto text = reader.optional<QString>(u"defaultSaveLocation");
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("defaultSaveLocation: not a valid URL"));
    return url;
}

// The fields that both forms read the same way.
void readCommonFields(const JsonObjectReader &reader, AppSettings &settings)
{
    settings.defaultExportFormat = reader.value(u"defaultExportFormat", AudioExportFormat::wav);
    settings.defaultSaveLocation = decodeFolderURL(reader);
    settings.autoPlayOnGenerate = reader.value(u"autoPlayOnGenerate", true);
    settings.keepModelLoaded = reader.value(u"keepModelLoaded", true);
}

// Older versions had no per-model preferences: one voice, one speed and one set of voice
// settings, all of them Kokoro's.
AppSettings migratedFromOlderForm(const JsonObjectReader &reader)
{
    const auto oldVoice = reader.optional<Voice>(u"defaultVoice");
    const auto oldSpeed = reader.optional<float>(u"defaultSpeed");
    const auto oldSettings = reader.optional<VoiceSettings>(u"voiceSettings");

    AppSettings settings;
    readCommonFields(reader, settings);
    settings.defaultModelID = kKokoroID.toString();

    SpeechModelPreferences kokoro;
    // The old id "default" becomes "af_bella" and any other id is kept. With no old voice, the
    // field stays as SpeechModelPreferences initialises it.
    if (oldVoice)
        kokoro.selectedVoiceID =
            oldVoice->id == u"default" ? QStringLiteral("af_bella") : oldVoice->id;
    // Starting from the defaults gives a value to the settings that are not copied below.
    VoiceSettings voiceSettings = VoiceSettings::defaults();
    if (oldSettings) {
        voiceSettings.emotionEnergy = oldSettings->emotionEnergy;
        voiceSettings.voiceMatchStrength = oldSettings->voiceMatchStrength;
        voiceSettings.fadeOutLength = oldSettings->fadeOutLength;
        voiceSettings.activePreset = oldSettings->activePreset;
    }
    // Pacing comes from the old speed alone, even if the old voice settings held one: a speed of
    // 1.25 becomes pacing 1.25, a missing one 1.0.
    voiceSettings.pacing = oldSpeed.value_or(1.0f);
    kokoro.voiceSettings = voiceSettings;
    settings.modelPreferences = {{kKokoroID.toString(), kokoro}};
    settings.savedDesignedVoices = {};
    settings.workspaceModelIDs = {{kWriteWorkspace.toString(), kKokoroID.toString()}};
    settings.automationEnabled = false;
    return settings;
}

} // namespace

std::map<QString, SpeechModelPreferences> AppSettings::defaultModelPreferences()
{
    SpeechModelPreferences kokoro;
    kokoro.selectedVoiceID = QStringLiteral("af_bella");
    kokoro.selectedLanguage = SpeechLanguage::englishUS;
    return {{kKokoroID.toString(), kokoro}};
}

const AppSettings &AppSettings::defaults()
{
    // Built once on the first call, so the returned reference stays good for later callers.
    static const AppSettings value;
    return value;
}

QJsonValue toJson(const AppSettings &settings)
{
    std::optional<QString> saveLocation;
    // Fully encoded because decodeFolderURL parses strictly: a space is written as %20, where a
    // bare one would be rejected on the next read.
    if (settings.defaultSaveLocation)
        saveLocation = settings.defaultSaveLocation->toString(QUrl::FullyEncoded);
    return JsonObjectWriter()
        .set(u"defaultModelID", settings.defaultModelID)
        .set(u"defaultExportFormat", settings.defaultExportFormat)
        .set(u"defaultSaveLocation", saveLocation)
        .set(u"autoPlayOnGenerate", settings.autoPlayOnGenerate)
        .set(u"keepModelLoaded", settings.keepModelLoaded)
        .set(u"modelPreferences", settings.modelPreferences)
        .set(u"savedDesignedVoices", settings.savedDesignedVoices)
        .set(u"workspaceModelIDs", settings.workspaceModelIDs)
        .set(u"automationEnabled", settings.automationEnabled);
}

template <> AppSettings fromJson<AppSettings>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    const auto defaultModelID = reader.optional<QString>(u"defaultModelID");
    if (!defaultModelID)
        return migratedFromOlderForm(reader);

    AppSettings settings;
    settings.defaultModelID = *defaultModelID;
    readCommonFields(reader, settings);
    settings.modelPreferences =
        reader.value(u"modelPreferences", AppSettings::defaults().modelPreferences);
    settings.savedDesignedVoices =
        reader.value(u"savedDesignedVoices", std::vector<SavedDesignedVoice>());
    // The fallback follows the model just read, not the built-in default: with "defaultModelID"
    // set to "abc", a missing map becomes "write" on "abc".
    settings.workspaceModelIDs =
        reader.value(u"workspaceModelIDs",
                     std::map<QString, QString>{{kWriteWorkspace.toString(), *defaultModelID}});
    settings.automationEnabled = reader.value(u"automationEnabled", false);
    return settings;
}

} // namespace quenla

#pragma once

#include "domain/AudioExportFormat.h"
#include "domain/SavedDesignedVoice.h"
#include "domain/SpeechModelPreferences.h"
#include "foundation/Json.h"

#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace quenla {

// The user's application preferences as one value, stored as JSON under "com.quenla.settings".
struct AppSettings {
    // The one "kokoro" entry of the defaults: "af_bella" in American English.
    static std::map<QString, SpeechModelPreferences> defaultModelPreferences();

    QString defaultModelID = QStringLiteral("kokoro");
    AudioExportFormat defaultExportFormat = AudioExportFormat::wav;
    // A folder for exported audio.
    std::optional<QUrl> defaultSaveLocation;
    bool autoPlayOnGenerate = true;
    // Stored and carried through every change; nothing reads it yet.
    bool keepModelLoaded = true;
    // By model id.
    std::map<QString, SpeechModelPreferences> modelPreferences = defaultModelPreferences();
    std::vector<SavedDesignedVoice> savedDesignedVoices;
    // By the raw value of the main window's workspace mode ("write", "clone", "voiceDesign").
    std::map<QString, QString> workspaceModelIDs{
        {QStringLiteral("write"), QStringLiteral("kokoro")}};
    bool automationEnabled = false;

    bool operator==(const AppSettings &) const = default;

    // The value of a default-constructed AppSettings: "kokoro", WAV, auto-play, the default
    // "kokoro" preferences, and "write" on "kokoro".
    static const AppSettings &defaults();
};

// Writes the nine current keys. Reading without "defaultModelID" takes the older form
// ("defaultVoice", "defaultSpeed", "voiceSettings") and migrates it.
QJsonValue toJson(const AppSettings &settings);
template <> AppSettings fromJson<AppSettings>(const QJsonValue &json);

} // namespace quenla

#pragma once

#include <QLoggingCategory>

// One category per component, named "com.quenla.app.<Category>". Debug output is off unless
// enabled (QT_LOGGING_RULES="com.quenla.app.*.debug=true"). User text and secrets are never logged
// at info level or above: log lengths and identifiers instead.
namespace quenla {
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcContentView)
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
Q_DECLARE_LOGGING_CATEGORY(lcKokoroTTS)
Q_DECLARE_LOGGING_CATEGORY(lcSpeechEngine)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcDocuments)
Q_DECLARE_LOGGING_CATEGORY(lcMLXAudioBridge)
Q_DECLARE_LOGGING_CATEGORY(lcMLXSpeechBridge)
Q_DECLARE_LOGGING_CATEGORY(lcOmniVoiceBridge)
Q_DECLARE_LOGGING_CATEGORY(lcTorchBridge)
Q_DECLARE_LOGGING_CATEGORY(lcFishS2)
Q_DECLARE_LOGGING_CATEGORY(lcProjectsService)
Q_DECLARE_LOGGING_CATEGORY(lcProjectExport)
Q_DECLARE_LOGGING_CATEGORY(lcReferenceProfiles)
Q_DECLARE_LOGGING_CATEGORY(lcTimelinePlayer)
Q_DECLARE_LOGGING_CATEGORY(lcTimelineRenderer)
Q_DECLARE_LOGGING_CATEGORY(lcUpdateService)
Q_DECLARE_LOGGING_CATEGORY(lcVoiceExplorer)
Q_DECLARE_LOGGING_CATEGORY(lcVoicePreview)
Q_DECLARE_LOGGING_CATEGORY(lcWaveform)
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)
Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)
Q_DECLARE_LOGGING_CATEGORY(lcReporting)
} // namespace quenla

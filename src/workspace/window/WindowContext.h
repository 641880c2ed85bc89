#pragma once

#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelPreferences.h"
#include "workspace/Toast.h"
#include "workspace/window/ComposerChoices.h"
#include "workspace/window/DeferredChanges.h"
#include "workspace/window/WindowServices.h"

#include <QString>

#include <map>
#include <optional>

namespace quenla {

class ComposerDraft;
class GenerationController;
class HistoryHandoff;
class ModelPickerState;
class QueueHandoff;
class VoiceSelection;
class VoiceSamples;
class WindowLanguageDetection;
class WindowNavigation;

// What the parts of the main window's model share: the services, the one change log that runs
// their handlers and signals in order, and each other. The window model makes it and its parts;
// a part reaches another only through here.
struct WindowContext {
    using Batch = DeferredChanges::Batch;

    explicit WindowContext(WindowServices services);

    WindowServices services;
    DeferredChanges changes;

    ComposerDraft *draft = nullptr;
    ModelPickerState *models = nullptr;
    WindowNavigation *navigation = nullptr;
    WindowLanguageDetection *language = nullptr;
    VoiceSelection *voices = nullptr;
    VoiceSamples *voiceSamples = nullptr;
    GenerationController *generation = nullptr;
    HistoryHandoff *history = nullptr;
    QueueHandoff *queue = nullptr;

    ComposerChoices choices() const;
    SpeechModelPreferences currentPreferences() const;
    // Writes the selected model's record to the settings at once.
    void storeCurrentPreferences(const SpeechModelPreferences &preferences);
    // Switches the in-process Kokoro engine to a language; its selected voice afterwards.
    std::optional<QString> switchKokoroLanguage(SpeechLanguage language);
    // The composer text of the current workspace.
    const QString &composerText() const;
    int systemMemoryGB() const;

    void toast(ToastType type, const QString &message, double seconds);
    void track(const QString &event, const std::map<QString, QString> &parameters = {});
};

inline const QString &kokoroID()
{
    static const QString id = QString::fromLatin1(kKokoroModelID);
    return id;
}

} // namespace quenla

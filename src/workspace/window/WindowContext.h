#pragma once

#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelPreferences.h"
#include "workspace/Toast.h"
#include "workspace/window/ComposerChoices.h"
#include "workspace/window/DeferredChanges.h"
#include "workspace/window/WindowServices.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace quenla {

// What the parts of the main window's model share: the services, the one change log that runs
// their handlers and signals in order, and the composer's current selection to read the choices
// from. A part is handed the other parts it calls in its constructor; it never reaches a part
// through here.
struct WindowContext {
    using Batch = DeferredChanges::Batch;

    explicit WindowContext(WindowServices services);

    WindowServices services;
    DeferredChanges changes;
    // The selected model, workspace and temporary sample as they are now, set by the window
    // model and read only once its parts exist. Three parts own a piece of it and the earliest of
    // them reads the choices too, so the choices come from here rather than from later parts.
    std::function<ComposerChoices::Selection()> selection;

    ComposerChoices choices() const;
    SpeechModelPreferences currentPreferences() const;
    // Writes the selected model's record to the settings at once.
    void storeCurrentPreferences(const SpeechModelPreferences &preferences);
    // Switches the in-process Kokoro engine to a language; its selected voice afterwards.
    std::optional<QString> switchKokoroLanguage(SpeechLanguage language);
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

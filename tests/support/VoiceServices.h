#pragma once

// Header-only: only the test programs that link the catalogue client and the preview player
// include it.

#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

namespace quenla::test {

// The voice services a main window's content is given, private to one test: a catalogue client
// on the test's defaults (its sample folder in the test's data folder) and a preview player that
// shows its failures through the test's toasts.
struct VoiceServices {
    VoiceExplorerService catalogue;
    VoicePreviewService preview;

    VoiceServices(DefaultsStore &defaults, ToastManager &toasts)
        : catalogue(SpeechStorage::communityVoicesDirectory(), nullptr, defaults)
        , preview({}, toasts)
    {
    }
};

} // namespace quenla::test

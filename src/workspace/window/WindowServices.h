#pragma once

#include <QString>

#include <optional>

namespace quenla {

class AudioPlayerManager;
class FirstClip;
class HistoryService;
class LanguageDetectionService;
class SettingsService;
class SpeechEngineManager;
class ToastManager;
class WindowAnalytics;
class WindowHistory;
class WindowSpeechEngine;

// What the main window's model is handed at set-up; it owns none of it.
struct WindowServices {
    WindowSpeechEngine *engine = nullptr;
    SettingsService *settings = nullptr;
    AudioPlayerManager *player = nullptr;
    ToastManager *toasts = nullptr;
    // Usage events and error reports; may be absent.
    WindowAnalytics *analytics = nullptr;
    LanguageDetectionService *languageDetection = nullptr;
    // The window's own generation history.
    WindowHistory *history = nullptr;
    // The batch queue speaks through the engine manager itself and records finished blocks in the
    // history store; without the manager the window has no queue.
    SpeechEngineManager *engineManager = nullptr;
    HistoryService *historyStore = nullptr;
    // The queue's snapshot folder; the default queue folder when empty.
    QString queueDirectory;
    // The first-run hand-off the application's windows share; absent when there is none.
    FirstClip *firstClip = nullptr;
    // Physical memory in whole GiB; the host's when absent.
    std::optional<int> systemMemoryGB;
};

} // namespace quenla

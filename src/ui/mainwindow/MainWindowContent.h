#pragma once

#include <functional>

class QWidget;

namespace quenla {

class AudioPlayerManager;
class FirstClip;
class LanguageDetectionService;
class OnboardingManager;
class ProjectsService;
class ReduceMotion;
class SettingsService;
class ShellWindow;
class SpeechEngineManager;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// The application's services that every main window shares.
struct MainWindowServices {
    SpeechEngineManager &engine;
    SettingsService &settings;
    AudioPlayerManager &player;
    ToastManager &toasts;
    LanguageDetectionService &languageDetection;
    // The one client of the community catalogue: Explore, the pickers, the composer and the
    // queue fetch voices and samples through it.
    VoiceExplorerService &catalogue;
    // The one player of voice auditions.
    VoicePreviewService &preview;
    // The user's wish for less motion, which the window's transitions follow.
    const ReduceMotion &motion;
    // The first-run hand-off; absent when set-up is not part of this run.
    FirstClip *firstClip = nullptr;
    // The project store of the Projects workspace; absent: that workspace is a plain page.
    ProjectsService *projects = nullptr;
    // The Settings workspace's view; absent: that workspace is a plain page.
    std::function<QWidget *(QWidget *parent)> settingsPage = {};
    // The coach-mark tour shown over the window; absent: the window has no tour overlay.
    OnboardingManager *onboarding = nullptr;
};

// Builds the content of one main window: its own history store (loaded at once), the window
// model on the shared services, and the view hosted by `window`, with the window's menus, close
// check and first appearance tied to it. Everything made here lives as long as the returned
// widget.
QWidget *makeMainWindowContent(ShellWindow &window, const MainWindowServices &services);

} // namespace quenla

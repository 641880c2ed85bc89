#pragma once

#include <functional>

class QWidget;

namespace quenla {

class DefaultsStore;
class FirstClip;
class OnboardingSurveyService;
class PlaybackEngineFactory;
class ReduceMotion;
class SpeechEngineManager;

// What the first-run flow of a main window uses of the application's services.
struct SetupServices {
    SpeechEngineManager &engine;
    // Plays the shipped clips and the generated line.
    PlaybackEngineFactory &sound;
    // Where the chosen use case is kept.
    DefaultsStore &defaults;
    OnboardingSurveyService &survey;
    // The user's wish for less motion, which the flow's pictures follow.
    ReduceMotion &motion;
    // Takes the line for the first main window; absent: nothing is handed over.
    FirstClip *firstClip = nullptr;
};

// Builds the first-run flow shown in a main window until set-up is complete: a flow of its own,
// started at the welcome step, with `onComplete` as the action that ends it. Everything made here
// lives as long as the returned widget.
QWidget *makeSetupContent(const SetupServices &services, std::function<void()> onComplete);

} // namespace quenla

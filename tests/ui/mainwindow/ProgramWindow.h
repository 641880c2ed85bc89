#pragma once

#include "engine/SpeechEngineManager.h"
#include "onboarding/OnboardingManager.h"
#include "projects/ProjectsService.h"
#include "ui/design/ReduceMotion.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "support/VoiceServices.h"
#include "support/WindowModelBuilder.h"

#include <QPointer>
#include <QSize>
#include <QTest>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace quenla::test {

// The window as the program builds it, on the window model's parts: the real engine manager
// (Kokoro on espeak-ng), the project store and the window's own history store in the test's
// data folder, a catalogue client on the test's defaults and a preview player on its toasts.
struct ProgramWindow : WindowModelBuilder {
    SpeechEngineManager engine{DefaultsStore::standard()};
    LanguageDetectionService detector;
    VoiceServices voices{defaults, toasts.manager};
    ProjectsService projects{ProjectsService::defaultProjectsDirectory()};
    WorkspaceCloseRegistry registry;
    OnboardingManager tour{defaults};
    // The user's wish for less motion, off unless a test sets it.
    ReduceMotion motion;
    ShellWindow window{&player, registry, toasts.manager};
    QPointer<ContentView> view;

    // `prepare` runs before the content is made (settings the engines read when they start);
    // `size` is the window's size before it shows.
    explicit ProgramWindow(const std::function<void()> &prepare = {},
                           std::optional<QSize> size = std::nullopt)
    {
        if (prepare)
            prepare();
        window.setContent(makeMainWindowContent(window, {.engine = engine,
                                                         .settings = settings,
                                                         .player = player,
                                                         .toasts = toasts.manager,
                                                         .languageDetection = detector,
                                                         .catalogue = voices.catalogue,
                                                         .preview = voices.preview,
                                                         .motion = motion,
                                                         .projects = &projects,
                                                         .onboarding = &tour}));
        view = qobject_cast<ContentView *>(window.content());
        if (size)
            window.resize(*size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace quenla::test

#pragma once

#include "../../workspace/window/ContentViewFixture.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

// The window as the program builds it: the real engine manager (Kokoro on espeak-ng) and the
// window's own history store in the test's data folder.
struct ProgramWindow {
    SpeechEngineManager engine;
    DefaultsStore defaults{
        QDir(currentEnvironment().configHome()).filePath("Quenla/Quenla.conf"),
        QDir(currentEnvironment().root()).filePath("no-policy.conf")};
    SettingsService settings{defaults};
    AudioPlayerManager player{std::make_shared<FakePlaybackEngineFactory>()};
    ToastLog toasts;
    LanguageDetectionService detector;
    WorkspaceCloseRegistry registry;
    ShellWindow window{&player, registry, toasts.manager};
    QPointer<ContentView> view;

    ProgramWindow()
    {
        window.setContent(
            makeMainWindowContent(window, {engine, settings, player, toasts.manager, detector}));
        view = qobject_cast<ContentView *>(window.content());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace quenla::test

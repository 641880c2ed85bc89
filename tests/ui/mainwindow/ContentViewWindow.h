#pragma once

#include "../../workspace/window/ContentViewFixture.h"

#include "support/VoiceServices.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/WorkspaceCloseRegistry.h"

namespace quenla::test {

// The shell window hosting the content view of the fixture's window model, as the application
// builds it, on the scripted engine and history of the window-model tests. The window is left to
// the test to show.
struct ContentViewWindow : ContentViewFixture {
    WorkspaceCloseRegistry registry;
    ShellWindow window{&player, registry, toasts.manager};
    VoiceServices voices{defaults, toasts.manager};
    ContentView *view = nullptr;

    using ContentViewFixture::ContentViewFixture;

    // Without animations, the composer on the test's defaults.
    ContentView::Options viewOptions()
    {
        ContentView::Options options;
        options.animated = false;
        options.composerEnvironment.defaults = &defaults;
        return options;
    }
    void attachView(const ContentView::Options &options)
    {
        view = new ContentView(
            model.get(),
            {.player = player, .catalogue = voices.catalogue, .preview = voices.preview}, options);
        window.setContent(view);
        view->attach(window);
    }
};

} // namespace quenla::test

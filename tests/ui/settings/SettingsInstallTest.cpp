#include "ui/settings/SettingsView.h"

#include "ui/settings/ModelsPane.h"
#include "ui/shell/SettingsWindow.h"

#include "OmniVoiceBridgeFixture.h"
#include "settings/SettingsFixture.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// An install pressed in the Models pane runs through the engine manager as the program builds it,
// with OmniVoice's real bridge: a venv from the stand-in interpreter, packages from the loopback
// index, and the model's 6 MB from the loopback hub at 2 MB/s. The row shows the progress form
// with a growing bar and its percent, and ends with "Remove" and the model installed.
TEST(SettingsInstall, anInstallPressedInTheModelsPaneRunsThroughTheRealBridgeAndEndsWithRemove)
{
    test::SettingsFixture s;
    test::OmniVoiceBridgeFixture f(test::OmniVoiceBridgeFixture::Interpreter::fake);
    SpeechEngineManager &engine = f.makeManager();
    // Done before the view is built, so the row starts from the known state of the engine and
    // shows "Install".
    engine.refreshInstallStates();

    // Declared after the fixtures and the engine, so it is destroyed before them and the view
    // inside does not outlive what it was built from.
    SettingsWindow window;
    auto *view = new SettingsView({.settings = s.settings,
                                   .engine = engine,
                                   .updates = *s.updates,
                                   .usage = *s.usage,
                                   .folderPanel = s.folders,
                                   .isCLIInstalled = [] { return false; },
                                   .installCLI = [] {},
                                   .toolPath = s.toolPath,
                                   .updateFeedConfigured = true,
                                   .localDocumentation = std::nullopt,
                                   .copyToClipboard = [](const QString &) {},
                                   .after = s.clock.timer()});
    window.setContent(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The pane is looked up after its tab is selected and the events have settled, so the row is
    // in place before it is used.
    view->model().setSelectedTab(SettingsTab::models);
    test::settleEvents();
    auto *pane = view->findChild<ModelsPane *>();
    ASSERT_TRUE(pane);
    // Looks the row up anew at each use instead of keeping a pointer, so the test does not depend
    // on the same widget lasting through the install.
    const auto row = [&] { return pane->row(QStringLiteral("omnivoice")); };
    ASSERT_TRUE(row());
    ASSERT_EQ(row()->button()->text(), QStringLiteral("Install"));
    ASSERT_TRUE(row()->button()->isEnabled());
    EXPECT_FALSE(row()->sizeLabel()->text().isEmpty());

    QTest::mouseClick(row()->button(), Qt::LeftButton);
    // The two start at opposite ends. If no bar is ever seen, lowest stays above highest, and if
    // it sticks at one value they are equal; both fail the comparison at the end.
    int lowestBar = SettingsModelRowView::kBarSteps;
    int highestBar = 0;
    QStringList percents;
    bool sawDisabledButton = false;
    // The condition also records what it sees. States shorter than a polling interval can be
    // missed, so the checks below ask for some growth and two percents, not for exact values.
    const bool ended = QTest::qWaitFor(
        [&] {
            SettingsModelRowView *r = row();
            if (r->progressForm()->isVisible()) {
                lowestBar = std::min(lowestBar, r->bar()->value());
                highestBar = std::max(highestBar, r->bar()->value());
                if (r->percentLabel()->isVisible() && !percents.contains(r->percentLabel()->text()))
                    percents << r->percentLabel()->text();
                if (percents.size() == 2)
                    test::saveScreenshot(&window, "settings-models-installing");
            }
            // The button must be disabled while work is waiting or running. One sighting is
            // enough, as the poll may fall just before the button is updated.
            if (r->waitingForm()->isVisible() || r->progressForm()->isVisible())
                sawDisabledButton = sawDisabledButton || !r->button()->isEnabled();
            return r->button()->text() == QLatin1String("Remove");
        },
        180000);
    // Fatal, since the checks below describe a finished install. The bridge's logs are printed
    // because the row alone would not tell why it stopped.
    ASSERT_TRUE(ended) << f.logs().toStdString();
    EXPECT_TRUE(sawDisabledButton);
    EXPECT_LT(lowestBar, highestBar) << "the bar never grew";
    EXPECT_GE(percents.size(), 2) << percents.join(u' ').toStdString();
    EXPECT_TRUE(row()->button()->isEnabled());
    EXPECT_FALSE(row()->progressForm()->isVisible());
    EXPECT_FALSE(row()->waitingForm()->isVisible());
    // The row's text could change without the engine agreeing, so the manager is asked directly,
    // and the view's model must hold no error.
    EXPECT_EQ(engine.installState(QStringLiteral("omnivoice")), SpeechModelInstallState::installed);
    EXPECT_FALSE(view->model().errorMessage().has_value());
    test::saveScreenshot(&window, "settings-models-installed");
}

} // namespace

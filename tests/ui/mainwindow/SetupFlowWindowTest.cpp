#include "engine/SpeechEngineManager.h"
#include "onboarding/OnboardingFlowModel.h"
#include "onboarding/OnboardingManager.h"
#include "projects/ProjectsService.h"
#include "reporting/AnalyticsService.h"
#include "reporting/OnboardingSurveyService.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/ReduceMotion.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/mainwindow/SetupContent.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/shell/QuenlaApp.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/WorkspaceCloseRegistry.h"
#include "workspace/window/FirstClip.h"

#include "foundation/DefaultsStore.h"
#include "support/ConfiguredReporting.h"
#include "support/HttpRecorderStandIn.h"
#include "support/TestEnvironment.h"
#include "support/WindowModelBuilder.h"
#include "support/VoiceServices.h"

#include <QApplication>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quenla;
using Step = OnboardingFlowModel::Step;

namespace {

// The application as the program assembles it on a profile that has not finished set-up: the
// real engine manager (Kokoro on espeak-ng), the first-run flow and the main window content on
// the test's own stores, and the survey posted to a loopback recorder.
struct SetupProgram : test::WindowModelBuilder {
    test::HttpRecorderStandIn recorder;
    QNetworkAccessManager session;
    OnboardingSurveyService survey{
        {.defaults = defaults,
         .session = [this]() -> QNetworkAccessManager & { return session; },
         .endpoint = QUrl(recorder.url("/onboarding/survey")),
         .appVersion = QStringLiteral("0.1.0")}};
    SpeechEngineManager engine{DefaultsStore::standard()};
    LanguageDetectionService detector;
    test::VoiceServices voices{defaults, toasts.manager};
    ProjectsService projects{ProjectsService::defaultProjectsDirectory()};
    WorkspaceCloseRegistry registry;
    OnboardingManager tour{defaults};
    FirstClip firstClip;
    // The user's wish for less motion, off unless a test sets it.
    ReduceMotion motion;
    QuenlaApp app{defaults, &player, registry, toasts.manager, motion};
    QStringList events;
    int client = 0;
    int surveysFinished = 0;

    explicit SetupProgram(const test::HttpRecorderStandIn::Options &options = {})
        : recorder(options)
    {
        EXPECT_TRUE(recorder.isRunning());
        test::configureReporting();
        client = AnalyticsService::addClient(
            [this](const QString &name, const AnalyticsService::Parameters &parameters) {
                const auto step = parameters.find(QStringLiteral("step"));
                events << (step == parameters.end() ? name : name + u':' + step->second);
            });
        QObject::connect(&survey, &OnboardingSurveyService::sendFinished,
                         [this] { ++surveysFinished; });
        app.launchTasks().set(LaunchTaskSlot::surveyRetry,
                              [this](const CancellationToken &) { survey.retryPending(); });
        app.setSetupFactory([this](ShellWindow &, std::function<void()> onComplete) {
            return makeSetupContent({.engine = engine,
                                     .sound = *engines,
                                     .defaults = defaults,
                                     .survey = survey,
                                     .motion = motion,
                                     .firstClip = &firstClip},
                                    std::move(onComplete));
        });
        app.setMainContentFactory([this](ShellWindow &window) {
            return makeMainWindowContent(window, {.engine = engine,
                                                  .settings = settings,
                                                  .player = player,
                                                  .toasts = toasts.manager,
                                                  .languageDetection = detector,
                                                  .catalogue = voices.catalogue,
                                                  .preview = voices.preview,
                                                  .motion = motion,
                                                  .firstClip = &firstClip,
                                                  .projects = &projects,
                                                  .onboarding = &tour});
        });
    }
    ~SetupProgram() { AnalyticsService::removeClient(client); }

    ShellWindow *open()
    {
        ShellWindow *window = app.openMainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        return window;
    }
    static OnboardingView *flow(ShellWindow *window)
    {
        return qobject_cast<OnboardingView *>(window->content());
    }
    static void pressReturn(ShellWindow *window)
    {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused && focused->window() == window ? focused : window->content(),
                        Qt::Key_Return);
    }
    std::vector<QJsonObject> surveys() const
    {
        std::vector<QJsonObject> bodies;
        for (const auto &request : recorder.requestsTo(QStringLiteral("/onboarding/survey")))
            bodies.push_back(request.json());
        return bodies;
    }
};

// Restores the tests' default: no design motion.
auto designMotion(bool on)
{
    DesignAnimation::setMotionEnabled(on);
    return qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
}

} // namespace

TEST(SetupFlowInTheWindow, aFreshProfileWalksTheFlowIntoCreateSpeechWithItsLine)
{
    const auto restore = designMotion(true);
    SetupProgram f;
    ASSERT_FALSE(f.app.isSetupComplete());
    ShellWindow *window = f.open();
    OnboardingView *view = SetupProgram::flow(window);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->size(), QSize(1220, 760));
    EXPECT_EQ(view->model().step(), Step::welcome);

    // Return alone walks the flow; leaving "about you" posts the answers as not completed.
    for (int i = 0; i < 4; ++i)
        SetupProgram::pressReturn(window);
    EXPECT_EQ(view->model().step(), Step::ready);
    ASSERT_TRUE(f.recorder.awaitRequests(QStringLiteral("/onboarding/survey"), 1, 5000));
    // The shipped model loads while the steps show; until then Return leaves nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->primaryButton()->isEnabled(); }, 60000));
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Open Quenla"));
    const std::optional<QString> voice = view->model().effectiveVoice();
    ASSERT_TRUE(voice.has_value());
    test::saveScreenshot(window, QStringLiteral("setup-flow-ready"));

    SetupProgram::pressReturn(window);
    // The main content takes the window's place, under a fading picture of the flow.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return qobject_cast<ContentView *>(window->content()); }, 5000));
    EXPECT_NE(window->fadingContent(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->fadingContent() == nullptr; }, 5000));
    auto *content = qobject_cast<ContentView *>(window->content());
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->model()->hasInitialized(); }, 5000));
    EXPECT_EQ(content->model()->draft().text(), OnboardingFlowModel::defaultText());
    EXPECT_TRUE(f.toasts.messages().contains(
        QStringLiteral("Your line from setup is ready. Press Generate to hear it.")));
    EXPECT_EQ(f.settings.settings().modelPreferences.at(QStringLiteral("kokoro")).selectedVoiceID,
              voice);
    EXPECT_TRUE(f.app.isSetupComplete());
    EXPECT_TRUE(f.defaults.boolean(QString::fromLatin1(QuenlaApp::kSetupCompleteKey)));
    test::saveScreenshot(window, QStringLiteral("setup-flow-handed-off"));

    ASSERT_TRUE(f.recorder.awaitRequests(QStringLiteral("/onboarding/survey"), 2, 5000));
    const std::vector<QJsonObject> surveys = f.surveys();
    ASSERT_EQ(surveys.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(surveys[i].keys(), (QStringList{"app_version", "completed"}));
        EXPECT_EQ(surveys[i].value(QStringLiteral("completed")).toBool(), i == 1);
    }
    EXPECT_EQ(f.events, (QStringList{"onboarding_step:voices", "onboarding_step:yourTurn",
                                     "onboarding_step:about", "onboarding_step:ready",
                                     "onboarding_completed", "first_clip_prefilled"}));

    // A window opened later shows the main content straight away.
    window->close();
    ShellWindow *next = f.open();
    EXPECT_NE(qobject_cast<ContentView *>(next->content()), nullptr);
}

TEST(SetupFlowInTheWindow, withReduceMotionALoadedModelLetsTheFlowGiveWayAtOnce)
{
    const auto restore = designMotion(true);
    SetupProgram f;
    f.motion.setOn(true);
    // Loaded before the flow shows: the ready step can be left at once.
    QCoro::waitFor(f.engine.prepareBundledModel());
    ASSERT_TRUE(f.engine.bundledModelLoaded());
    ShellWindow *window = f.open();
    OnboardingView *view = SetupProgram::flow(window);
    ASSERT_NE(view, nullptr);
    view->model().go(Step::ready);
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Open Quenla"));
    SetupProgram::pressReturn(window);
    EXPECT_NE(qobject_cast<ContentView *>(window->content()), nullptr);
    EXPECT_EQ(window->fadingContent(), nullptr);
}

// A survey that an earlier run could not send is retried as the window opens, while the flow
// shows. When that retry's failure comes back after the flow's own final answers were settled,
// the final answers stay the ones kept for the next launch.
TEST(SetupFlowInTheWindow, aLateRetryOfAnEarlierSurveyKeepsTheFinalAnswers)
{
    const auto restore = designMotion(false);
    SetupProgram f(
        {.scripts = {QStringLiteral("/onboarding/survey=late:500,500,500")}, .hangSeconds = 2});
    const QByteArray earlier = R"({"app_version":"0.0.9","completed":false,"use_case":"video"})";
    f.defaults.setValue(QString::fromLatin1(OnboardingSurveyService::kPendingSurveyKey), earlier);
    QCoro::waitFor(f.engine.prepareBundledModel());
    ShellWindow *window = f.open();
    OnboardingView *view = SetupProgram::flow(window);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(f.recorder.awaitRequests(QStringLiteral("/onboarding/survey"), 1, 5000));
    for (int i = 0; i < 5; ++i)
        SetupProgram::pressReturn(window);
    ASSERT_NE(qobject_cast<ContentView *>(window->content()), nullptr);
    // The flow's two posts fail at once; the retry's answer comes last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.surveysFinished == 3; }, 15000));
    const QJsonObject kept =
        QJsonDocument::fromJson(
            f.defaults.value(QString::fromLatin1(OnboardingSurveyService::kPendingSurveyKey))
                .toByteArray())
            .object();
    EXPECT_EQ(kept.value(QStringLiteral("completed")).toBool(), true);
    EXPECT_EQ(kept.value(QStringLiteral("app_version")).toString(), QStringLiteral("0.1.0"));
}

// Closed during the flow and opened again (a second launch activates the program): the new
// window's flow starts afresh at welcome, and the closed one sends nothing more.
TEST(SetupFlowInTheWindow, aWindowClosedDuringTheFlowOpensAgainAtWelcome)
{
    const auto restore = designMotion(false);
    SetupProgram f;
    QCoro::waitFor(f.engine.prepareBundledModel());
    QPointer<ShellWindow> first = f.open();
    OnboardingView *view = SetupProgram::flow(first);
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 4; ++i)
        SetupProgram::pressReturn(first);
    ASSERT_EQ(view->model().step(), Step::ready);
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
    EXPECT_FALSE(f.app.isSetupComplete());

    f.app.activate();
    ASSERT_EQ(f.app.mainWindows().size(), 1);
    ShellWindow *again = f.app.mainWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    QApplication::setActiveWindow(again);
    OnboardingView *fresh = SetupProgram::flow(again);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->model().step(), Step::welcome);
    for (int i = 0; i < 5; ++i)
        SetupProgram::pressReturn(again);
    ASSERT_NE(qobject_cast<ContentView *>(again->content()), nullptr);
    // One post as the first window left "about you", two from the second window's flow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.surveysFinished == 3; }, 5000));
    const std::vector<QJsonObject> surveys = f.surveys();
    ASSERT_EQ(surveys.size(), 3u);
    // The last two go out together and may arrive in either order.
    EXPECT_EQ(std::count_if(surveys.begin(), surveys.end(),
                            [](const QJsonObject &body) {
                                return body.value(QStringLiteral("completed")).toBool();
                            }),
              1);
    EXPECT_EQ(f.events.count(QStringLiteral("onboarding_completed")), 1);
}

#include "projects/ProjectTestSupport.h"
#include "support/DesktopTest.h"

#include "projects/ProjectsService.h"
#include "foundation/Uuid.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace quenla;
using quenla::test::AccessibleObject;
using quenla::test::DesktopTest;
using quenla::test::TestDesktop;

namespace {

class LargeScriptDesktopTest : public DesktopTest {};

QString projectsFolder(TestDesktop &desktop)
{
    return desktop.profileFolder(QStringLiteral("data")) + QStringLiteral("/Quenla/Projects");
}

// Two speakers taking turns over `lines` lines of `text(n)`.
template <typename Text> Project scriptProject(int lines, Text text)
{
    const std::vector<Speaker> cast = {
        quenla::test::makeSpeaker(QStringLiteral("Host"), quenla::test::fixedUuid(1)),
        quenla::test::makeSpeaker(QStringLiteral("Guest"), quenla::test::fixedUuid(2))};
    QString body;
    for (int n = 0; n < lines; ++n)
        body += QStringLiteral("<<speaker:%1>>").arg(uuidText(cast[size_t(n % 2)].id)) + text(n) +
                u'\n';
    return quenla::test::makeProject(
        QStringLiteral("Radio play"),
        {quenla::test::makeScript(QStringLiteral("Episode"), cast, body)}, cast);
}

} // namespace

// A script that takes its time to open (100,000 lines, or one line of 5 MB) with the program
// asked to end (SIGTERM) as soon as the editor is there: the program ends by itself within the
// grace it gives its busy main thread, and the project is stored as it was.
TEST_F(LargeScriptDesktopTest, aTerminationSignalEndsTheProgramWhileALargeScriptOpens)
{
    struct Case {
        const char *name;
        Project project;
    };
    const QString words = QStringLiteral("word ").repeated(5 * 1024 * 1024 / 5);
    const std::vector<Case> cases = {
        {"100,000 lines",
         scriptProject(100'000,
                       [](int n) {
                           return QStringLiteral("Line %1 of the play goes on like this until it "
                                                 "has said all of its words.")
                               .arg(n);
                       })},
        {"one line of 5 MB", scriptProject(1, [&](int) { return words; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDesktop::Launch launch;
        QString storedBody;
        launch.prepareProfile = [&](TestDesktop &desktop) {
            ProjectsService store(projectsFolder(desktop));
            storedBody = store.save(c.project).scripts.front().bodyMarkup;
        };
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
        ASSERT_EQ(storedBody.size(), c.project.scripts.front().bodyMarkup.size());
        AccessibleObject at = tabTo(QStringLiteral("Projects"), 40, true);
        ASSERT_EQ(at.name, QStringLiteral("Projects"));
        desktop().key(QStringLiteral("space"));
        // The grid of the projects, past the sidebar's row of the same name.
        at = desktop().tab(at);
        for (int step = 0; step < 40 && !(at.name == QLatin1String("Projects") &&
                                          at.role != QLatin1String("push button"));
             ++step)
            at = desktop().tab(at);
        ASSERT_EQ(at.name, QStringLiteral("Projects")) << at.describe().toStdString();
        desktop().key(QStringLiteral("Return"));
        ASSERT_TRUE(desktop()
                        .awaitObject(QStringLiteral("text"), QStringLiteral("Script"), 60000)
                        .isValid())
            << described();
        QElapsedTimer ending;
        ending.start();
        const int status = desktop().stopProgram(10000);
        const qint64 took = ending.elapsed();
        std::printf("%s: ended %lld ms after SIGTERM, status %d\n", c.name,
                    static_cast<long long>(took), status);
        // Ended by itself: through its event loop (0) or by its watchdog (128 + SIGTERM), not
        // killed.
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM)
            << status << desktop().log().right(2000).constData();
        ProjectsService stored(projectsFolder(desktop()));
        ASSERT_EQ(stored.projects().size(), 1u);
        ASSERT_EQ(stored.projects().front().scripts.size(), 1u);
        EXPECT_TRUE(stored.projects().front().scripts.front().bodyMarkup == storedBody);
    }
}

#include "OmniVoiceBridgeFixture.h"

#include "bridges/BridgeDiagnostics.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace quenla;
using namespace quenla::test;

namespace {

using Interpreter = OmniVoiceBridgeFixture::Interpreter;

const QString kScript = QStringLiteral("quenla_omnivoice_bridge.py");

// The launches of the server program that the fake interpreter saw.
int serverLaunches(const OmniVoiceBridgeFixture &f)
{
    int launches = 0;
    for (const QByteArray &line :
         readFile(QDir(f.fakeState).filePath(QStringLiteral("argv.log"))).split('\n')) {
        // Both marks are needed in one line, so the interpreter's other runs, such as making the
        // venv, do not count. A launch that ended at once still counts, and an adopted server adds
        // none.
        if (line.contains(kScript.toUtf8()) && line.contains("--port"))
            ++launches;
    }
    return launches;
}

QStringList listenerArguments(const QStringList &options)
{
    return QStringList{standin(QStringLiteral("listener.py"))} + options;
}

// The fake interpreter runs the listener stand-in in place of the server program.
void serveWithListener(OmniVoiceBridgeFixture &f, const QString &options)
{
    // Writing the file does not touch a server that is already running; the new command counts
    // from the next launch. The four values go in with one arg() call, so a percent sign inside a
    // path is not taken for a place to fill.
    f.setFakeConfig(
        QStringLiteral("SERVER_MODE=command\nSERVER_COMMAND=\"%1 %2 --http "
                       "--instance-id %3 %4\"\n")
            .arg(kPython, standin(QStringLiteral("listener.py")), f.bridgeNamespace, options));
}

float peak(const std::vector<float> &samples)
{
    // Absolute values are compared, so a negative swing counts as well. No samples give 0, which
    // the check for a peak near 1 would refuse.
    float largest = 0;
    for (float s : samples)
        largest = std::max(largest, std::fabs(s));
    return largest;
}

TEST(OmniVoiceGenerate, languageSpeedAndPeakReachTheModelAsTheRulesSay)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    f.makeManager();
    struct Case {
        std::optional<QString> code;
        float pacing;
        QJsonValue language;
        // Undefined means that the key has to be absent from the call, because
        // QJsonObject::value() returns Undefined for a key it does not hold.
        QJsonValue speed;
    };
    // The code eng becomes English, while auto, an empty code and no code at all leave the
    // language out. The match on auto is exact: Auto with a capital is passed on as it stands. A
    // pacing of 1.005 is close enough to 1 to leave the speed out, and 1.25 is sent unchanged.
    const Case cases[] = {
        {QStringLiteral("eng"), 1.0f, QStringLiteral("English"), QJsonValue::Undefined},
        {QStringLiteral("auto"), 1.005f, QJsonValue::Undefined, QJsonValue::Undefined},
        {QString(), 1.0f, QJsonValue::Undefined, QJsonValue::Undefined},
        {std::nullopt, 1.25f, QJsonValue::Undefined, 1.25},
        {QStringLiteral("Auto"), 1.0f, QStringLiteral("Auto"), QJsonValue::Undefined},
    };
    for (const Case &c : cases) {
        SpeechGenerationRequest request = f.request();
        request.omniVoiceLanguageCode = c.code;
        request.voiceSettings.pacing = c.pacing;
        const SpeechGenerationResult result = awaitTask(f.generate(request));
        EXPECT_EQ(result.sampleRate, 24000);
        EXPECT_EQ(result.modelName, QStringLiteral("OmniVoice"));
        EXPECT_EQ(result.voiceLabel, QStringLiteral("Default"));
        // The task has finished, so the last record in the stub's log belongs to the request just
        // made.
        const QJsonObject call = f.generateCalls().back();
        EXPECT_EQ(call.value(QStringLiteral("language")), c.language)
            << c.code.value_or("none").toStdString();
        EXPECT_EQ(call.value(QStringLiteral("speed")), c.speed) << c.pacing;
    }
    // All five requests were served by one process; none of the changed options caused a restart.
    EXPECT_EQ(serverLaunches(f), 1);

    // A peak of 2.0 comes back halved; an old build that refuses "language" is asked twice.
    f.bridge->stopServer(false);
    // Set between the stop and the next generation, because a process takes its environment at
    // launch and the old server would not have seen these.
    qputenv("QUENLA_STUB_OMNIVOICE_PEAK", "2.0");
    qputenv("QUENLA_STUB_OMNIVOICE_REJECT", "language");
    SpeechGenerationRequest request = f.request();
    request.omniVoiceLanguageCode = QStringLiteral("eng");
    // The stub's log still holds the five earlier calls, so the new ones are counted as a
    // difference.
    const size_t before = f.generateCalls().size();
    const SpeechGenerationResult halved = awaitTask(f.generate(request));
    EXPECT_NEAR(peak(halved.samples), 1.0f, 1e-3f);
    // The two records are the call with the language, which the stub refuses, and the one repeated
    // without it.
    EXPECT_EQ(f.generateCalls().size() - before, 2u);
    EXPECT_TRUE(
        f.log().contains(QStringLiteral("OmniVoice rejected kwarg language; retrying without it")));

    // A reference recording makes a voice sample.
    const QString reference = QDir(f.tempRoot).filePath(QStringLiteral("reference.wav"));
    writeFile(reference, QByteArray(100, 'r'));
    // The same request is used again, language included. Taking the last record below means that a
    // refused first attempt does not matter.
    request.temporaryReferenceAudioPath = reference;
    request.temporaryReferenceTranscript = QStringLiteral("Said once.");
    const SpeechGenerationResult sample = awaitTask(f.generate(request));
    EXPECT_EQ(sample.voiceLabel, QStringLiteral("Voice Sample"));
    EXPECT_EQ(f.generateCalls().back().value(QStringLiteral("ref_audio")).toString(), reference);
}

// A server on the port is adopted only when it is this version of the program for this copy of
// the application: another version, or the right version for another copy (another namespace),
// is replaced by our own server, whose token file is the user's alone even under the umask 0.
TEST(OmniVoiceLifecycle, aServerOfAnotherVersionOrAnotherCopyIsReplaced)
{
    struct Case {
        const char *name;
        QString version;
        bool otherCopy;
    };
    const QString ours = QStringLiteral("2026-10-31-omnivoice-v2-browser-check");
    for (const Case &c : {Case{"another version", QStringLiteral("old"), false},
                          Case{"another copy", ours, true}}) {
        SCOPED_TRACE(c.name);
        OmniVoiceBridgeFixture f(Interpreter::fake);
        f.seedInstalledModel();
        // The token the server on the port answers to is there: trust alone decides.
        const QString token = QString(64, u'a');
        writeFile(QDir(f.root()).filePath(QStringLiteral("server.token")), token.toLatin1());
        // Each case breaks one condition only: the first has our namespace and the version old,
        // the second has our version and a namespace ending in .other. The program's name on the
        // command line marks both as a bridge server.
        StandIn old(
            kPython,
            listenerArguments(
                {QStringLiteral("--port"), QString::number(f.port()), QStringLiteral("--http"),
                 QStringLiteral("--health-version"), c.version, QStringLiteral("--instance-id"),
                 c.otherCopy ? f.bridgeNamespace + QStringLiteral(".other") : f.bridgeNamespace,
                 QStringLiteral("--token"), token, kScript}));
        // Under the umask 0 a file keeps every permission bit it is created with, so the token
        // stays private only if its own mode says so. The mask applies to the whole process and is
        // put back as soon as the generation is over.
        const mode_t previousUmask = ::umask(0);
        f.makeManager();
        const SpeechGenerationResult result = awaitTask(f.generate(f.request()));
        ::umask(previousUmask);
        EXPECT_FALSE(result.samples.empty());
        if (!c.otherCopy) {
            // Read from both logs, since the launch that replaces the server can move this line
            // into the earlier one. The second case has equal versions, so this message does not
            // apply to it.
            EXPECT_TRUE(f.logs().contains(
                QStringLiteral("Restarting bridge due to version mismatch serverVersion=old "
                               "expectedVersion=") +
                ours));
        }
        EXPECT_TRUE(waitFor([&] { return !old.isRunning(); }, 10000));
        // Our own server answers: launched once, or again once the port was free.
        EXPECT_GE(serverLaunches(f), 1);
        EXPECT_EQ(readableByOthers(QDir(f.root()).filePath(QStringLiteral("server.token"))),
                  QStringList());
    }
}

// Our own server, busy with a generation, may answer its health slowly: an install's start then
// keeps it (the same process) and the generation it runs finishes.
TEST(OmniVoiceLifecycle, aBusyServerSlowToAnswerItsHealthOnceIsKept)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    const QString requests = QDir(f.tempRoot).filePath(QStringLiteral("requests.log"));
    // The generation takes 4 s and one health request is held for 1.5 s, so the slow answer falls
    // within the time the server is busy.
    serveWithListener(
        f, QStringLiteral("--generate-delay 4 --stall-health-once 1.5 --request-log ") + requests);
    f.makeManager();
    std::optional<SpeechGenerationResult> generated;
    // A coroutine made from a lambda reaches its captures through the lambda object, so that
    // object is kept in a named variable until the generation has ended.
    auto generation = [&]() -> QCoro::Task<void> {
        auto run = f.generate(f.request());
        generated = co_await std::move(run);
    };
    auto running = generation();
    // Waits for the request to arrive at the server; before that there is neither a process to
    // compare nor a generation to disturb.
    ASSERT_TRUE(waitFor([&] { return readFile(requests).contains("POST /generate"); }, 30000));
    const std::optional<qint64> server = f.bridge->serverProcessId();
    ASSERT_TRUE(server);

    awaitTask(f.bridge->ensureServerRunning({}));
    EXPECT_EQ(f.bridge->serverProcessId(), server);
    // Proves that the probe really met the slow answer; without it, keeping the process would show
    // nothing.
    EXPECT_TRUE(readFile(requests).contains("stalled /health"));
    ASSERT_TRUE(waitFor([&] { return generated.has_value(); }, 30000));
    EXPECT_FALSE(generated->samples.empty());
    EXPECT_EQ(serverLaunches(f), 1);
}

TEST(OmniVoiceLifecycle, anUnrelatedListenerSurvivesAndTheStartFailsAfterOneRetry)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    // It gets neither --http nor the program's name, so nothing about it looks like a bridge
    // server and the bridge has to leave it alone.
    StandIn unrelated(kPython,
                      listenerArguments({QStringLiteral("--port"), QString::number(f.port())}));
    f.makeManager();
    QElapsedTimer timer;
    timer.start();
    try {
        awaitTask(f.generate(f.request()));
        FAIL() << "the generation succeeded";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_TRUE(error.description().startsWith(
            QStringLiteral("The OmniVoice backend failed to start.")))
            << error.description().toStdString();
    }
    // The two launches are the first try and its one retry. The time check below rules out that
    // the bridge gave up at once.
    EXPECT_EQ(serverLaunches(f), 2);
    EXPECT_GE(timer.elapsed(), 2000);
    EXPECT_TRUE(unrelated.isRunning());
}

TEST(OmniVoiceLifecycle, aListenerOfAnotherUserIsNeverSignalled)
{
    // Only root may start a process under another user id, so elsewhere the test is skipped, which
    // also returns from it.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    // The other user may not be able to read the source tree (a clone in a private home folder)
    // nor the test's own temporary folder, so it runs a copy in a folder of /tmp that everyone
    // can read.
    QTemporaryDir shared(QStringLiteral("/tmp/quenla-foreign-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    const QString listener = shared.filePath(QStringLiteral("listener.py"));
    ASSERT_TRUE(QFile::copy(standin(QStringLiteral("listener.py")), listener));
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(listener, readable));
    // QTemporaryDir makes a folder that only its owner can enter. The other user needs the execute
    // bit on the folder to reach the file, besides the read bit on the file itself.
    ASSERT_TRUE(QFile::setPermissions(shared.path(), readable | QFileDevice::ExeOwner |
                                                         QFileDevice::ExeGroup |
                                                         QFileDevice::ExeOther));
    // Marked as ours by its command line, but its socket belongs to another user.
    StandIn foreign(QStringLiteral("/usr/bin/setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), kPython, listener, QStringLiteral("--port"),
                     QString::number(f.port()), QStringLiteral("--http"),
                     QStringLiteral("--instance-id"), f.bridgeNamespace, kScript});
    // Checks the set-up before the bridge is involved: one listener, held by user 65534, and not
    // taken as our own although the program's name is on its command line. The size is an ASSERT
    // because the next lines use the first element.
    const std::vector<BridgeListener> listeners = BridgeListeners::listeners(f.port());
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].uid, 65534u);
    EXPECT_FALSE(BridgeListeners::isOwnBridge(listeners[0], {kScript}));
    f.makeManager();
    EXPECT_THROW(awaitTask(f.generate(f.request())), QuenlaError);
    EXPECT_TRUE(foreign.isRunning());
    // It answered with the right version and namespace, and still was not trusted.
    EXPECT_EQ(serverLaunches(f), 2);
}

TEST(OmniVoiceLifecycle, aServerThatCannotImportShowsItsErrorAndRotatesTheLog)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    // This mode takes the place of the constructor's configuration, so the launched program ends
    // with an import error and never answers on the port.
    f.setFakeConfig(QStringLiteral("SERVER_MODE=import-error\n"));
    f.makeManager();
    try {
        awaitTask(f.generate(f.request()));
        FAIL() << "the generation succeeded";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 1);
        // Looks anywhere in the text, because the server's own error line is quoted inside a
        // longer message.
        EXPECT_TRUE(error.description().contains(
            QStringLiteral("ModuleNotFoundError: No module named 'omnivoice'")))
            << error.description().toStdString();
    }
    // The test writes neither log itself, so an earlier log exists only because a launch moved one
    // aside.
    EXPECT_TRUE(QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("bridge.previous.log"))));
}

TEST(OmniVoiceLifecycle, busyThenCancelEndsTheGenerationAndTheNextOneRelaunches)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    // Has to be set before the first generation launches the server, which then keeps the 20 s
    // delay for its whole life.
    qputenv("QUENLA_STUB_OMNIVOICE_DELAY", "20");
    SpeechEngineManager &manager = f.makeManager();
    // Tells three states apart: empty while the generation runs, a null pointer if it ended
    // normally, and otherwise the exception it ended with.
    std::optional<std::exception_ptr> firstOutcome;
    auto first = [&]() -> QCoro::Task<void> {
        try {
            auto generation = f.generate(f.request());
            co_await std::move(generation);
            firstOutcome = nullptr;
        } catch (...) {
            firstOutcome = std::current_exception();
        }
    };
    auto running = first();
    // The stub's record shows that the model call itself has begun, so the server is truly busy
    // and not merely starting.
    ASSERT_TRUE(waitFor([&] { return !f.generateCalls().empty(); }, 30000));
    const std::optional<qint64> server = f.bridge->serverProcessId();
    ASSERT_TRUE(server);

    QElapsedTimer busy;
    busy.start();
    try {
        awaitTask(f.generate(f.request()));
        FAIL() << "a second generation ran";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 9);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Another OmniVoice generation is already running. "
                                 "Wait for it to finish or cancel it first."));
    }
    // Refused at once, not after the first generation's 20 s.
    EXPECT_LT(busy.elapsed(), 5000);

    // An install's start probes the busy server meanwhile: it keeps it, and its requests are its
    // own.
    awaitTask(f.bridge->ensureServerRunning({}));
    EXPECT_EQ(f.bridge->serverProcessId(), server);

    manager.cancelGeneration();
    ASSERT_TRUE(waitFor([&] { return firstOutcome.has_value(); }, 5000));
    // A null pointer here would mean that the generation finished in spite of the cancel; it also
    // must not reach rethrow_exception.
    ASSERT_TRUE(*firstOutcome);
    try {
        std::rethrow_exception(*firstOutcome);
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        ADD_FAILURE() << "not a cancellation: " << userFacingDescription(error).toStdString();
    }
    // SIGTERM waits for the busy worker, the kill comes 2 s later; a loaded machine may take a
    // moment more to tear the process down.
    EXPECT_TRUE(waitFor([&] { return !processExists(*server); }, 10000));

    // Cleared before the next launch, or the new server would take the 20 s delay over as well.
    qunsetenv("QUENLA_STUB_OMNIVOICE_DELAY");
    const SpeechGenerationResult next = awaitTask(f.generate(f.request()));
    EXPECT_FALSE(next.samples.empty());
    // One launch for the first generation and one after the cancel; the refused request and the
    // install's start added none.
    EXPECT_EQ(serverLaunches(f), 2);
}

TEST(OmniVoiceLifecycle, aServerIgnoringTermIsKilledTwoSecondsAfterTheCancel)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    const QString requests = QDir(f.tempRoot).filePath(QStringLiteral("requests.log"));
    // With the term signal ignored and an answer due only after 30 s, nothing but the kill can end
    // this server within the time allowed below.
    serveWithListener(f, QStringLiteral("--ignore-term --generate-delay 30 --request-log ") +
                             requests);
    SpeechEngineManager &manager = f.makeManager();
    bool ended = false;
    auto first = [&]() -> QCoro::Task<void> {
        try {
            auto generation = f.generate(f.request());
            co_await std::move(generation);
        } catch (...) {
        }
        // Set after the catch, so it becomes true whether the generation returned or threw; this
        // test asks only that the caller is released.
        ended = true;
    };
    auto running = first();
    ASSERT_TRUE(waitFor(
        [&] {
            return f.bridge->serverProcessId().has_value() && f.bridge->isGenerating() &&
                   !BridgeListeners::listeners(f.port()).empty();
        },
        20000));
    // The server is busy with the generation when the cancel comes.
    ASSERT_TRUE(waitFor([&] { return readFile(requests).contains("POST /generate"); }, 20000));
    // Noted before the cancel, because afterwards the bridge may no longer have a process id to
    // give.
    const qint64 server = *f.bridge->serverProcessId();
    QElapsedTimer timer;
    timer.start();
    manager.cancelGeneration();
    // The kill comes two seconds after the cancel; a loaded machine may take longer to reap it,
    // while a server left alone would run for its whole 30 s.
    EXPECT_TRUE(waitFor([&] { return !processExists(server); }, 10000));
    // The lower bound shows that the kill was not sent at once. It lies 500 ms under the two
    // seconds to leave room for inexact timers.
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_TRUE(waitFor([&] { return ended; }, 5000));
}

TEST(OmniVoiceLifecycle, aServerDyingMidGenerationQuotesTheEndOfItsLog)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    // The server leaves 0.3 s into the generation without answering, so the client sees a broken
    // connection and not an error reply.
    serveWithListener(f, QStringLiteral("--generate-delay 0.3 --generate-exit"));
    f.makeManager();
    // A line with the home folder in it, as a traceback would have.
    try {
        f.bridge->appendLog(QStringLiteral("cache in ") + QDir::homePath() +
                            QStringLiteral("/.cache"));
        awaitTask(f.generate(f.request()));
        FAIL() << "the generation succeeded";
    } catch (const QuenlaError &error) {
        const QString text = error.description();
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("OmniVoice Bridge stopped unexpectedly before generation "
                           "completed. Connection error ")))
            << text.toStdString();
        const qsizetype logAt = text.indexOf(QStringLiteral("\n\nBackend log:\n"));
        ASSERT_GE(logAt, 0) << text.toStdString();
        // The heading is 15 characters long: two newlines, the 12 of "Backend log:" and one more
        // newline. What follows may hold at most eight lines, so a long log is cut to its end.
        EXPECT_LE(text.mid(logAt + 15).split(u'\n').size(), 8);
        EXPECT_FALSE(text.contains(QDir::homePath()));
    }
}

TEST(OmniVoiceLifecycle, installStreamsThatEndWithoutCompletionRecordNothing)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    const QString lines = QDir(f.tempRoot).filePath(QStringLiteral("lines.ndjson"));
    struct Case {
        QByteArray body;
        QString options;
        QString description;
    };
    // The first stream has two progress lines and then the server exits, which gives the bridge's
    // own general message. The second ends with an error line, whose text has to come through
    // unchanged.
    const Case cases[] = {
        {R"({"status":"downloading","percent":10,"message":"a","downloadedBytes":1,"totalBytes":10})"
         "\n"
         R"({"status":"downloading","percent":20,"message":"b","downloadedBytes":2,"totalBytes":10})"
         "\n",
         QStringLiteral("--install-lines %1 --install-exit").arg(lines),
         QStringLiteral("The OmniVoice download stopped before it finished. Try again.")},
        {R"({"status":"downloading","percent":10,"message":"a"})"
         "\n"
         R"({"status":"error","percent":0,"message":"401 Client Error"})"
         "\n",
         QStringLiteral("--install-lines %1").arg(lines), QStringLiteral("401 Client Error")},
    };
    for (const Case &c : cases) {
        writeFile(lines, c.body);
        serveWithListener(f, c.options);
        // Made in the first round only; the later round keeps the same manager and bridge and
        // merely meets a differently configured server.
        if (!f.manager)
            f.makeManager();
        f.bridge->stopServer(false);
        // Each case starts its own server: the last one's has gone from the port.
        ASSERT_TRUE(waitFor([&] { return BridgeListeners::listeners(f.port()).empty(); }, 10000));
        int received = 0;
        try {
            awaitTask(f.manager->install(QStringLiteral("omnivoice"),
                                         [&](const BridgeInstallProgress &) { ++received; }));
            // ADD_FAILURE() does not return, so the next case still runs; FAIL() would end the
            // whole test here.
            ADD_FAILURE() << "the install succeeded";
        } catch (const QuenlaError &error) {
            EXPECT_EQ(error.code(), 5);
            EXPECT_EQ(error.description(), c.description);
        }
        EXPECT_GE(received, 2);
        EXPECT_FALSE(
            QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("installed_models.json"))));
    }
}

TEST(OmniVoiceLifecycle, quitEndsTheOwnServerWithinHalfASecond)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    // On the term signal this server takes 5 s to leave, so a quit that simply waited for it would
    // overrun the limit below.
    serveWithListener(f, QStringLiteral("--term-delay 5"));
    f.makeManager();
    awaitTask(f.generate(f.request()));
    const qint64 server = *f.bridge->serverProcessId();
    QElapsedTimer timer;
    timer.start();
    f.bridge->quit();
    // Half a second of grace, then the kill: well short of the server's 5 s wish, even when a
    // loaded machine adds to the grace.
    EXPECT_LE(timer.elapsed(), 2000);
    // Checked without any waiting: quit() may return only when the process is already gone.
    EXPECT_FALSE(processExists(server));
}

TEST(OmniVoiceLifecycle, aServerStartedBeforeTheProgramIsAdoptedAndOutlivesTheQuit)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    const QString token = QString(64, u'a');
    writeFile(QDir(f.root()).filePath(QStringLiteral("server.token")), token.toLatin1());
    // Version, namespace and token all agree with what the bridge expects: no other version is
    // asked for, and the token is the one in the file. This is the set-up of the replaced servers
    // above without the broken condition.
    StandIn earlier(
        kPython, listenerArguments({QStringLiteral("--port"), QString::number(f.port()),
                                    QStringLiteral("--http"), QStringLiteral("--instance-id"),
                                    f.bridgeNamespace, QStringLiteral("--token"), token, kScript}));
    f.makeManager();
    const SpeechGenerationResult result = awaitTask(f.generate(f.request()));
    EXPECT_FALSE(result.samples.empty());
    // No launch at all, so the samples can only have come from the earlier server.
    EXPECT_EQ(serverLaunches(f), 0);
    f.bridge->quit();
    // Whatever ends a server signals it before quit() returns, so a server that still answers a
    // request sent after the quit was left running.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(f.port()));
    ASSERT_TRUE(probe.waitForConnected(10000)) << probe.errorString().toStdString();
    // The request carries no token, and any status line will do: the question is only whether
    // something still answers. The empty line ends the request, so the server can reply.
    probe.write("GET /health HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(probe.waitForReadyRead(10000)) << probe.errorString().toStdString();
    EXPECT_TRUE(probe.readAll().startsWith("HTTP/"));
    EXPECT_TRUE(earlier.isRunning());
}

TEST(OmniVoiceLifecycle, aServerRefusingTheTokenIsReplaced)
{
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    writeFile(QDir(f.root()).filePath(QStringLiteral("server.token")), QByteArray(64, 'b'));
    // Version and namespace are right and the token alone differs: the file holds 64 times b, the
    // server wants 64 times c. The file therefore cannot open this server, which has to make way.
    StandIn stale(kPython,
                  listenerArguments({QStringLiteral("--port"), QString::number(f.port()),
                                     QStringLiteral("--http"), QStringLiteral("--instance-id"),
                                     f.bridgeNamespace, QStringLiteral("--token"),
                                     QString(64, u'c'), kScript}));
    f.makeManager();
    const SpeechGenerationResult result = awaitTask(f.generate(f.request()));
    EXPECT_FALSE(result.samples.empty());
    // One launch is enough, so the stale server had left the port before ours needed it.
    EXPECT_EQ(serverLaunches(f), 1);
    EXPECT_TRUE(waitFor([&] { return !stale.isRunning(); }, 10000));
}

} // namespace

namespace {

TEST(BridgeRepair, aBridgeThatRepairsRebuildsItsRuntimeOnceAndAsksOnceMore)
{
    // OmniVoice itself never repairs; a bridge whose description asks for it does.
    OmniVoiceBridgeFixture f(Interpreter::fake);
    f.seedInstalledModel();
    qputenv("QUENLA_STUB_OMNIVOICE_FAIL", "'str' object has no attribute '__module__'");
    BridgeDescription description = OmniVoiceBridgeService::makeDescription();
    // Works on a copy of the OmniVoice description and changes only the repair rule, then runs the
    // general BridgeService with it, so any difference from the bridge at the end comes from that
    // rule.
    description.repair = BridgeDescription::Repair::rebuildRuntimeAndRetryOnce;
    BridgeService bridge(description, f.port(), {f.settings, f.managed.get()});
    // Filled from the catalogue by its id; if no entry matched, the model would stay empty and the
    // expected texts below would not fit.
    SpeechModelDescriptor model;
    for (const SpeechModelDescriptor &entry : SpeechModelDescriptor::curatedCatalog()) {
        if (entry.id == QLatin1String("omnivoice"))
            model = entry;
    }
    try {
        awaitTask(bridge.generate(f.request(), model, std::nullopt, std::nullopt));
        FAIL() << "the generation succeeded";
    } catch (const QuenlaError &error) {
        // After the one repair the server's own error reaches the caller, with the same text as
        // the stub raised.
        EXPECT_EQ(error.code(), 500);
        EXPECT_EQ(error.description(),
                  QStringLiteral("'str' object has no attribute '__module__'"));
    }
    // The failing request and the single repeat after the rebuild; since the stub fails each time,
    // a repair without a limit would go on.
    EXPECT_EQ(f.generateCalls().size(), 2u);
    // The venv is made once for the first start and once for the repair. The log separates
    // arguments with tabs, so the pattern matches -m and venv only as whole arguments.
    EXPECT_EQ(
        int(readFile(QDir(f.fakeState).filePath(QStringLiteral("argv.log"))).count("\t-m\tvenv\t")),
        2);
    EXPECT_TRUE(f.logs().contains(
        QStringLiteral("Generation retry failed after runtime repair modelID=omnivoice "
                       "repoID=k2-fsa/OmniVoice error='str' object has no attribute "
                       "'__module__'")));
    // The manager's bridge below uses the same port and the same folder, so this server has to be
    // gone before that one starts.
    bridge.quit();

    // The OmniVoice bridge shows the same server error at once, with one request.
    f.makeManager();
    // The two calls from above are still in the stub's log, hence the difference; the stub's
    // failure is still switched on too.
    const size_t before = f.generateCalls().size();
    EXPECT_THROW(awaitTask(f.generate(f.request())), QuenlaError);
    EXPECT_EQ(f.generateCalls().size() - before, 1u);
}

} // namespace

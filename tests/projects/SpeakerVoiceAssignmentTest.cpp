/*
 * Checks the life of one running voice assignment: start() sets the voice id and name at once, an
 * asynchronous operation delivers a profile or throws, and the state is cleared or an error
 * message left. Starting again, cancelling or destroying the object must keep the older operation
 * from assigning. The operations are coroutines driven by timers or by requests to a loopback
 * server that never answers. Nothing in them moves on unless the event loop runs, so the tests
 * turn it with spinUntil and spinFor.
 */
#include "foundation/NetworkReplyError.h"
#include "projects/SpeakerVoiceAssignment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace quenla;
using namespace std::chrono_literals;

namespace {

// Polls the condition between short turns of the event loop. It is asked once more at the end, so
// a condition met in the last turn still counts and a timeout returns false.
template <class Predicate> bool spinUntil(Predicate done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Always lets the full time pass. It is for showing that something does not happen, where there is
// no condition to wait for.
void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The id is new on each call, so tests compare profiles by name.
ReferenceVoiceProfile profileNamed(const QString &name)
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    return profile;
}

// An operation that waits on a timer and then returns a profile of the given name, or throws.
SpeakerVoiceAssignment::Operation afterDelay(std::chrono::milliseconds delay, QString name,
                                             bool fails = false)
{
    // The token is ignored on purpose, so a cancelled operation still runs to its end. The
    // captures live in the lambda and not in the coroutine's frame: the Operation must be kept
    // until its task ends, since name and fails are read after the wait.
    return [delay, name, fails](CancellationToken) -> QCoro::Task<ReferenceVoiceProfile> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
        // Thrown after the wait, so the failure comes out of the event loop and not out of
        // start().
        if (fails)
            throw QuenlaError("Catalogue", 4, "The voice sample could not be downloaded.");
        co_return profileNamed(name);
    };
}

TEST(SpeakerVoiceAssignment, assignsTheProfileAndClearsTheState)
{
    SpeakerVoiceAssignment assignment;
    std::vector<QString> assigned;
    assignment.start(
        "v1", "Nova", afterDelay(20ms, "Nova sample"),
        [&](const ReferenceVoiceProfile &profile) { assigned.push_back(profile.name); });
    // No events have run since start(), so id and name must have been set by the call itself.
    EXPECT_EQ(assignment.voiceID(), QString("v1"));
    EXPECT_EQ(assignment.voiceName(), QString("Nova"));
    ASSERT_TRUE(spinUntil([&] { return !assigned.empty(); }));
    EXPECT_EQ(assigned, std::vector<QString>{"Nova sample"});
    // Nothing is processed between seeing the profile and these checks, so the state has to be
    // cleared along with the assignment and not at some later turn.
    EXPECT_EQ(assignment.voiceID(), std::nullopt);
    EXPECT_EQ(assignment.voiceName(), std::nullopt);
    EXPECT_EQ(assignment.errorMessage(), std::nullopt);
}

TEST(SpeakerVoiceAssignment, startReturnsBeforeAnImmediateOperationAssigns)
{
    SpeakerVoiceAssignment assignment;
    int assigned = 0;
    assignment.start(
        "v", "Ready",
        [](CancellationToken) -> QCoro::Task<ReferenceVoiceProfile> {
            co_return profileNamed("ready");
        },
        [&](auto &) { ++assigned; });
    // Even an operation that never waits may not call back from within start(); the caller would
    // otherwise be told before start() had returned.
    EXPECT_EQ(assigned, 0);
    EXPECT_EQ(assignment.voiceName(), QString("Ready"));
    // Cancelled before it ran: it never runs to an assignment.
    assignment.start(
        "w", "Second",
        [](CancellationToken) -> QCoro::Task<ReferenceVoiceProfile> {
            co_return profileNamed("second");
        },
        [&](auto &) { assigned += 10; });
    // The first callback adds 1 and the second 10, so the sum tells who ran: 10 is right, 11 would
    // mean both did. The extra 30 ms give a late first callback time to show.
    ASSERT_TRUE(spinUntil([&] { return assigned != 0; }));
    spinFor(30);
    EXPECT_EQ(assigned, 10);
    EXPECT_EQ(assignment.voiceID(), std::nullopt);
}

TEST(SpeakerVoiceAssignment, aSupersededOperationNeverAssigns)
{
    SpeakerVoiceAssignment assignment;
    std::vector<QString> assigned;
    auto record = [&](const ReferenceVoiceProfile &profile) { assigned.push_back(profile.name); };
    // A ignores its cancellation and still returns, after B has finished.
    assignment.start("a", "A", afterDelay(120ms, "A sample"), record);
    // B is done after about 20 ms and A after about 120 ms. The 250 ms below cover both, so A's
    // late profile really arrives and has to be dropped.
    assignment.start("b", "B", afterDelay(20ms, "B sample"), record);
    EXPECT_EQ(assignment.voiceName(), QString("B"));
    spinFor(250);
    EXPECT_EQ(assigned, std::vector<QString>{"B sample"});
    EXPECT_EQ(assignment.voiceID(), std::nullopt);
}

TEST(SpeakerVoiceAssignment, aFailureLeavesOneMessageUntilTheNextCancel)
{
    SpeakerVoiceAssignment assignment;
    // Counts signals, not messages: one when the error appears and one when it is cleared.
    int messages = 0;
    QObject::connect(&assignment, &SpeakerVoiceAssignment::errorMessageChanged,
                     [&] { ++messages; });
    bool assigned = false;
    assignment.start("nova", "Nova", afterDelay(10ms, "", true), [&](auto &) { assigned = true; });
    ASSERT_TRUE(spinUntil([&] { return assignment.errorMessage().has_value(); }));
    EXPECT_EQ(*assignment.errorMessage(),
              QStringLiteral("Could not add Nova: The voice sample could not be downloaded."));
    EXPECT_EQ(assignment.voiceID(), std::nullopt);
    EXPECT_FALSE(assigned);
    // Starting with no message to clear must not signal either, or this would be 2.
    EXPECT_EQ(messages, 1);
    assignment.cancel();
    EXPECT_EQ(assignment.errorMessage(), std::nullopt);
    EXPECT_EQ(messages, 2);
    // There is nothing left to clear, so a second cancel stays silent.
    assignment.cancel();
    EXPECT_EQ(messages, 2);
}

TEST(SpeakerVoiceAssignment, destroyedWhileRunningCallsNothing)
{
    // The flags stand outside the inner block because the coroutine writes to them after the
    // assignment is gone.
    bool assigned = false;
    bool started = false;
    bool cancelledSeen = false;
    {
        auto assignment = std::make_unique<SpeakerVoiceAssignment>();
        assignment->start(
            "v", "V",
            [&](CancellationToken token) -> QCoro::Task<ReferenceVoiceProfile> {
                started = true;
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(40ms);
                co_await timer;
                // Read after the wait, when the owner has already been destroyed: the operation is
                // not killed but runs on, and its token must still be usable and report the
                // cancellation.
                cancelledSeen = token.isCancelled();
                co_return profileNamed("late");
            },
            [&](auto &) { assigned = true; });
        ASSERT_TRUE(spinUntil([&] { return started; }));
    }
    // Longer than the 40 ms timer, so the operation gets to its end before the flags are checked.
    spinFor(120);
    EXPECT_TRUE(cancelledSeen);
    EXPECT_FALSE(assigned);
}

// A loopback server that accepts connections and never answers.
class SilentServer {
public:
    SilentServer()
    {
        // No port is given, so the system picks a free one and url() reads it back. Tests can then
        // run side by side.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++closed; });
            }
        });
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/voice.wav").arg(m_server.serverPort()));
    }
    int accepted = 0;
    // Goes up when the client drops its connection, which is how a test sees that a request was
    // really aborted.
    int closed = 0;

private:
    QTcpServer m_server;
};

// Downloads from the server; aborts the request when cancelled.
SpeakerVoiceAssignment::Operation download(QNetworkAccessManager &network, QUrl url,
                                           QPointer<QNetworkReply> *started)
{
    // Holds the network manager by reference and writes the reply through `started`, so both must
    // outlive the operation.
    return [&network, url, started](CancellationToken token) -> QCoro::Task<ReferenceVoiceProfile> {
        QNetworkRequest request(url);
        QPointer<QNetworkReply> reply = network.get(request);
        *started = reply;
        // Aborting makes the reply finish, which wakes the coroutine below and lets it end through
        // its error path. The QPointer turns null if the reply is deleted first, hence the check.
        const int callback = token.onCancel([reply] {
            if (reply)
                reply->abort();
        });
        // data() belongs to QPointer and gives the plain reply pointer. What is awaited is the end
        // of the request, not its content.
        co_await reply.data();
        // Taken off once the request is over, so a later cancellation does not touch a finished
        // reply.
        token.removeCallback(callback);
        // The reply is only deleted once control is back in the event loop, so reading its error
        // just below is still valid.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkReplyError(*reply);
        co_return profileNamed("downloaded");
    };
}

TEST(SpeakerVoiceAssignment, cancelAbortsTheDownloadWithoutAMessage)
{
    SilentServer server;
    QNetworkAccessManager network;
    // Keeps a proxy set on the machine from taking the loopback request, which would then never
    // reach the server.
    network.setProxy(QNetworkProxy::NoProxy);
    QPointer<QNetworkReply> reply;
    // Declared after the manager and the reply pointer that its operation uses, so it is destroyed
    // before them.
    SpeakerVoiceAssignment assignment;
    bool assigned = false;
    assignment.start("c", "Community voice", download(network, server.url(), &reply),
                     [&](auto &) { assigned = true; });
    // Waits until the connection stands, so that the cancel meets a running request and not one
    // still to be sent.
    ASSERT_TRUE(spinUntil([&] { return server.accepted == 1; }));
    assignment.cancel();
    // The server never closes by itself, so this shows that the cancel reached the request.
    ASSERT_TRUE(spinUntil([&] { return server.closed == 1; }));
    spinFor(50);
    EXPECT_FALSE(assigned);
    EXPECT_EQ(assignment.errorMessage(), std::nullopt);
    EXPECT_EQ(assignment.voiceID(), std::nullopt);
}

TEST(SpeakerVoiceAssignment, anAbortedRequestEndsTheOperationWithoutAMessage)
{
    SilentServer server;
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QPointer<QNetworkReply> reply;
    SpeakerVoiceAssignment assignment;
    assignment.start("c", "Community voice", download(network, server.url(), &reply),
                     [](auto &) {});
    ASSERT_TRUE(spinUntil([&] { return server.accepted == 1 && reply; }));
    // Aborted by someone else while this operation is still the current one.
    reply->abort();
    // Nobody called cancel() here: the operation is still current, and the aborted request alone
    // has to end it and clear the voice.
    ASSERT_TRUE(spinUntil([&] { return !assignment.voiceID().has_value(); }));
    EXPECT_EQ(assignment.errorMessage(), std::nullopt);

    // Any other network failure is shown.
    assignment.start("d", "Nova", download(network, QUrl("http://127.0.0.1:1/none.wav"), &reply),
                     [](auto &) {});
    // The test counts on nothing listening on port 1, so the connection fails with an error other
    // than an abort. Only the start of the message is compared, as the rest depends on the network
    // error.
    ASSERT_TRUE(spinUntil([&] { return assignment.errorMessage().has_value(); }));
    EXPECT_TRUE(assignment.errorMessage()->startsWith("Could not add Nova: "));
}

} // namespace

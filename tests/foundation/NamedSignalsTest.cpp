#include "foundation/NamedSignals.h"
#include "support/HttpRecorderStandIn.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;

namespace {

// A coroutine's way through replyFinished: whether it came out, and the reply's state then.
QCoro::Task<bool> finishedWhenResumed(QNetworkReply *reply)
{
    co_await replyFinished(reply);
    co_return reply->isFinished();
}

} // namespace

// A reply that is still running holds the waiting coroutine until it ends, and one that has
// ended lets it through at once.
TEST(NamedSignals, replyFinishedResumesOnceTheReplyHasEnded)
{
    test::HttpRecorderStandIn recorder;
    ASSERT_TRUE(recorder.isRunning());
    QNetworkAccessManager session;
    std::unique_ptr<QNetworkReply> reply(
        session.get(QNetworkRequest(QUrl(recorder.url(QStringLiteral("/answer"))))));
    ASSERT_FALSE(reply->isFinished());
    EXPECT_TRUE(QCoro::waitFor(finishedWhenResumed(reply.get())));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(recorder.requests().size(), 1u);
    // Ended already: no signal will come, and none is waited for.
    EXPECT_TRUE(QCoro::waitFor(finishedWhenResumed(reply.get())));
}

// A signal reached by its name runs the slot each time, and the connection goes with its sender.
TEST(NamedSignals, connectByNameRunsTheSlotUntilTheSenderGoes)
{
    QObject context;
    auto sender = std::make_unique<QObject>();
    int calls = 0;
    connectByName(sender.get(), SIGNAL(objectNameChanged(QString)), &context,
                  [&calls] { ++calls; });
    sender->setObjectName(QStringLiteral("one"));
    sender->setObjectName(QStringLiteral("two"));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(context.children().isEmpty());
    sender.reset();
    // The relay is deleted later, once the event loop runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(context.children().isEmpty());
}

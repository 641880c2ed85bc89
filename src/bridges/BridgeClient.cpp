/*
 * Builds requests to a server on the loopback port, awaits their replies in coroutines and hands
 * out the single slot for a running generation. A reply joins m_inFlight when it is tracked and
 * leaves it when it is released, so abortAll() reaches the calls still pending. An aborted reply
 * ends like a failed one, so a property set on it beforehand tells a cancellation apart. The slot
 * shares its state with the claim it returns, whose destructor frees it.
 */
#include "bridges/BridgeClient.h"

#include "foundation/NamedSignals.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>

#include <utility>

namespace quenla {

namespace {

// Marks a reply that was aborted on purpose, so that its end reads as a cancellation.
constexpr const char *kCancelledProperty = "quenlaCancelled";

} // namespace

BridgeClient::BridgeClient(int port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
}

BridgeClient::~BridgeClient()
{
    // Left unmarked, so these replies end as plain failures and not as cancellations.
    abortAll(false);
}

QNetworkRequest BridgeClient::request(const QString &path, int timeoutMs,
                                      const QByteArray &contentType, bool authenticated) const
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(contentType));
    if (authenticated)
        request.setRawHeader(kTokenHeader, m_token.toLatin1());
    return request;
}

QNetworkReply *BridgeClient::track(QNetworkReply *reply)
{
    m_inFlight.insert(reply);
    return reply;
}

void BridgeClient::release(QNetworkReply *reply)
{
    m_inFlight.remove(reply);
}

QCoro::Task<BridgeClient::Reply> BridgeClient::finish(QNetworkReply *reply, CancellationToken token)
{
    track(reply);
    QPointer<BridgeClient> self(this);
    QPointer<QNetworkReply> guard(reply);
    const int cancelId = token.onCancel([guard] {
        QMetaObject::invokeMethod(guard, [guard] {
            if (!guard)
                return;
            // Marked before the abort, because abort() can emit finished at once and resume the
            // waiting coroutine, which reads the mark.
            markCancelled(guard, true);
            guard->abort();
        });
    });
    co_await replyFinished(reply);
    token.removeCallback(cancelId);
    // Owned before the checks below, so that a throw still schedules the deletion.
    Reply owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // The client may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        throw CancellationError();
    release(reply);
    // A reply that completed normally still counts as cancelled if its token was cancelled in the
    // meantime.
    if (wasCancelled(reply) || token.isCancelled())
        throw CancellationError();
    co_return owned;
}

QCoro::Task<BridgeClient::Reply> BridgeClient::wait(QNetworkReply *reply)
{
    track(reply);
    QPointer<BridgeClient> self(this);
    co_await replyFinished(reply);
    Reply owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (!self)
        throw CancellationError();
    release(reply);
    co_return owned;
}

void BridgeClient::abortAll(bool asCancelled)
{
    // Iterates over a copy: an abort can resume a waiting call that releases its reply and so
    // changes m_inFlight during the loop.
    const QSet<QNetworkReply *> inFlight = m_inFlight;
    for (QNetworkReply *reply : inFlight) {
        if (asCancelled)
            markCancelled(reply, true);
        reply->abort();
    }
}

bool BridgeClient::wasCancelled(const QNetworkReply *reply)
{
    return reply->property(kCancelledProperty).toBool();
}

void BridgeClient::markCancelled(QNetworkReply *reply, bool cancelled)
{
    reply->setProperty(kCancelledProperty, cancelled);
}

// The slot owns this and a claim only refers to it weakly, so a claim that outlives its slot finds
// nothing to free.
struct BridgeGenerationSlot::Claim::State {
    std::optional<QUuid> activeID;
    CancellationToken token;
};

BridgeGenerationSlot::Claim::Claim(std::weak_ptr<State> state, QUuid id, CancellationToken token)
    : m_state(std::move(state))
    , m_id(id)
    , m_token(std::move(token))
{
}

BridgeGenerationSlot::Claim::Claim(Claim &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, QUuid()))
    , m_token(other.m_token)
{
}

BridgeGenerationSlot::Claim::~Claim()
{
    // A moved-from claim has no id; the slot may have been taken by a newer generation.
    if (const std::shared_ptr<State> state = m_state.lock();
        state && !m_id.isNull() && state->activeID == m_id)
        state->activeID.reset();
}

BridgeGenerationSlot::BridgeGenerationSlot()
    : m_state(std::make_shared<Claim::State>())
{
}

BridgeGenerationSlot::Claim BridgeGenerationSlot::claim(const QuenlaError &busy)
{
    if (m_state->activeID)
        throw busy;
    const QUuid id = QUuid::createUuid();
    m_state->activeID = id;
    // A fresh token for each generation, so that cancelling an earlier one does not carry over.
    m_state->token = CancellationToken();
    return Claim(m_state, id, m_state->token);
}

bool BridgeGenerationSlot::isActive() const
{
    return m_state->activeID.has_value();
}

std::optional<QUuid> BridgeGenerationSlot::activeID() const
{
    return m_state->activeID;
}

// Only signals the token. The slot stays taken until the claim is destroyed, so claim() goes on
// throwing `busy` until then.
void BridgeGenerationSlot::cancel()
{
    if (m_state->activeID)
        m_state->token.cancel();
}

} // namespace quenla

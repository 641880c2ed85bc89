#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/DirectSession.h"
#include "foundation/QuenlaError.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkReply;

namespace quenla {

// The requests to one local server on a loopback port: never through a proxy, the server's token
// in a header where the call asks for it, and every reply in flight known, so that a stop can
// abort them all and the aborted calls read as cancelled.
class BridgeClient : public QObject {
    Q_OBJECT
public:
    // A finished reply, deleted later once its caller lets go of it.
    using Reply = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)>;

    explicit BridgeClient(int port, QObject *parent = nullptr);
    ~BridgeClient() override;

    int port() const { return m_port; }
    QNetworkAccessManager &network() { return m_network.get(); }
    void setToken(const QString &token) { m_token = token; }

    // "http://127.0.0.1:<port><path>" without HTTP/2; `contentType` when given, and the token
    // header when `authenticated`.
    QNetworkRequest request(const QString &path, int timeoutMs, const QByteArray &contentType = {},
                            bool authenticated = false) const;

    // Keeps `reply` among those in flight until it has finished. Cancelling `token` aborts it.
    // Throws CancellationError when the token was cancelled, the reply was aborted by abortAll()
    // or the client went away meanwhile.
    QCoro::Task<Reply> finish(QNetworkReply *reply, CancellationToken token);
    // The same for a probe that reads an aborted reply as a failed one: it throws only when the
    // client went away meanwhile.
    QCoro::Task<Reply> wait(QNetworkReply *reply);
    // The same for a reply whose body the caller reads as it arrives: it is in flight from now
    // until release().
    QNetworkReply *track(QNetworkReply *reply);
    void release(QNetworkReply *reply);

    // Aborts every reply in flight; with `asCancelled` their calls read as cancelled.
    void abortAll(bool asCancelled = true);
    // Whether the reply was aborted on purpose; an abort after `markCancelled(reply, false)` reads
    // as a failure instead.
    static bool wasCancelled(const QNetworkReply *reply);
    static void markCancelled(QNetworkReply *reply, bool cancelled);

private:
    static constexpr const char *kTokenHeader = "X-Quenla-Bridge-Token";

    int m_port = 0;
    DirectSession m_network;
    QSet<QNetworkReply *> m_inFlight;
    QString m_token;
};

// The one generation a server runs at a time: its id while it runs and the token that cancels its
// request. A claim holds the slot until it goes out of scope.
class BridgeGenerationSlot {
public:
    class Claim {
    public:
        Claim(Claim &&other) noexcept;
        Claim &operator=(Claim &&) = delete;
        ~Claim();
        const CancellationToken &token() const { return m_token; }

    private:
        friend class BridgeGenerationSlot;
        struct State;
        Claim(std::weak_ptr<State> state, QUuid id, CancellationToken token);

        std::weak_ptr<State> m_state;
        QUuid m_id;
        CancellationToken m_token;
    };

    BridgeGenerationSlot();

    // Takes the slot for a new generation; throws `busy` while another one holds it.
    Claim claim(const QuenlaError &busy);
    bool isActive() const;
    std::optional<QUuid> activeID() const;
    // Cancels the running generation's token, if one runs.
    void cancel();

private:
    std::shared_ptr<Claim::State> m_state;
};

} // namespace quenla

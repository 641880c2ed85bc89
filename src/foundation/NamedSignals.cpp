#include "foundation/NamedSignals.h"

#include <QNetworkReply>

#include <qcoro/qcorosignal.h>

namespace quenla {

namespace {

// Carries a signal reached by name to a member-pointer connection of our own.
class SignalRelay : public QObject {
    Q_OBJECT

public:
    explicit SignalRelay(std::function<void()> slot = {}, QObject *parent = nullptr)
        : QObject(parent)
        , m_slot(std::move(slot))
    {
    }

signals:
    void relayed();

public slots:
    void relay()
    {
        if (m_slot)
            m_slot();
        emit relayed();
    }

private:
    std::function<void()> m_slot;
};

} // namespace

QCoro::Task<> replyFinished(QNetworkReply *reply)
{
    if (reply->isFinished())
        co_return;
    SignalRelay relay;
    QObject::connect(reply, SIGNAL(finished()), &relay, SLOT(relay()));
    co_await qCoro(&relay, &SignalRelay::relayed);
}

void connectByName(QObject *sender, const char *signal, QObject *context,
                   std::function<void()> slot)
{
    auto *relay = new SignalRelay(std::move(slot), context);
    QObject::connect(sender, signal, relay, SLOT(relay()));
    // Gone with the sender too, so that a long-lived context does not gather relays.
    QObject::connect(sender, &QObject::destroyed, relay, &QObject::deleteLater);
}

} // namespace quenla

#include "NamedSignals.moc"

#pragma once

// A screen reader's side of the accessibility bus, for benches that run the program's window
// under a desktop session (a session bus with the accessibility bus launcher on it): on a thread
// of its own it tells the session a screen reader runs, registers for the events a screen
// reader listens to and counts those that reach it, and asks the program's root how many
// children it has, noting when the answer came.
#include "tests/support/ScreenReaderBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>

namespace quenla::bench {

class AccessibilityBusReader : public QObject {
    Q_OBJECT

public:
    // `clock` is the one the answers are timed by.
    explicit AccessibilityBusReader(const QElapsedTimer &clock)
        : m_clock(clock)
    {
        moveToThread(&m_thread);
        m_thread.start();
    }
    ~AccessibilityBusReader() override
    {
        QMetaObject::invokeMethod(
            this, [this] { disconnectAll(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Reaches the accessibility bus of the session at `sessionAddress`; false when there is
    // none.
    bool start(const QString &sessionAddress)
    {
        bool started = false;
        QMetaObject::invokeMethod(
            this, [&] { started = connectAll(sessionAddress); }, Qt::BlockingQueuedConnection);
        return started;
    }
    // Asks `service`'s root for its child count; `answeredAt()` is the clock's nanoseconds
    // when the answer came, -1 until then.
    void ask(const QString &service)
    {
        m_answeredAt = -1;
        QMetaObject::invokeMethod(this, [this, service] { sendQuestion(service); });
    }
    qint64 answeredAt() const { return m_answeredAt; }
    int events() const { return m_events; }

public slots:
    void onEvent(const QDBusMessage &) { ++m_events; }

private:
    static constexpr auto kSession = "bench-reader-session";
    static constexpr auto kAccessibility = "bench-reader-accessibility";

    bool connectAll(const QString &sessionAddress)
    {
        QDBusConnection session =
            QDBusConnection::connectToBus(sessionAddress, QLatin1String(kSession));
        const QString address = test::accessibilityBusAddress(session);
        if (address.isEmpty())
            return false;
        test::announceScreenReader(session);
        QDBusConnection bus = QDBusConnection::connectToBus(address, QLatin1String(kAccessibility));
        if (!bus.isConnected())
            return false;
        // What a screen reader registers for as it starts.
        test::registerForEvents(
            bus, {"object:children-changed", "object:text-changed", "object:text-caret-moved",
                  "object:text-selection-changed", "object:state-changed", "object:property-change",
                  "object:selection-changed", "object:active-descendant-changed",
                  "object:value-changed", "window:", "focus:"});
        for (const char *interface : {"org.a11y.atspi.Event.Object", "org.a11y.atspi.Event.Window",
                                      "org.a11y.atspi.Event.Focus"})
            bus.connect(QString(), QString(), QLatin1String(interface), QString(), this,
                        SLOT(onEvent(QDBusMessage)));
        return true;
    }
    void sendQuestion(const QString &service)
    {
        QDBusMessage question = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/a11y/atspi/accessible/root"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        question.setArguments(
            {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("ChildCount")});
        auto *watcher = new QDBusPendingCallWatcher(
            QDBusConnection(QLatin1String(kAccessibility)).asyncCall(question, 120000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            m_answeredAt = m_clock.nsecsElapsed();
            watcher->deleteLater();
        });
    }
    void disconnectAll()
    {
        QDBusConnection::disconnectFromBus(QLatin1String(kAccessibility));
        QDBusConnection::disconnectFromBus(QLatin1String(kSession));
    }

    const QElapsedTimer &m_clock;
    QThread m_thread;
    std::atomic<qint64> m_answeredAt{-1};
    std::atomic<int> m_events{0};
};

} // namespace quenla::bench

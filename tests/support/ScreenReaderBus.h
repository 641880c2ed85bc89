#pragma once

// What a screen reader says on a desktop session's buses as it starts, for the test desktop and
// for the benches that run the program's window under a session of their own. Header-only, so
// that a bench can use it without linking the test support.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>

#include <initializer_list>

namespace quenla::test {

// The accessibility bus's address as the launcher on `session` gives it; empty while there is
// none (the launcher registers its name a moment after it starts).
inline QString accessibilityBusAddress(const QDBusConnection &session)
{
    const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toString();
}

// Programs of the session that ask whether a screen reader runs are told so, and only then
// expose their objects on the accessibility bus.
inline void announceScreenReader(const QDBusConnection &session)
{
    for (const char *property : {"IsEnabled", "ScreenReaderEnabled"}) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set.setArguments({QStringLiteral("org.a11y.Status"), QLatin1String(property),
                          QVariant::fromValue(QDBusVariant(true))});
        session.call(set);
    }
}

// A program's bridge sends only the events someone has registered for on `bus`.
inline void registerForEvents(const QDBusConnection &bus,
                              std::initializer_list<const char *> events)
{
    for (const char *event : events) {
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration.setArguments({QLatin1String(event)});
        bus.call(registration, QDBus::Block, 10000);
    }
}

} // namespace quenla::test

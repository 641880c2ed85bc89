/*
 * Holds one on/off flag and fills it from the environment or, failing that, from the desktop's
 * settings portal over D-Bus. Both sources go through setOn, which signals real changes only. The
 * portal's answer arrives later through the event loop, so listeners should connect to the signal
 * rather than read the flag once.
 */
#include "ui/design/ReduceMotion.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quenla {

namespace {

// The portal wraps the value in one or two variants, by version.
QVariant unwrapped(QVariant value)
{
    // The exact type test stops at the first plain value, and the depth limit ends the loop after
    // three layers.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

ReduceMotion::ReduceMotion(QObject *parent)
    : QObject(parent)
{
}

ReduceMotion &ReduceMotion::shared()
{
    static ReduceMotion instance;
    return instance;
}

void ReduceMotion::setOn(bool on)
{
    if (m_on == on)
        return;
    // Stored before the signal, so a slot that calls isOn sees the new value.
    m_on = on;
    emit changed(on);
}

bool ReduceMotion::readEnvironment()
{
    // Only the exact text "1" counts; "0" or "true" leaves the decision to the desktop.
    if (qEnvironmentVariable("QUENLA_REDUCE_MOTION") != QLatin1String("1"))
        return false;
    setOn(true);
    return true;
}

void ReduceMotion::detectFromDesktop()
{
    if (readEnvironment())
        return;
    // Without a session bus already there, asking for one would start a bus daemon through the
    // X display; the desktop then has no portal to ask either.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    ask << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // The watcher is a child of this object, which is also the connection's context, so no answer
    // is delivered after destruction.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 300), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this](QDBusPendingCallWatcher *call) {
                         // Scheduled first so that the error return also frees the watcher, and
                         // deferred because it is still emitting.
                         call->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *call;
                         if (reply.isError())
                             return;
                         const QVariant value = unwrapped(reply.argumentAt(0));
                         // The setting is the opposite of the flag: animations enabled (true)
                         // means setOn(false). A value of another type changes nothing.
                         if (value.metaType() == QMetaType::fromType<bool>())
                             setOn(!value.toBool());
                     });
}

} // namespace quenla

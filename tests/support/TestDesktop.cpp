/*
 * Runs a private desktop for tests (X server, window manager, session and accessibility buses,
 * PulseAudio), starts a program on it and drives it from outside. Input goes in as XTest events;
 * what the program shows comes back through the accessibility bus, X window queries, screenshots
 * and a recording of the sound sink. The constructor brings the services up in order and keeps the
 * first failure as text; startProgram then needs a ready desktop and fills in the bus service that
 * the tree walk relies on. Focus signals update a last-focused object and a counter, on which the
 * keyboard steps build.
 */
#include "support/TestDesktop.h"

#include "support/ScreenReaderBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QSettings>
#include <QThread>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <limits>

#include <sys/prctl.h>

namespace quenla::test {

namespace {

// The same path serves two askers: on the registry it lists the applications, on an application it
// lists the windows.
constexpr auto kRootPath = "/org/a11y/atspi/accessible/root";
constexpr auto kAccessible = "org.a11y.atspi.Accessible";

// A window can go between the question that named it and the one about it (a popup closing):
// that answer is an error the reading code already treats as "no such window", not a reason for
// Xlib to end the test.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// The display is kept as an untyped pointer, and this is where it gets its Xlib type back.
Display *xDisplay(void *x)
{
    return static_cast<Display *>(x);
}

// Both halves are needed to name an object on the bus: a path such as the root's exists in more
// than one service.
struct ObjectRef {
    QString service;
    QString path;
};

// Decodes an array of (service name, object path) structures, the form in which GetChildren
// answers. The reads must follow the wire order, with each begin matched by its end. Callers check
// that there is an answer before they pass it here.
QList<ObjectRef> objectRefs(const QVariant &value)
{
    QList<ObjectRef> refs;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ObjectRef ref;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> ref.service >> path;
        argument.endStructure();
        ref.path = path.path();
        refs.append(ref);
    }
    argument.endArray();
    return refs;
}

// Joins the state set, sent as an array of 32-bit words with the low word first, into one 64-bit
// mask. The words {0, 1} give 1 << 32, so state number 32 is set. A missing word counts as 0, and
// the widening comes before the shift because a 32-bit value cannot be shifted by 32.
quint64 stateBits(const QVariant &value)
{
    const auto argument = value.value<QDBusArgument>();
    QList<uint> words;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint word = 0;
        argument >> word;
        words.append(word);
    }
    argument.endArray();
    return quint64(words.value(0)) | (quint64(words.value(1)) << 32);
}

// GetExtents answers with one structure of four integers, unlike GetCharacterExtents, whose four
// integers arrive as separate arguments.
QRect extentsRect(const QVariant &value)
{
    const auto argument = value.value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

// Blocks until this one call is answered, and turns an error, a timeout or an empty reply into an
// invalid QVariant, so callers have a single case to test. Properties.Get wraps its value in a
// variant, which is taken off here; a plain answer such as the string of GetRoleName passes
// through unchanged.
QVariant firstArgument(QDBusPendingCall &call)
{
    call.waitForFinished();
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariant value = reply.arguments().constFirst();
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The calls that read one object, sent together so that a whole level of the tree travels in
// one round of the bus rather than one round per question.
struct PendingObject {
    ObjectRef ref;
    QDBusPendingCall name, description, role, state, extents, children;
};

// Sends the questions and returns without waiting for an answer; collect does the waiting.
// Questions about several objects therefore overlap when askAbout runs for all of them before the
// first collect. Each call gives up after 5 seconds.
PendingObject askAbout(const QDBusConnection &bus, const ObjectRef &ref, bool withChildren)
{
    auto call = [&](const char *interface, const char *method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            ref.service, ref.path, QLatin1String(interface), QLatin1String(method));
        message.setArguments(arguments);
        return bus.asyncCall(message, 5000);
    };
    const QString accessible = QLatin1String(kAccessible);
    // The initialisers follow the order of the members. A QDBusPendingCall cannot be left empty,
    // so when children are not wanted its place is taken by a call already completed with an empty
    // message, which firstArgument reads as no answer.
    return PendingObject{
        ref,
        call("org.freedesktop.DBus.Properties", "Get", {accessible, QStringLiteral("Name")}),
        call("org.freedesktop.DBus.Properties", "Get", {accessible, QStringLiteral("Description")}),
        call(kAccessible, "GetRoleName", {}),
        call(kAccessible, "GetState", {}),
        call("org.a11y.atspi.Component", "GetExtents", {QVariant::fromValue(uint(0))}),
        withChildren ? call(kAccessible, "GetChildren", {})
                     : QDBusPendingCall::fromCompletedCall(QDBusMessage())};
}

// Waits for the answers in turn. One that failed leaves a text empty, or the states and extents as
// they were initialised, so an object that vanished midway does not stop the reading. The answer
// about children is left for the caller to take.
AccessibleObject collect(PendingObject &pending)
{
    AccessibleObject object;
    object.service = pending.ref.service;
    object.path = pending.ref.path;
    object.name = firstArgument(pending.name).toString();
    object.description = firstArgument(pending.description).toString();
    object.role = firstArgument(pending.role).toString();
    const QVariant state = firstArgument(pending.state);
    if (state.isValid())
        object.states = stateBits(state);
    const QVariant extents = firstArgument(pending.extents);
    if (extents.isValid())
        object.extents = extentsRect(extents);
    return object;
}

// Letters become the lower-case symbol, so that Shift comes from the sequence's modifiers and not
// from the letter: Qt::Key_C gives XK_a + 2, which is XK_c. Function keys are numbered
// consecutively on both sides, so Qt::Key_F5 gives XK_F1 + 4. A key without a counterpart gives
// NoSymbol, which key() passes over.
KeySym keysymForQtKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
    // Backtab is the Tab key with Shift held; key() adds the Shift.
    case Qt::Key_Backtab:
        return XK_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    case Qt::Key_Return:
        return XK_Return;
    case Qt::Key_Enter:
        return XK_KP_Enter;
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_PageUp:
        return XK_Page_Up;
    case Qt::Key_PageDown:
        return XK_Page_Down;
    case Qt::Key_Space:
        return XK_space;
    case Qt::Key_Menu:
        return XK_Menu;
    case Qt::Key_Pause:
        return XK_Pause;
    default:
        break;
    }
    if (key >= 0x20 && key <= 0xff)
        return KeySym(key); // Latin-1 symbols are their own code
    return NoSymbol;
}

// Newline and tab are tested first, since they are below 0x100 too but need the symbols of their
// keys. Characters from 0x100 up use X11's Unicode range: the euro sign U+20AC becomes 0x010020AC.
KeySym keysymForCharacter(char32_t character)
{
    if (character == U'\n')
        return XK_Return;
    if (character == U'\t')
        return XK_Tab;
    if (character < 0x100)
        return KeySym(character);
    return KeySym(0x01000000 | character);
}

} // namespace

// Gives one line for a message, for example: button “OK” at 10,20 80×24.
QString AccessibleObject::describe() const
{
    return QStringLiteral("%1 \u201c%2\u201d at %3,%4 %5\u00d7%6")
        .arg(role, name)
        .arg(extents.x())
        .arg(extents.y())
        .arg(extents.width())
        .arg(extents.height());
}

// Nothing is thrown when a step fails: the step records its reason through fail, and the following
// steps are not tried. The result of connectAccessibility can be dropped here because it records
// its own failure.
TestDesktop::TestDesktop()
{
    // Connected once for the life of the desktop, as the same recorder process object is started
    // again for each recording. The bytes arrive whenever the event loop runs or a wait on the
    // recorder reads them.
    connect(&m_recorder, &QProcess::readyReadStandardOutput, this,
            [this] { m_recorded += m_recorder.readAllStandardOutput(); });
    if (!m_root.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return;
    }
    if (!startServices())
        return;
    connectAccessibility();
}

// Clients go before the servers they talk to. The X display in particular must be closed while
// Xvfb still runs, because Xlib ends the whole process when it finds its connection broken. The
// services then end in the reverse of the order in which they were started.
TestDesktop::~TestDesktop()
{
    stopProgram();
    stopRecording();
    if (!m_a11yConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_a11yConnection);
    QDBusConnection::disconnectFromBus(m_a11yConnection + QStringLiteral("-session"));
    if (m_x)
        XCloseDisplay(xDisplay(m_x));
    for (QProcess *process :
         {&m_pulse, &m_accessibilityLauncher, &m_sessionDaemon, &m_openbox, &m_xvfb})
        endProcess(*process);
}

// Keeps the first reason, since a later failure is often just a consequence of it.
void TestDesktop::fail(const QString &why)
{
    if (m_failure.isEmpty())
        m_failure = why;
}

// Success means that the process was launched, not that it is ready to serve; startServices waits
// for a separate sign of readiness from the services it depends on. A failure is recorded here, so
// callers need only return.
bool TestDesktop::startProcess(QProcess &process, const QString &program,
                               const QStringList &arguments, const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    // What the desktop starts ends with the test, even one that crashed or was killed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        fail(QStringLiteral("%1 did not start: %2").arg(program, process.errorString()));
        return false;
    }
    return true;
}

// Asks the process to end, and kills it if it has not done so in time, so the call can take up to
// twice timeoutMs. A process that is not running is left alone, which lets the destructor call
// this for services that were never started.
void TestDesktop::endProcess(QProcess &process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
}

// Each service is started with the environment built up so far, so the order matters: the display
// number is needed by the window manager, the session bus address by the accessibility launcher.
// The first failure ends the sequence; what already runs is left for the destructor to end.
bool TestDesktop::startServices()
{
    const QString root = m_root.path();
    QDir(root).mkpath(QStringLiteral("run"));
    // The XDG rules require the runtime folder to be accessible to its owner alone (mode 0700).
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("HOME"), root);
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));

    // Xvfb writes the number of the display it found free to the descriptor it is given.
    m_xvfb.setStandardErrorFile(root + QStringLiteral("/xvfb.log"));
    // Descriptor 1 is the standard output, so the display number can be read through QProcess.
    if (!startProcess(m_xvfb, QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                      base))
        return false;
    QDeadlineTimer limit(15000);
    QByteArray number;
    // The number may come in pieces, so it counts as complete when its newline has arrived. The
    // loop also ends when Xvfb dies, without sitting out the 15 seconds.
    while (!number.contains('\n') && !limit.hasExpired() && m_xvfb.state() == QProcess::Running)
        if (m_xvfb.waitForReadyRead(int(limit.remainingTime())))
            number += m_xvfb.readAllStandardOutput();
    if (!number.contains('\n')) {
        fail(QStringLiteral("Xvfb gave no display"));
        return false;
    }
    // The output "7" with its newline becomes the display name ":7".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    base.insert(QStringLiteral("DISPLAY"), m_display);
    // The handler holds for the whole process. Xlib's default one prints the error and exits, so
    // this goes in before the first connection is opened.
    XSetErrorHandler(ignoreXError);
    m_x = XOpenDisplay(m_display.toLatin1().constData());
    int event = 0, error = 0, major = 0, minor = 0;
    // All fake keys, buttons and motion go through XTest, so a server without it is of no use
    // here. The four numbers are outputs the call demands and are not used further.
    if (!m_x || !XTestQueryExtension(xDisplay(m_x), &event, &error, &major, &minor)) {
        fail(QStringLiteral("no XTest on %1").arg(m_display));
        return false;
    }

    // A window mapped while the window manager is still starting can be lost to it: its map
    // request is never answered. The program starts once openbox runs its start-up command.
    const QString managerReady = root + QStringLiteral("/window-manager-ready");
    m_openbox.setStandardOutputFile(QProcess::nullDevice());
    m_openbox.setStandardErrorFile(root + QStringLiteral("/openbox.log"));
    if (!startProcess(m_openbox, QStringLiteral("openbox"),
                      {QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(managerReady)},
                      base))
        return false;
    // The wait is for the file and not for the process, which runs well before it manages windows.
    // The event loop keeps running meanwhile.
    if (!QTest::qWaitFor([&] { return QFile::exists(managerReady); }, 30000)) {
        fail(QStringLiteral("openbox did not start"));
        return false;
    }

    m_sessionDaemon.setStandardErrorFile(root + QStringLiteral("/session-bus.log"));
    // With --nofork the daemon stays the direct child, so that endProcess can reach it;
    // --print-address=1 sends its address to the standard output read below.
    if (!startProcess(m_sessionDaemon, QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
                      base))
        return false;
    QByteArray address;
    // The deadline object is used a second time, so it gets a fresh 15 seconds here and not what
    // Xvfb left over.
    limit.setRemainingTime(15000);
    while (!address.contains('\n') && !limit.hasExpired() &&
           m_sessionDaemon.state() == QProcess::Running)
        if (m_sessionDaemon.waitForReadyRead(int(limit.remainingTime())))
            address += m_sessionDaemon.readAllStandardOutput();
    m_sessionBus = QString::fromUtf8(address.trimmed());
    if (m_sessionBus.isEmpty()) {
        fail(QStringLiteral("the session bus gave no address"));
        return false;
    }
    // Has to be set before the launcher starts, as connectAccessibility asks for the accessibility
    // bus through this session bus.
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);

    // The launcher starts the accessibility bus and ends it when it ends; the registry is started
    // by that bus on the first call and ends with it.
    m_accessibilityLauncher.setStandardOutputFile(QProcess::nullDevice());
    m_accessibilityLauncher.setStandardErrorFile(root + QStringLiteral("/at-spi.log"));
    if (!startProcess(m_accessibilityLauncher, QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                      {QStringLiteral("--launch-immediately")}, base))
        return false;

    const QString socket = root + QStringLiteral("/run/pulse-native");
    // Set before the readiness check below, because environment() hands it to pactl as
    // PULSE_SERVER.
    m_pulseServer = QStringLiteral("unix:") + socket;
    m_pulse.setStandardOutputFile(QProcess::nullDevice());
    m_pulse.setStandardErrorFile(root + QStringLiteral("/pulseaudio.log"));
    // With -n the default start-up script is not read, so the server begins with the two modules
    // named here: a socket that clients may use without a shared cookie, and a sink that plays to
    // nothing. The sink's monitor is what startRecording listens to. An idle time of -1 keeps the
    // server up while no client is connected.
    if (!startProcess(
            m_pulse, QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
             QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
             QStringLiteral("-L"),
             QStringLiteral("module-null-sink rate=48000 sink_name=") + sinkName()},
            base))
        return false;
    // The socket can exist before the server answers on it, so the test is a complete exchange:
    // pactl has to exit with 0. While there is no socket, no process is started for the question.
    if (!QTest::qWaitFor(
            [&] {
                if (!QFileInfo::exists(socket))
                    return false;
                QProcess info;
                info.setProcessEnvironment(environment());
                info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
                return info.waitForFinished(5000) && info.exitCode() == 0;
            },
            20000)) {
        fail(QStringLiteral("PulseAudio did not start"));
        return false;
    }
    return true;
}

// The environment for clients of the desktop: the program, pactl and parec. It starts from the
// environment of the test itself, so what would lead a client to the outer desktop must be
// replaced or removed: a leftover AT_SPI_BUS_ADDRESS or WAYLAND_DISPLAY would point outside. The
// xcb platform is needed because input and window queries go through X11. HOME is not changed
// here; startProgram sets it to the profile.
QProcessEnvironment TestDesktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    environment.insert(QStringLiteral("PULSE_SERVER"), m_pulseServer);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.path() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// Opens two private connections, one to the session bus to learn where the accessibility bus is,
// one to that bus itself. The second is kept under its name in m_a11yConnection, and the other
// methods get it back by constructing a QDBusConnection from the name.
bool TestDesktop::connectAccessibility()
{
    // Connection names are shared across the process; this object's address in the name keeps two
    // desktops from getting each other's connection.
    const QString name = QStringLiteral("quenla-test-desktop-%1").arg(quintptr(this));
    QDBusConnection session =
        QDBusConnection::connectToBus(m_sessionBus, name + QStringLiteral("-session"));
    QString address;
    (void)QTest::qWaitFor(
        [&] {
            address = accessibilityBusAddress(session);
            return !address.isEmpty();
        },
        15000);
    if (address.isEmpty()) {
        fail(QStringLiteral("the accessibility bus did not start"));
        return false;
    }
    // Runs from the constructor, hence before startProgram can launch anything that would look for
    // a screen reader.
    announceScreenReader(session);
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        fail(QStringLiteral("cannot reach the accessibility bus at %1").arg(address));
        return false;
    }
    m_a11yConnection = name;
    registerForEvents(bus, {"Object:StateChanged:Focused", "Focus:"});
    // The empty service and path match any sender and object, which is needed because the
    // program's bus name is not known yet and each object emits its own signal.
    bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                QStringLiteral("StateChanged"), this, SLOT(onStateChanged(QDBusMessage)));
    return true;
}

// Takes the signals that say an object gained the focus: first argument "focused", second 1. A
// loss arrives with 0 and is ignored, so the last known object stays until another one takes over.
// The counter rises even when the same object reports again, which lets a waiter notice a signal
// that changes neither service nor path.
void TestDesktop::onStateChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // Only the program speaks on this bus, and it may speak before it is known by name.
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused") ||
        arguments.at(1).toInt() != 1)
        return;
    m_focusService = message.service();
    m_focusPath = message.path();
    ++m_focusSerial;
}

// Serves for files as well as folders, since it just joins the text to the profile's path. Before
// the first startProgram there is no profile and the result is empty.
QString TestDesktop::profileFolder(const QString &which) const
{
    return m_profile ? m_profile->path() + u'/' + which : QString();
}

bool TestDesktop::programRunning() const
{
    return m_program.state() == QProcess::Running;
}

// Shared between the watch and its thread. The stop flag travels to the thread and the two figures
// travel back, so they are atomic and need no lock.
struct WindowThreadWatch::State {
    std::atomic<bool> stop{false};
    std::atomic<qint64> longestNs{0};
    std::atomic<int> answers{0};
    std::unique_ptr<QThread> thread;
};

// Asks the program the same small question over and over and times each round trip. While the
// window thread is busy the answer has to wait, so a block of 200 ms that begins just after a
// question was sent shows up as a wait of about 200 ms.
WindowThreadWatch::WindowThreadWatch(const QString &connection, const QString &service)
    : m_state(std::make_shared<State>())
{
    // The question is about the program's root object, which its window thread answers; the
    // connection is safe to use from this second thread.
    m_state->thread.reset(QThread::create([state = m_state, connection, service] {
        const QDBusConnection bus(connection);
        QDBusMessage question = QDBusMessage::createMethodCall(
            service, QLatin1String(kRootPath), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        question.setArguments({QLatin1String(kAccessible), QStringLiteral("Name")});
        while (!state->stop.load()) {
            QElapsedTimer waited;
            waited.start();
            // The timeout is a full minute so that a long block is measured as a wait and not cut
            // off as an error.
            const QDBusMessage reply = bus.call(question, QDBus::Block, 60000);
            // An error, such as the program having left the bus, ends the watch; the figures
            // gathered until then stay readable.
            if (reply.type() != QDBusMessage::ReplyMessage)
                break;
            state->answers.fetch_add(1);
            const qint64 ns = waited.nsecsElapsed();
            // Load and store can be separate steps because this thread is the only one that writes
            // the value.
            if (ns > state->longestNs.load())
                state->longestNs.store(ns);
            // Often enough to find a wait of 10 ms, seldom enough that answering costs the
            // program little.
            QThread::msleep(5);
        }
    }));
    m_state->thread->start();
}

// The thread must have finished before its QThread object may be destroyed, hence the wait. A
// question still in flight is not interrupted, so this can last until the program answers or the
// call times out.
WindowThreadWatch::~WindowThreadWatch()
{
    m_state->stop.store(true);
    m_state->thread->wait();
}

// From nanoseconds to milliseconds: 12,500,000 becomes 12.5.
double WindowThreadWatch::longestWaitMs() const
{
    return double(m_state->longestNs.load()) / 1e6;
}

// Worth checking along with longestWaitMs: with no answers, its 0 means that nothing was measured,
// not that the program was quick.
int WindowThreadWatch::answers() const
{
    return m_state->answers.load();
}

// Gives a null pointer as long as the program has not been found on the bus, so it is for use
// after startProgram has succeeded.
std::unique_ptr<WindowThreadWatch> TestDesktop::watchWindowThread() const
{
    if (m_programService.isEmpty())
        return nullptr;
    return std::unique_ptr<WindowThreadWatch>(
        new WindowThreadWatch(m_a11yConnection, m_programService));
}

qint64 TestDesktop::programPid() const
{
    return m_program.processId();
}

// Launches the program in a new, empty profile and returns true when it can be driven: its log
// line has appeared if one was asked for, a window is mapped, its bus service is known and a
// window is active. These waits each get the full launch.timeoutMs, so together they may last
// several times as long. On false the reason is in m_failure.
bool TestDesktop::startProgram(const Launch &launch)
{
    if (!ready())
        return false;
    // Comes before the state is cleared, because stopping still collects output into m_log, and
    // before the profile is replaced, because that removes the folder the old program was using.
    stopProgram();
    m_log.clear();
    m_programService.clear();
    m_focusPath.clear();
    m_profile = std::make_unique<QTemporaryDir>(m_root.path() + QStringLiteral("/profile-XXXXXX"));
    QDir profile(m_profile->path());
    for (const char *folder : {"home", "config", "data", "cache", "tmp"})
        profile.mkpath(QLatin1String(folder));
    {
        // The enclosing block matters: QSettings writes its file at the latest when it is
        // destroyed, which has to happen before prepareProfile and the program look at it.
        QSettings defaults(profileFolder(QStringLiteral("config/Quenla/Quenla.conf")),
                           QSettings::IniFormat);
        // The launch's own settings are written after this one and can therefore override it.
        if (!launch.freshProfile)
            defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        for (auto setting = launch.settings.cbegin(); setting != launch.settings.cend(); ++setting)
            defaults.setValue(setting.key(), setting.value());
    }
    // Runs when the folders and settings exist but the program does not yet, so it can add files
    // through profileFolder or change what was written.
    if (launch.prepareProfile)
        launch.prepareProfile(*this);
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("HOME"), profileFolder(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profileFolder(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), profileFolder(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), profileFolder(QStringLiteral("cache")));
    environment.insert(QStringLiteral("TMPDIR"), profileFolder(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("com.quenla.*.info=true"));
    // Applied last, so a launch can override the values above. An empty value removes the
    // variable; a launch cannot set one to the empty string.
    for (auto variable = launch.environment.cbegin(); variable != launch.environment.cend();
         ++variable) {
        if (variable.value().isEmpty())
            environment.remove(variable.key());
        else
            environment.insert(variable.key(), variable.value());
    }
    // Both output channels go into one log, so awaitLog finds a line whichever of them it was
    // written to.
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    // The process object is used again for each launch, so the handler connected for the previous
    // one is removed before a new one is added.
    disconnect(&m_program, nullptr, this, nullptr);
    connect(&m_program, &QProcess::readyRead, this, [this] { m_log += m_program.readAll(); });
    const QString program = launch.program.isEmpty()
                                ? QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/quenla")
                                : launch.program;
    if (!startProcess(m_program, program, launch.arguments, environment))
        return false;
    // Sets m_failure directly instead of through fail, so this text replaces an earlier one. The
    // log is cut to its last 20000 bytes.
    auto failWithLog = [&](const QString &why) {
        m_failure = why + QStringLiteral("\n--- the program's log ---\n") +
                    QString::fromUtf8(m_log.right(20000));
        return false;
    };
    if (!launch.awaitLine.isEmpty() && !awaitLog(launch.awaitLine.toUtf8(), launch.timeoutMs))
        return failWithLog(
            QStringLiteral("no \u201c%1\u201d from the program").arg(launch.awaitLine));
    if (!awaitWindow([](const QList<QRect> &windows) { return !windows.isEmpty(); },
                     launch.timeoutMs))
        return failWithLog(QStringLiteral("the program's window never mapped"));
    if (!awaitProgramOnBus(launch.timeoutMs))
        return failWithLog(QStringLiteral("the program never reached the accessibility bus"));
    // Keys go to the active window: the window manager activates a new one as it maps it.
    if (!QTest::qWaitFor(
            [&] {
                // A parent of -1 marks a top-level window in the list that tree() returns. The
                // tree is read again at each poll, since the state changes when the window manager
                // gets to it.
                const QList<AccessibleObject> objects = tree();
                return std::any_of(objects.begin(), objects.end(), [](const auto &object) {
                    return object.parent == -1 && object.has(AccessibleState::active);
                });
            },
            launch.timeoutMs))
        return failWithLog(QStringLiteral("the program's window never became active"));
    return true;
}

// Returns the exit code after a normal end, and -1 when the program crashed or had to be killed. A
// program that had already ended gives the code it left.
int TestDesktop::stopProgram(int timeoutMs)
{
    if (m_program.state() == QProcess::NotRunning)
        return m_program.exitCode();
    m_program.terminate();
    // Waits with the event loop running, so that output written during shutdown still reaches
    // m_log.
    if (!QTest::qWaitFor([&] { return m_program.state() == QProcess::NotRunning; }, timeoutMs)) {
        m_program.kill();
        m_program.waitForFinished(5000);
        return -1;
    }
    // Takes what was written between the last read and the end.
    m_log += m_program.readAll();
    return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
}

// The wait also ends when the program does, since a program that has ended writes nothing more.
// That end alone is not success, so the text is looked for once more afterwards. The offset `from`
// is in bytes of the log and lets a caller pass over earlier occurrences.
bool TestDesktop::awaitLog(const QByteArray &text, int timeoutMs, qsizetype from)
{
    return QTest::qWaitFor(
               [&] {
                   return m_log.indexOf(text, from) >= 0 ||
                          m_program.state() == QProcess::NotRunning;
               },
               timeoutMs) &&
           m_log.indexOf(text, from) >= 0;
}

// Finds the program among the registered applications by its process id, because the name it has
// on the bus is assigned by the bus and cannot be known beforehand. The service found is kept for
// tree() and watchWindowThread().
bool TestDesktop::awaitProgramOnBus(int timeoutMs)
{
    QDBusConnection bus(m_a11yConnection);
    const qint64 pid = m_program.processId();
    return QTest::qWaitFor(
        [&] {
            QDBusMessage reply =
                bus.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.a11y.atspi.Registry"), QLatin1String(kRootPath),
                             QLatin1String(kAccessible), QStringLiteral("GetChildren")),
                         QDBus::Block, 5000);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return false;
            for (const ObjectRef &application : objectRefs(reply.arguments().constFirst())) {
                const auto owner = bus.interface()->servicePid(application.service);
                if (owner.isValid() && qint64(owner.value()) == pid) {
                    m_programService = application.service;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

// Reads the objects that are on the screen as a flat list in which `parent` is an index into that
// same list. The program's root object is not included: its children have depth 0 and parent -1.
// Say window W holds A and B, and A holds C. They are read in the order W, A, B, C and returned as
// W, A, C, B with parents -1, 0, 1, 0. The list is empty until the program has been found on the
// bus.
QList<AccessibleObject> TestDesktop::tree(int timeoutMs)
{
    Q_UNUSED(timeoutMs)
    QList<AccessibleObject> ordered;
    if (m_programService.isEmpty())
        return ordered;
    QDBusConnection bus(m_a11yConnection);
    // Holds an object in the order it was found. The indexes in `children` refer to `nodes`, not
    // to the list that is returned.
    struct Node {
        AccessibleObject object;
        QList<int> children;
    };
    std::vector<Node> nodes;
    // Level by level: every question about one level is in flight at once.
    QList<ObjectRef> level;
    QList<int> levelParents;
    {
        QDBusMessage reply =
            bus.call(QDBusMessage::createMethodCall(m_programService, QLatin1String(kRootPath),
                                                    QLatin1String(kAccessible),
                                                    QStringLiteral("GetChildren")),
                     QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return ordered;
        level = objectRefs(reply.arguments().constFirst());
        // Runs parallel to `level`: entry i is the index in `nodes` of the object that holds
        // level[i], or -1 for a top-level one. The two lists must grow together.
        levelParents = QList<int>(level.size(), -1);
    }
    QList<int> roots;
    int depth = 0;
    while (!level.isEmpty()) {
        std::vector<PendingObject> pending;
        pending.reserve(level.size());
        for (const ObjectRef &ref : level)
            pending.push_back(askAbout(bus, ref, true));
        QList<ObjectRef> next;
        QList<int> nextParents;
        // Answers are taken in the order the questions were sent, which keeps siblings in the
        // program's order whichever reply came first.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            AccessibleObject object = collect(pending[i]);
            // A hidden object and what it holds are not on the screen.
            if (!object.has(AccessibleState::showing) || !object.has(AccessibleState::visible))
                continue;
            object.depth = depth;
            object.parent = levelParents.at(int(i));
            // Objects refer to each other by index and not by pointer, since `nodes` may move its
            // elements as it grows.
            const int index = int(nodes.size());
            nodes.push_back({object, {}});
            if (object.parent >= 0)
                nodes[object.parent].children.append(index);
            else
                roots.append(index);
            const QVariant children = firstArgument(pending[i].children);
            if (!children.isValid())
                continue;
            // Leads on to the next level just for objects that were kept; the skip above drops a
            // hidden object's whole branch.
            for (const ObjectRef &child : objectRefs(children)) {
                next.append(child);
                nextParents.append(index);
            }
        }
        level = next;
        levelParents = nextParents;
        ++depth;
    }
    // Parents before children, children in the program's order.
    QList<int> remap(int(nodes.size()), -1);
    // Walks depth first and gives objects their final positions. The parent index stored while
    // reading counted in `nodes`, so it is replaced by the parent's position in `ordered`. It is a
    // std::function because the lambda has to call itself by name.
    std::function<void(int, int)> visit = [&](int index, int parent) {
        AccessibleObject object = nodes[index].object;
        object.parent = parent;
        remap[index] = int(ordered.size());
        ordered.append(object);
        const int self = remap[index];
        for (int child : nodes[index].children)
            visit(child, self);
    };
    for (int root : roots)
        visit(root, -1);
    return ordered;
}

// Can hold more than one object, as the states are what each object says of itself; focused()
// chooses among them.
QList<AccessibleObject> TestDesktop::focusedObjects(int timeoutMs)
{
    QList<AccessibleObject> focused;
    for (const AccessibleObject &object : tree(timeoutMs))
        if (object.has(AccessibleState::focused))
            focused.append(object);
    return focused;
}

// Reads one object again without walking the tree. Depth and parent cannot be learnt from the
// object's own answers, so they are carried over and are as old as the object passed in.
AccessibleObject TestDesktop::refresh(const AccessibleObject &object)
{
    QDBusConnection bus(m_a11yConnection);
    PendingObject pending = askAbout(bus, {object.service, object.path}, false);
    AccessibleObject fresh = collect(pending);
    fresh.depth = object.depth;
    fresh.parent = object.parent;
    return fresh;
}

// Tries the object named by the last focus signal first and confirms it with a fresh question,
// which costs one round of the bus. The whole tree is walked when no signal has come or that
// object no longer has the focus. Without any focused object the result is a default one.
AccessibleObject TestDesktop::focused()
{
    if (!m_focusPath.isEmpty()) {
        AccessibleObject known;
        known.service = m_focusService;
        known.path = m_focusPath;
        const AccessibleObject object = refresh(known);
        if (object.has(AccessibleState::focused))
            return object;
    }
    // An item of a list that no longer has the focus may still say it has; a control that says
    // so is the better answer.
    const QList<AccessibleObject> all = focusedObjects();
    for (const AccessibleObject &object : all)
        if (!object.role.endsWith(QLatin1String("item")))
            return object;
    return all.value(0);
}

// The caller takes `since` from the counter beforehand, so a signal that came in before this call
// satisfies it at once.
bool TestDesktop::awaitFocusChange(int since, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_focusSerial > since; }, timeoutMs);
}

// Presses a key and returns the object that took the focus because of it. If no other object takes
// it in time, the result is whatever has the focus then, which may be `from` itself; tab() relies
// on that to recognise a key that did not move the focus.
AccessibleObject TestDesktop::pressForFocus(const QString &sequence, const AccessibleObject &from,
                                            int timeoutMs)
{
    // What the program said of the focus before this key is heard before the key goes: a
    // list tells that it took the focus, then that its current row has it, and the row's word,
    // still on its way, would pass for this key's move. The program answers a question after
    // every signal it sent before it, so one round trip and the signals queued here meanwhile
    // bring the count up to date.
    if (from.isValid())
        refresh(from);
    QCoreApplication::sendPostedEvents();
    int seen = m_focusSerial;
    key(sequence);
    // A late signal for `from` itself (given before the key) does not count as the move, nor
    // does a late one for an object the focus has left since: a hand-back from a closing popup
    // arrives after the key when the program was slow to get its window back, and taken for
    // the move it leaves every later step one behind the real focus.
    AccessibleObject signalled;
    if (!QTest::qWaitFor(
            [&] {
                if (m_focusSerial <= seen)
                    return false;
                // Moved forward so that a signal that was turned down is not examined again at the
                // next poll. When several arrive between two polls, the last one is examined, as
                // it is the one onStateChanged has kept.
                seen = m_focusSerial;
                if (m_focusService == from.service && m_focusPath == from.path)
                    return false;
                AccessibleObject named;
                named.service = m_focusService;
                named.path = m_focusPath;
                // The signal names the object that took the focus, whatever a stale state
                // elsewhere says; its own state says whether it still has it.
                signalled = refresh(named);
                return signalled.has(AccessibleState::focused);
            },
            timeoutMs))
        return focused();
    return signalled;
}

// The result equals `from` when the focus did not move, and by then the first wait has used up its
// full timeout. Ctrl+Tab is tried just for an object that said it is editable and multi-line, so
// `from` needs to carry its states.
AccessibleObject TestDesktop::tab(const AccessibleObject &from, bool backwards, int timeoutMs)
{
    const QString tab = backwards ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab");
    AccessibleObject to = pressForFocus(tab, from, timeoutMs);
    // A multi-line editor that keeps Tab for its text is left with Ctrl+Tab.
    if (to.sameObject(from) && from.has(AccessibleState::editable) &&
        from.has(AccessibleState::multiLine))
        to = pressForFocus(QStringLiteral("Ctrl+") + tab, from, timeoutMs);
    return to;
}

// Stops at the first object with this name, without a key press if it has the focus already. After
// `limit` steps it returns the object reached, whatever its name, so the caller has to compare the
// name.
AccessibleObject TestDesktop::tabTo(const QString &name, int limit, bool backwards)
{
    AccessibleObject at = focused();
    for (int step = 0; step < limit && at.name != name; ++step)
        at = tab(at, backwards);
    return at;
}

// Accepts either a focus signal that named the object or the object's own word. In the second case
// the object is noted as the last focused one, so that focused() starts from it; the counter stays
// as it was, because no signal came.
bool TestDesktop::awaitFocusOn(const AccessibleObject &object, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            if (m_focusService == object.service && m_focusPath == object.path)
                return true;
            // Focus given before anyone listened sent its signal to no one.
            if (!refresh(object).has(AccessibleState::focused))
                return false;
            m_focusService = object.service;
            m_focusPath = object.path;
            return true;
        },
        timeoutMs);
}

// Looks once and does not wait for the object to appear. An empty role matches any role, while the
// name must be equal. The first match in tree order wins, and without one the result is a default
// object.
AccessibleObject TestDesktop::find(const QString &role, const QString &name, int timeoutMs)
{
    for (const AccessibleObject &object : tree(timeoutMs))
        if ((role.isEmpty() || object.role == role) && object.name == name)
            return object;
    return {};
}

AccessibleObject TestDesktop::awaitObject(const QString &role, const QString &name, int timeoutMs)
{
    return awaitObject(
        [&](const AccessibleObject &object) {
            return (role.isEmpty() || object.role == role) && object.name == name;
        },
        timeoutMs);
}

// Walks the tree anew at each poll and stops at the first object that is accepted. `accept` is
// called for many objects per poll and over several polls, so it should not count on being asked
// once. On a timeout the result is a default object.
AccessibleObject
TestDesktop::awaitObject(const std::function<bool(const AccessibleObject &)> &accept, int timeoutMs)
{
    AccessibleObject found;
    (void)QTest::qWaitFor(
        [&] {
            for (const AccessibleObject &object : tree())
                if (accept(object))
                    return (found = object).isValid();
            return false;
        },
        timeoutMs);
    return found;
}

// Lists the objects one per line in tree order; depth is not shown.
QString TestDesktop::describedTree()
{
    QString text;
    for (const AccessibleObject &object : tree())
        text += object.describe() + u'\n';
    return text;
}

QString TestDesktop::text(const AccessibleObject &object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(object.service, object.path,
                                                       QStringLiteral("org.a11y.atspi.Text"),
                                                       QStringLiteral("GetText"));
    // An end offset of -1 stands for the end of the text.
    call.setArguments({0, -1});
    const QDBusMessage reply = QDBusConnection(m_a11yConnection).call(call, QDBus::Block, 5000);
    return reply.arguments().value(0).toString();
}

QRect TestDesktop::characterExtents(const AccessibleObject &object, int offset)
{
    QDBusMessage call = QDBusMessage::createMethodCall(object.service, object.path,
                                                       QStringLiteral("org.a11y.atspi.Text"),
                                                       QStringLiteral("GetCharacterExtents"));
    // The second argument must be unsigned: D-Bus matches calls by exact types, and an int in its
    // place would be a different signature.
    call.setArguments({offset, 0u}); // screen coordinates
    const QDBusMessage reply = QDBusConnection(m_a11yConnection).call(call, QDBus::Block, 5000);
    const QList<QVariant> values = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || values.size() < 4)
        return {};
    return QRect(values.at(0).toInt(), values.at(1).toInt(), values.at(2).toInt(),
                 values.at(3).toInt());
}

// Returns the value with its variant wrapping removed, or an invalid QVariant when the object or
// the property does not answer. The callers below rely on that, since converting an invalid
// QVariant reports failure through `ok`.
QVariant TestDesktop::accessibleProperty(const AccessibleObject &object, const QString &interface,
                                         const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call.setArguments({interface, name});
    const QDBusMessage reply = QDBusConnection(m_a11yConnection).call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Returns -1 when there is no offset to be had, because 0 is a real position before the first
// character.
int TestDesktop::caretOffset(const AccessibleObject &object)
{
    bool ok = false;
    const int offset = accessibleProperty(object, QStringLiteral("org.a11y.atspi.Text"),
                                          QStringLiteral("CaretOffset"))
                           .toInt(&ok);
    return ok ? offset : -1;
}

// Returns NaN when the object gives no value, since any ordinary number might be a real one. NaN
// is unequal even to itself, so test for it with std::isnan.
double TestDesktop::value(const AccessibleObject &object)
{
    bool ok = false;
    const double value = accessibleProperty(object, QStringLiteral("org.a11y.atspi.Value"),
                                            QStringLiteral("CurrentValue"))
                             .toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

// Each entry holds name, description and key binding in that order, as they come over the bus. A
// position in the list is the number by which the action is invoked.
QList<QStringList> TestDesktop::actions(const AccessibleObject &object)
{
    QList<QStringList> actions;
    const QDBusMessage reply =
        QDBusConnection(m_a11yConnection)
            .call(QDBusMessage::createMethodCall(object.service, object.path,
                                                 QStringLiteral("org.a11y.atspi.Action"),
                                                 QStringLiteral("GetActions")),
                  QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return actions;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name, description, binding;
        argument.beginStructure();
        argument >> name >> description >> binding;
        argument.endStructure();
        actions.append({name, description, binding});
    }
    argument.endArray();
    return actions;
}

// Performs the object's first action, number 0. True needs both a reply and the program's own word
// that the action was done.
bool TestDesktop::doAction(const AccessibleObject &object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(object.service, object.path,
                                                       QStringLiteral("org.a11y.atspi.Action"),
                                                       QStringLiteral("DoAction"));
    call.setArguments({0});
    const QDBusMessage reply = QDBusConnection(m_a11yConnection).call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// Finds the windows on the screen whose _NET_WM_PID property holds the program's process id. It
// looks at the root's children and one level below them. A window that goes away during the search
// fails its query and is left out.
QList<unsigned long> TestDesktop::clientWindows() const
{
    QList<unsigned long> windows;
    if (!m_x || m_program.state() != QProcess::Running)
        return windows;
    Display *display = xDisplay(m_x);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const qint64 pid = m_program.processId();
    auto ownedByProgram = [&](Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        bool owned = false;
        // Xlib delivers 32-bit properties as an array of longs, even where a long has 64 bits, so
        // the data is read as an unsigned long and not as a 32-bit integer.
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && count == 1)
            owned = qint64(*reinterpret_cast<unsigned long *>(data)) == pid;
        if (data)
            XFree(data);
        return owned;
    };
    // IsViewable asks for more than being mapped: the window's ancestors must be mapped too.
    auto viewable = [&](Window window) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable;
    };
    // The window manager's frames are the root's children and hold the program's windows;
    // popups and tooltips are the root's own children.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        if (!viewable(children[i]))
            continue;
        // A root child that belongs to the program is taken as it is, and its own children are not
        // searched.
        if (ownedByProgram(children[i])) {
            windows.append(children[i]);
            continue;
        }
        Window innerRoot = 0, innerParent = 0, *inner = nullptr;
        unsigned int innerCount = 0;
        if (XQueryTree(display, children[i], &innerRoot, &innerParent, &inner, &innerCount)) {
            for (unsigned int j = 0; j < innerCount; ++j)
                if (viewable(inner[j]) && ownedByProgram(inner[j]))
                    windows.append(inner[j]);
            if (inner)
                XFree(inner);
        }
    }
    if (children)
        XFree(children);
    return windows;
}

// Inside a frame, a window's own x and y count from the frame, so its corner is translated to root
// coordinates. A window at 0,20 in a frame at 100,50 is reported at 100,70. The frame is not part
// of the rectangle.
QList<QRect> TestDesktop::programWindows() const
{
    QList<QRect> rectangles;
    Display *display = xDisplay(m_x);
    for (unsigned long window : clientWindows()) {
        XWindowAttributes attributes;
        Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y,
                                   &child))
            continue;
        rectangles.append(QRect(x, y, attributes.width, attributes.height));
    }
    return rectangles;
}

bool TestDesktop::awaitWindow(const std::function<bool(const QList<QRect> &)> &accept,
                              int timeoutMs)
{
    return QTest::qWaitFor([&] { return accept(programWindows()); }, timeoutMs);
}

// Takes the window with the largest area for the main one, so a popup or tooltip smaller than it
// does not get in the way. Of two equal ones the first stays. Without a window the result is a
// null rectangle.
QRect TestDesktop::windowGeometry() const
{
    QRect largest;
    for (const QRect &window : programWindows())
        if (window.width() * window.height() > largest.width() * largest.height())
            largest = window;
    return largest;
}

// Recognises the main window by its size and reads the minimum it has announced to the window
// manager. The fields of the hints mean something just when their flag is set, hence the test for
// PMinSize. Without a stated minimum the result is an invalid size.
QSize TestDesktop::windowMinimumSize() const
{
    Display *display = xDisplay(m_x);
    const QRect main = windowGeometry();
    for (unsigned long window : clientWindows()) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            attributes.width != main.width() || attributes.height != main.height())
            continue;
        XSizeHints hints;
        long supplied = 0;
        if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize))
            return QSize(hints.min_width, hints.min_height);
    }
    return {};
}

// The request goes through the window manager, which may refuse or adjust it, so success is judged
// by the size the window ends up with. It must match exactly: a size that gets changed on the way,
// for instance to respect a minimum, makes this return false after the timeout.
bool TestDesktop::resizeWindow(QSize size, int timeoutMs)
{
    Display *display = xDisplay(m_x);
    const QRect main = windowGeometry();
    for (unsigned long window : clientWindows()) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) &&
            attributes.width == main.width() && attributes.height == main.height()) {
            XResizeWindow(display, window, uint(size.width()), uint(size.height()));
            XFlush(display);
            break;
        }
    }
    return QTest::qWaitFor([&] { return windowGeometry().size() == size; }, timeoutMs);
}

// Sends one half of a key stroke, so callers pair a press with a release of the same symbol. Shift
// is added when the symbol sits on the key's second level: on a US layout "!" shares its key with
// "1", so Shift goes down before that key and comes up after it. `shifted` may be null.
void TestDesktop::pressKeysym(unsigned long keysym, bool press, bool *shifted)
{
    Display *display = xDisplay(m_x);
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) {
        // A symbol the keyboard map lacks goes on a key with nothing on it, as long as it is
        // pressed (the program reads the map again when it changes).
        int minimum = 0, maximum = 0, perKey = 0;
        XDisplayKeycodes(display, &minimum, &maximum);
        // The map has one row of perKey symbols for each key code. With a minimum of 8 and 7
        // symbols per key, code 10 has its row at (10 - 8) * 7 = 14, entries 14 to 20. A key
        // counts as free when its entire row is NoSymbol.
        KeySym *map =
            XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perKey);
        for (int candidate = maximum; candidate >= minimum && code == 0; --candidate) {
            bool empty = true;
            for (int level = 0; level < perKey; ++level)
                empty = empty && map[(candidate - minimum) * perKey + level] == NoSymbol;
            if (empty)
                code = KeyCode(candidate);
        }
        XFree(map);
        if (code == 0)
            return;
        // The symbol goes on both levels of the key, with and without Shift.
        KeySym symbols[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, code, 2, symbols, 1);
        // Waits until the server has handled the new mapping, so that the key event after it is
        // produced with that mapping in place.
        XSync(display, False);
    }
    const bool needsShift = XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
                            XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
    if (shifted)
        *shifted = needsShift;
    if (press && needsShift)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), True, 0);
    XTestFakeKeyEvent(display, code, press ? True : False, 0);
    if (!press && needsShift)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), False, 0);
    XFlush(display);
}

// Plays a sequence in Qt's portable text form; the combinations in "Ctrl+K, Ctrl+C" are pressed
// one after the other. Ctrl+Shift+S becomes Control down, Shift down, s down, s up, Shift up,
// Control up.
void TestDesktop::key(const QString &sequence)
{
    Display *display = xDisplay(m_x);
    const QKeySequence keys = QKeySequence::fromString(sequence, QKeySequence::PortableText);
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination combination = keys[i];
        Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        if (combination.key() == Qt::Key_Backtab)
            modifiers |= Qt::ShiftModifier;
        QList<KeySym> held;
        if (modifiers & Qt::ControlModifier)
            held.append(XK_Control_L);
        if (modifiers & Qt::AltModifier)
            held.append(XK_Alt_L);
        if (modifiers & Qt::MetaModifier)
            held.append(XK_Super_L);
        if (modifiers & Qt::ShiftModifier)
            held.append(XK_Shift_L);
        // Looked up before a modifier goes down, so that a key without a symbol is skipped with no
        // modifier left held.
        const KeySym symbol = keysymForQtKey(combination.key());
        if (symbol == NoSymbol)
            continue;
        for (KeySym modifier : held)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, 0);
        pressKeysym(symbol, true);
        pressKeysym(symbol, false);
        // Released in the reverse order, as fingers usually leave a shortcut.
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, 0);
        XFlush(display);
    }
}

// Works on whole code points, so a character outside the 16-bit range is one key stroke and not
// two halves. Capitals need no special treatment here: pressKeysym finds them on the Shift level
// of their key.
void TestDesktop::type(const QString &text)
{
    for (char32_t character : text.toUcs4()) {
        const KeySym symbol = keysymForCharacter(character);
        pressKeysym(symbol, true);
        pressKeysym(symbol, false);
    }
}

// The point is in root window coordinates, the same that programWindows and the accessible extents
// use. Screen -1 means the one the pointer is on. The flush sends the event now instead of leaving
// it in Xlib's buffer.
void TestDesktop::moveTo(QPoint point)
{
    Display *display = xDisplay(m_x);
    XTestFakeMotionEvent(display, -1, point.x(), point.y(), 0);
    XFlush(display);
}

// Buttons have X11's numbers: 1 left, 2 middle, 3 right. The pointer moves first, because a press
// goes to the window under it.
void TestDesktop::click(QPoint point, int button)
{
    Display *display = xDisplay(m_x);
    moveTo(point);
    XTestFakeButtonEvent(display, uint(button), True, 0);
    XTestFakeButtonEvent(display, uint(button), False, 0);
    XFlush(display);
}

void TestDesktop::doubleClick(QPoint point, int gapMs)
{
    Display *display = xDisplay(m_x);
    moveTo(point);
    // The server holds the second press for the gap, so whatever the first one opened is on the
    // screen when it arrives, as with a person's finger.
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    // The delay is in milliseconds and is spent in the server; this method returns without waiting
    // for it.
    XTestFakeButtonEvent(display, 1, True, ulong(gapMs));
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
}

// Moves in equal steps so that the program sees a path and not a jump. From 0,0 to 100,0 in 4
// steps the pointer passes 25, 50 and 75 and ends at 100. Multiplying before dividing makes the
// last step land exactly on `to`.
void TestDesktop::drag(QPoint from, QPoint to, int steps)
{
    Display *display = xDisplay(m_x);
    moveTo(from);
    XTestFakeButtonEvent(display, 1, True, 0);
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + (to - from) * step / steps;
        // Each step is held back 15 ms by the server, as is the release, so a drag of 10 steps
        // lasts about 165 ms on the screen although this method returns earlier.
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), 15);
    }
    XTestFakeButtonEvent(display, 1, False, 15);
    XFlush(display);
}

// X11 reports a wheel notch as a press and release of a button. Vertical -3 clicks button 5 three
// times; 0 notches just move the pointer.
void TestDesktop::wheel(QPoint point, int notches, Qt::Orientation orientation)
{
    Display *display = xDisplay(m_x);
    moveTo(point);
    // Buttons 4/5 turn the wheel away from / towards the user, 6/7 tilt it left / right.
    const uint button = orientation == Qt::Vertical ? (notches > 0 ? 4 : 5) : (notches > 0 ? 6 : 7);
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
    }
    XFlush(display);
}

// Copies from the root window, so the picture shows what is on the screen at that place, whichever
// window it belongs to. An empty area stands for the whole screen. When the server cannot deliver
// the area, the result is a null image.
QImage TestDesktop::screenshot(QRect area) const
{
    Display *display = xDisplay(m_x);
    const Window root = DefaultRootWindow(display);
    if (area.isEmpty()) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, root, &attributes);
        area = QRect(0, 0, attributes.width, attributes.height);
    }
    XImage *image = XGetImage(display, root, area.x(), area.y(), uint(area.width()),
                              uint(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage picture(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        // Rows are copied one at a time, since X may pad its lines differently from QImage. The
        // fourth byte of a pixel needs no care, as Format_RGB32 ignores it. With another pixel
        // size each pixel is fetched singly and made opaque.
        if (image->bits_per_pixel == 32) {
            std::memcpy(line, image->data + y * image->bytes_per_line, size_t(area.width()) * 4);
            continue;
        }
        for (int x = 0; x < area.width(); ++x)
            line[x] = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
    }
    XDestroyImage(image);
    return picture;
}

// Does nothing unless QUENLA_SCREENSHOT_DIR names a folder, which is created if needed. The result
// is the path written, or an empty string when pictures are off or saving failed.
QString TestDesktop::saveScreenshot(const QString &name, QRect area) const
{
    const QString folder = qEnvironmentVariable("QUENLA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return screenshot(area).save(path) ? path : QString();
}

// Records what is played into the null sink by reading its monitor, and returns once samples
// arrive, so that sound played afterwards is caught. A failure is reported by the return value
// alone and is not recorded with fail.
bool TestDesktop::startRecording(int latencyMs)
{
    stopRecording();
    // Cleared after the old recorder has stopped, as waiting for its end may still append its last
    // output.
    m_recorded.clear();
    m_recorder.setProcessEnvironment(environment());
    m_recorder.setStandardErrorFile(m_root.path() + QStringLiteral("/recorder.log"));
    // The format has to agree with recording() and awaitSound(), which treat the bytes as plain
    // floats of a single channel: four bytes make one sample and there is no header.
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("--device=") + sinkName() + QStringLiteral(".monitor"),
                      QStringLiteral("--format=float32le"),
                      QStringLiteral("--rate=%1").arg(recordingRate),
                      QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=%1").arg(latencyMs)});
    if (!m_recorder.waitForStarted(5000))
        return false;
    // The monitor sends silence while nothing plays: the first samples say it records.
    return QTest::qWaitFor([&] { return !m_recorded.isEmpty(); }, 10000);
}

// Takes in what the recorder has already written, without waiting for more, and returns how far
// the recording has got. That position can serve as the starting point for awaitSound.
qsizetype TestDesktop::recordedUpToNow()
{
    // Each read emits the output signal, which appends to the recording.
    while (m_recorder.state() == QProcess::Running && m_recorder.waitForReadyRead(0)) {
    }
    return recordedSamples();
}

// Lists the streams now playing, one line of pactl output each. If pactl does not finish, the list
// holds a message instead of being empty, so that a failure is not mistaken for silence.
QStringList TestDesktop::sinkInputs() const
{
    QProcess pactl;
    pactl.setProcessEnvironment(environment());
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(10000))
        return {QStringLiteral("pactl did not answer")};
    QStringList streams;
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            streams << QString::fromUtf8(line.trimmed());
    }
    return streams;
}

// The samples stay readable after this; they are dropped when the next recording starts.
void TestDesktop::stopRecording()
{
    endProcess(m_recorder);
}

// Returns a copy of the samples received so far. The division drops a sample of which just a part
// has arrived: 10 bytes give 2 samples.
std::vector<float> TestDesktop::recording() const
{
    std::vector<float> samples(std::size_t(m_recorded.size()) / sizeof(float));
    std::memcpy(samples.data(), m_recorded.constData(), samples.size() * sizeof(float));
    return samples;
}

// Waits for sound that stays above `level` for at least minimumMs, starting at the sample
// fromSample. At 48000 samples a second, for example, 50 ms need 2400 samples, which is ten
// windows of 240 in a row. A single quiet window starts the count again, so a short click does not
// pass.
bool TestDesktop::awaitSound(qsizetype fromSample, int timeoutMs, float level, int minimumMs)
{
    const qsizetype needed = qsizetype(minimumMs) * recordingRate / 1000;
    // Both live outside the lambda, so a poll goes on where the last one stopped and a run may
    // span several polls.
    qsizetype scanned = fromSample, run = 0;
    // A run of samples whose 5 ms windows all peak above the level.
    const qsizetype window = recordingRate / 200;
    return QTest::qWaitFor(
        [&] {
            // Fetched again at each poll, because the buffer may have moved when bytes were
            // appended in between.
            const auto *samples = reinterpret_cast<const float *>(m_recorded.constData());
            const qsizetype available = m_recorded.size() / qsizetype(sizeof(float));
            // Just complete windows are judged; the samples of a partial one wait for the next
            // poll.
            while (scanned + window <= available) {
                float peak = 0;
                // The peak is taken over a window because a loud wave still passes through zero,
                // so single samples would break the run.
                for (qsizetype i = scanned; i < scanned + window; ++i)
                    peak = std::max(peak, std::abs(samples[i]));
                run = peak > level ? run + window : 0;
                scanned += window;
                if (run >= needed)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

} // namespace quenla::test

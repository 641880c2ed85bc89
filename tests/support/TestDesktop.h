#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class QDBusMessage;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The test desktop: the real program on a display of its own, driven and read as a person and a
// screen reader would.
//
// How a test uses it
// ------------------
// `tab(from)` moves the focus as a keyboard user does (Tab, and Ctrl+Tab where an editor kept it).
// One `TestDesktop` per test program (it takes a second or two to start): make it in
// `SetUpTestSuite` (or a GoogleTest environment) and share it; `desktop.ready()` says whether
// everything started, `desktop.failure()` why not. It starts, each under its own PID and ended by
// it in the destructor:
//   - Xvfb on a display it picks itself (`-displayfd`), 1600×1000;
//   - openbox, and waits until it has started (a window mapped before that can be lost);
//   - a private session bus and the accessibility bus launcher on it (the registry is started by
//     that bus and ends with it);
//   - PulseAudio with one null sink (`sinkName()`), whose monitor `startRecording()` records.
// `startProgram()` starts build/bin/quenla (or any program in `Launch::program`) on a private
// profile: HOME and the XDG folders in a fresh temporary folder, set-up already done unless
// `Launch::freshProfile`; `Launch::settings` are seeded into its defaults first. It waits for the
// first frame, for the window to map and become active, and for the program to reach the
// accessibility bus.
// Every wait is on an event (a log line, a window, an accessibility signal, samples on the sink)
// with a limit, never a fixed pause.
//
// Input goes through XTest to the X server, so the program sees what a keyboard and mouse give:
// `key("Ctrl+Shift+0")` presses the keys of the real keyboard map (Shift where the symbol needs
// it, as a person does for "Ctrl++"), `type("Hello")`, `click(point)`, `doubleClick(point)` (the
// second press `doubleClickGapMs` after the first, well inside Qt's 400 ms interval; the server
// applies the gap, so a popup that opens on the first press does get the second), `drag`, `wheel`.
//
// The accessibility tree is read from the bus as a screen reader reads it: `tree()` gives every
// showing object with its role, name, description, states and extents in screen pixels;
// `focused()` the object that reports the focus; `awaitFocusChange()` waits for the next focus
// signal. Objects are found with `find()` by role and name.
//
// `screenshot()` grabs the screen; `saveScreenshot(name)` writes it to QUENLA_SCREENSHOT_DIR for a
// person to look at. `log()` is what the program wrote (its logging categories of the app are on),
// `awaitLog(text)` waits for a line. `startRecording()` / `recording()` give the sink's samples
// (mono, 24 kHz, float); `awaitSound()` waits until something above the noise floor was heard.
//
// The gates (tests/desktop/gates) hold every screen to five rules, each one CTest test
// (test_desktop_gate_clipping, _naming, _tabOrder, _shortcuts, _busyFocus, label "desktop"); how
// each reads "clipped", "reading order", "fires" and "its pane" is written at the top of its
// source. The screens they walk are the table in gates/Gate.cpp (`surfaces()`): a new workspace,
// sheet or popover gets a row there saying how a user opens and leaves it. A gate fails on every
// finding its known-findings table does not name; a screen issue that mends one deletes its row
// (the gate prints the rows that matched nothing). Each gate's check is a function of its own
// (`clippingFindings`, `tabFindings`, …) that test_desktop_gates_planted runs against the probe
// window with one planted defect each, so a gate that stopped finding anything fails there.
// The roads (tests/desktop/roads) are whole user journeys on one shared desktop.
namespace quenla::test {

// AT-SPI state numbers (the bus's own enumeration).
enum class AccessibleState {
    active = 1,
    checked = 4,
    editable = 7,
    enabled = 8,
    focusable = 11,
    focused = 12,
    modal = 16,
    multiLine = 17,
    selectable = 22,
    selected = 23,
    sensitive = 24,
    showing = 25,
    singleLine = 26,
    visible = 30,
    checkable = 41,
    readOnly = 43,
};

struct AccessibleObject {
    QString service;
    QString path;
    QString role; // the bus's role name: "push button", "text", "check box", …
    QString name;
    QString description;
    quint64 states = 0;
    QRect extents; // screen pixels
    int depth = 0;
    int parent = -1; // index in the list `tree()` gives, -1 for the window

    bool has(AccessibleState state) const { return states & (quint64(1) << int(state)); }
    bool isValid() const { return !path.isEmpty(); }
    bool sameObject(const AccessibleObject &other) const
    {
        return service == other.service && path == other.path;
    }
    // "push button “Generate” at 10,20 80×30", for failure messages.
    QString describe() const;
};

// How long the program's window thread keeps a screen reader waiting while it works: from
// `TestDesktop::watchWindowThread()` until it goes, a thread of the test asks the program one small
// question on the accessibility bus after another (the program's window thread answers each) and
// keeps the longest wait. The test's own thread stays free to read the sink meanwhile.
class WindowThreadWatch {
public:
    ~WindowThreadWatch();
    WindowThreadWatch(const WindowThreadWatch &) = delete;
    WindowThreadWatch &operator=(const WindowThreadWatch &) = delete;
    // The longest time a question waited for its answer so far, in milliseconds.
    double longestWaitMs() const;
    // How many questions were answered.
    int answers() const;

private:
    friend class TestDesktop;
    struct State;
    WindowThreadWatch(const QString &connection, const QString &service);
    std::shared_ptr<State> m_state;
};

class TestDesktop : public QObject {
    Q_OBJECT

public:
    TestDesktop();
    ~TestDesktop() override;
    TestDesktop(const TestDesktop &) = delete;
    TestDesktop &operator=(const TestDesktop &) = delete;

    bool ready() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QString display() const { return m_display; }
    QString sinkName() const { return QStringLiteral("quenla_test_sink"); }
    // What a program on this desktop needs: DISPLAY, the buses, the sound server, xcb.
    QProcessEnvironment environment() const;

    struct Launch {
        QString program; // empty: the studio, build/bin/quenla
        QStringList arguments;
        bool freshProfile = false; // true: set-up not done, the first-run flow opens
        QVariantMap settings;      // seeded into the profile's defaults before the start
        QString awaitLine = QStringLiteral("first frame after"); // empty: wait for the window only
        int timeoutMs = 60000;
        // Runs once the new profile's folders exist, before the program starts: the place to
        // put files the program should find there (profileFolder() names the folders).
        std::function<void(TestDesktop &)> prepareProfile = {};
        // Put over the desktop's environment (an empty value removes the variable): a launch
        // with PULSE_SERVER pointing nowhere, say, finds no sound server.
        QMap<QString, QString> environment = {};
    };
    // Ends a program still running, then starts this one on a new profile. False (and `failure()`
    // says why, with the log) when it did not reach its first frame, map its window or reach the
    // accessibility bus in time.
    bool startProgram(const Launch &launch);
    bool startProgram() { return startProgram(Launch{}); }
    // Asks the program to end (SIGTERM), waits for it, and kills it if it does not; its exit code.
    int stopProgram(int timeoutMs = 15000);
    bool programRunning() const;
    qint64 programPid() const;
    // The profile's folders: home, config (XDG_CONFIG_HOME), data (XDG_DATA_HOME).
    QString profileFolder(const QString &which) const;

    QByteArray log() const { return m_log; }
    qsizetype logSize() const { return m_log.size(); }
    // Waits until `text` appears in the log after byte `from`.
    bool awaitLog(const QByteArray &text, int timeoutMs = 30000, qsizetype from = 0);

    // The program's main window (its largest mapped top-level window) in screen pixels.
    QRect windowGeometry() const;
    // The smallest size the window's size hints allow.
    QSize windowMinimumSize() const;
    // Resizes the program's window through the window manager and waits until it has the size.
    bool resizeWindow(QSize size, int timeoutMs = 10000);
    // Every mapped top-level window of the program (popups, sheets and dialogs included).
    QList<QRect> programWindows() const;
    // Waits until the program has a mapped top-level window that `accept` approves.
    bool awaitWindow(const std::function<bool(const QList<QRect> &)> &accept,
                     int timeoutMs = 10000);

    // Real input through XTest.
    void key(const QString &sequence); // "Tab", "Ctrl+Return", "Shift+Tab"
    void type(const QString &text);    // printable text, as typed
    void moveTo(QPoint point);
    void click(QPoint point, int button = 1);
    void doubleClick(QPoint point, int gapMs = doubleClickGapMs);
    void drag(QPoint from, QPoint to, int steps = 12);
    void wheel(QPoint point, int notches, Qt::Orientation orientation = Qt::Vertical);
    static constexpr int doubleClickGapMs = 120;

    // The accessibility tree of the program as the bus gives it: showing objects only, in
    // depth-first order (a parent before its children, children in the order the program gives).
    QList<AccessibleObject> tree(int timeoutMs = 10000);
    // The objects that report the focus (a whole-tree read).
    QList<AccessibleObject> focusedObjects(int timeoutMs = 10000);
    // The object the last focus signal named (read fresh), or the one the tree says is focused.
    AccessibleObject focused();
    // Waits until a focus signal arrives after `since` (a `focusSerial()`); false on timeout.
    bool awaitFocusChange(int since, int timeoutMs = 3000);
    int focusSerial() const { return m_focusSerial; }
    // Presses `sequence` and waits until the focus signals name an object other than `from`;
    // gives the object then focused (`from` again when the focus did not move in `timeoutMs`).
    AccessibleObject pressForFocus(const QString &sequence, const AccessibleObject &from,
                                   int timeoutMs = 3000);
    // Moves the focus on as a keyboard user does: Tab (Shift+Tab `backwards`), and Ctrl+Tab when
    // a multi-line editor kept the Tab for its text. The object then focused.
    AccessibleObject tab(const AccessibleObject &from, bool backwards = false,
                         int timeoutMs = 3000);
    // Tab (Shift+Tab `backwards`), at most `limit` times, until the focus is on an object named
    // `name`; the object then focused.
    AccessibleObject tabTo(const QString &name, int limit = 90, bool backwards = false);
    // Waits until the last focus signal names `object`.
    bool awaitFocusOn(const AccessibleObject &object, int timeoutMs = 10000);
    // The first showing object with this role and name (exact), or an invalid one.
    AccessibleObject find(const QString &role, const QString &name, int timeoutMs = 10000);
    // Waits until `find` gives an object.
    AccessibleObject awaitObject(const QString &role, const QString &name, int timeoutMs = 10000);
    // The first showing object that `accept` approves, once there is one; an invalid one after
    // `timeoutMs`.
    AccessibleObject awaitObject(const std::function<bool(const AccessibleObject &)> &accept,
                                 int timeoutMs = 10000);
    // The showing objects, described one a line: for a failure message.
    QString describedTree();
    // Re-reads one object (name, states and extents may have changed).
    AccessibleObject refresh(const AccessibleObject &object);
    // The object's text (AT-SPI Text), for text fields and labels.
    QString text(const AccessibleObject &object);
    // Where the character at `offset` of the object's text lies, in screen pixels (AT-SPI
    // Text); an empty rectangle when the object does not say.
    QRect characterExtents(const AccessibleObject &object, int offset);
    // Where its caret stands, as an offset into that text (-1 when the bus does not say).
    int caretOffset(const AccessibleObject &object);
    // The object's current value (AT-SPI Value): a slider's, a progress bar's; NaN without one.
    double value(const AccessibleObject &object);
    // The object's actions as the bus gives them: name, description and key binding each.
    QList<QStringList> actions(const AccessibleObject &object);
    // Invokes the object's first action (a button's press) through the bus.
    bool doAction(const AccessibleObject &object);

    // Starts watching how long the program's window thread keeps the bus waiting; null before a
    // program reached the bus.
    std::unique_ptr<WindowThreadWatch> watchWindowThread() const;

    QImage screenshot(QRect area = {}) const;
    QString saveScreenshot(const QString &name, QRect area = {}) const;

    // The sink's monitor, mono float samples at `recordingRate`, from `startRecording()`.
    static constexpr int recordingRate = 24000;
    // The recorder asks the sink for `latencyMs`: a short one (the default) makes the samples
    // arrive within milliseconds of being played, and also holds the sink to that latency. With a
    // long one the null sink is left to the latency its playing streams ask for, and renders up to
    // two seconds ahead while none asks, as a desktop's sink with no low-latency client does.
    bool startRecording(int latencyMs = 20);
    void stopRecording();
    std::vector<float> recording() const;
    // Waits until a stretch of `minimumMs` above `level` (peak) was recorded since `fromSample`.
    bool awaitSound(qsizetype fromSample = 0, int timeoutMs = 30000, float level = 0.02f,
                    int minimumMs = 50);
    qsizetype recordedSamples() const { return m_recorded.size() / qsizetype(sizeof(float)); }
    // The same, once what the recorder has written and the test not yet read is taken in: the
    // count to mark a moment with. Until the event loop runs the recorder's output waits in its
    // pipe, so `recordedSamples()` after a wait on the bus names a moment before that wait.
    qsizetype recordedUpToNow();
    // The streams playing on the sound server, one line each as the server lists them
    // (`pactl list short sink-inputs`): empty once no program plays.
    QStringList sinkInputs() const;

private slots:
    void onStateChanged(const QDBusMessage &message);

private:
    bool startServices();
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment);
    void endProcess(QProcess &process, int timeoutMs = 5000);
    bool connectAccessibility();
    bool awaitProgramOnBus(int timeoutMs);
    QList<unsigned long> clientWindows() const;
    void fail(const QString &why);
    void pressKeysym(unsigned long keysym, bool press, bool *shifted = nullptr);
    // A property of the object on the accessibility bus; invalid when the bus does not say.
    QVariant accessibleProperty(const AccessibleObject &object, const QString &interface,
                                const QString &name);

    QString m_failure;
    QTemporaryDir m_root{qEnvironmentVariable("QUENLA_TEST_TMP_BASE", QStringLiteral("/tmp")) +
                         QStringLiteral("/quenla-desktop-XXXXXX")};
    QString m_display;
    QString m_sessionBus;
    QString m_pulseServer;
    QProcess m_xvfb, m_openbox, m_sessionDaemon, m_accessibilityLauncher, m_pulse, m_recorder,
        m_program;
    std::unique_ptr<QTemporaryDir> m_profile;
    QByteArray m_log;
    QByteArray m_recorded;
    void *m_x = nullptr; // Display *
    QString m_a11yConnection;
    QString m_programService;
    int m_focusSerial = 0;
    QString m_focusService, m_focusPath;
};

} // namespace quenla::test

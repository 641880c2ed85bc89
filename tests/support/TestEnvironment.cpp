/*
 * Moves a test's environment variables into a folder of its own for the life of one
 * IsolatedEnvironment, and gives tests helpers for pictures, events and background work. The
 * constructor saves the old values, points the variables into the new folder and registers the
 * object as the current one; the destructor undoes this. settleEvents() drains the Qt event queue
 * on the calling thread, and finishBackgroundWork() alternates it with waits on the pool, since a
 * delivered result can start another task.
 */
#include "support/TestEnvironment.h"

#include "foundation/BackgroundPool.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QStandardPaths>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#ifdef QUENLA_TEST_GTEST
#include <gtest/gtest.h>
#else
#include <QTest>
#endif

namespace quenla::test {

namespace {
// Not owned: the constructor sets it and the destructor of the same object clears it.
IsolatedEnvironment *g_current = nullptr;

QByteArray saveVariable(const char *name)
{
    return qgetenv(name);
}

void restoreVariable(const char *name, const QByteArray &value)
{
    // Null means the variable was not set at all, while an empty but non-null value means it was
    // set to "". Testing isEmpty() here would unset the second kind too.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
} // namespace

IsolatedEnvironment::IsolatedEnvironment()
{
    QByteArray base = qgetenv("QUENLA_TEST_TMP_BASE");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray pattern = base + "/quenla-test-XXXXXX";
    // mkdtemp() fills in the six X characters inside the buffer of `pattern` and returns a pointer
    // into it, so `pattern` has to live until the name is copied into m_root.
    char *made = ::mkdtemp(pattern.data());
    m_root = QString::fromLocal8Bit(made ? made : pattern.constData());

    // The old values have to be read before the qputenv() calls below overwrite them.
    m_savedHome = saveVariable("HOME");
    m_savedData = saveVariable("XDG_DATA_HOME");
    m_savedConfig = saveVariable("XDG_CONFIG_HOME");
    m_savedCache = saveVariable("XDG_CACHE_HOME");
    m_savedTmp = saveVariable("TMPDIR");

    QDir root(m_root);
    // These names must match the paths that home(), dataHome(), configHome() and tempDir() build
    // from m_root.
    for (const char *folder : {"home", "data", "config", "cache", "tmp"})
        root.mkpath(QString::fromLatin1(folder));
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    qputenv("TMPDIR", QFile::encodeName(tempDir()));
    g_current = this;
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    restoreVariable("HOME", m_savedHome);
    restoreVariable("XDG_DATA_HOME", m_savedData);
    restoreVariable("XDG_CONFIG_HOME", m_savedConfig);
    restoreVariable("XDG_CACHE_HOME", m_savedCache);
    restoreVariable("TMPDIR", m_savedTmp);
    // Any non-empty value keeps the folder for a look afterwards, even "0".
    if (qEnvironmentVariableIsEmpty("QUENLA_KEEP_TEST_DIRS"))
        QDir(m_root).removeRecursively();
    // If another environment has registered itself since, its pointer is left in place.
    if (g_current == this)
        g_current = nullptr;
}

QString IsolatedEnvironment::home() const
{
    return m_root + QStringLiteral("/home");
}
QString IsolatedEnvironment::dataHome() const
{
    return m_root + QStringLiteral("/data");
}
QString IsolatedEnvironment::configHome() const
{
    return m_root + QStringLiteral("/config");
}
QString IsolatedEnvironment::tempDir() const
{
    return m_root + QStringLiteral("/tmp");
}

IsolatedEnvironment &currentEnvironment()
{
    // Stops the program at once, since there is no object to return a reference to.
    if (!g_current)
        std::abort();
    return *g_current;
}

QString saveScreenshot(QWidget *widget, const QString &name, std::source_location where)
{
    QString folder = qEnvironmentVariable("QUENLA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("screenshots"));
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    QString problem;
    // The first step that fails sets the text, and the later ones are skipped. `picture` is
    // declared in the second condition and stays in scope for the save in the third.
    if (!QDir().mkpath(folder))
        problem = QStringLiteral("cannot make the folder %1").arg(folder);
    else if (const QPixmap picture = widget->grab(); picture.isNull())
        problem = QStringLiteral("the widget has nothing to grab (%1 x %2)")
                      .arg(widget->width())
                      .arg(widget->height());
    else if (!picture.save(path))
        problem = QStringLiteral("cannot write %1").arg(path);
    if (problem.isEmpty())
        return path;
    const QByteArray message =
        QStringLiteral("Screenshot \"%1\" was not saved: %2").arg(name, problem).toUtf8();
#ifdef QUENLA_TEST_GTEST
    ADD_FAILURE_AT(where.file_name(), int(where.line())) << message.constData();
#else
    QTest::qFail(message.constData(), where.file_name(), int(where.line()));
#endif
    return {};
}

void settleEvents()
{
    // A bound, for a widget that posts itself an update on every update.
    for (int round = 0; round < 20; ++round) {
        // Deferred deletes are asked for by type, because processEvents() can leave them queued
        // when no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The dispatcher is called directly because its processEvents() tells whether it handled
        // anything, which the QCoreApplication one does not. False ends the rounds early.
        if (!QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
            break;
    }
}

bool finishBackgroundWork(int timeoutMs)
{
    // One deadline covers all rounds: if the first wait takes 15000 of 20000 ms, the next gets at
    // most 5000.
    const QDeadlineTimer deadline(timeoutMs);
    QThreadPool *pool = &backgroundPool();
    do {
        // remainingTime() gives -1 for a deadline that never expires, and waitForDone() would take
        // -1 as no limit. The max turns it into 0, so a negative timeout only polls.
        if (!pool->waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return false;
        settleEvents();
    } while (pool->activeThreadCount() > 0);
    return true;
}

QString fixturePath(const QString &relative)
{
    return QDir(QStringLiteral(QUENLA_TEST_SOURCE_DIR "/fixtures")).filePath(relative);
}

} // namespace quenla::test

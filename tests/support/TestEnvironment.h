#pragma once

#include <QString>

#include <source_location>

class QWidget;

namespace quenla::test {

// Gives the running test its own HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and TMPDIR
// under a fresh temporary folder, so that no test touches the user's files or another test's.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    IsolatedEnvironment(const IsolatedEnvironment &) = delete;
    IsolatedEnvironment &operator=(const IsolatedEnvironment &) = delete;

    QString root() const { return m_root; }
    QString home() const;
    QString dataHome() const;
    QString configHome() const;
    QString tempDir() const;

private:
    QString m_root;
    QByteArray m_savedHome, m_savedData, m_savedConfig, m_savedCache, m_savedTmp;
};

// The environment of the test that runs now (set up by the shared test main).
IsolatedEnvironment &currentEnvironment();

// Saves a picture of `widget` as <QUENLA_SCREENSHOT_DIR>/<name>.png for a developer to look at.
// Returns the file's path. A picture that cannot be taken or written fails the calling test (at
// the caller's line) and gives an empty path.
QString saveScreenshot(QWidget *widget, const QString &name,
                       std::source_location where = std::source_location::current());

// tests/fixtures/<relative>.
QString fixturePath(const QString &relative);

// Delivers every event already posted (layout requests, queued calls, deferred deletes) and runs
// the timers that are due, and then what those posted in turn, until nothing more is waiting, so
// that a test reads widgets once the work it started has been done. It never sleeps: what needs
// time to pass is awaited on its condition instead.
void settleEvents();

// Waits until the global thread pool has run every task started so far (and those that their
// results start in turn), settling the events their ends post, so that a test sees what the late
// result of abandoned work did. False when the pool is still busy after `timeoutMs`.
bool finishBackgroundWork(int timeoutMs = 20000);

} // namespace quenla::test

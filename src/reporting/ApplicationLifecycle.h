#pragma once

#include <QObject>

namespace quenla {

// What the reporting services hear of the application's life. The program's entry forwards the
// desktop's and the quit delegate's signals here; tests emit them directly.
class ApplicationLifecycle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The application stopped being the active one (another program came to the front).
    void resignedActive();
    // Every open workspace agreed to quit; the application ends right after.
    void terminationApproved();
};

} // namespace quenla

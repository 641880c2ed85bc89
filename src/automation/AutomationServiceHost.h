#pragma once

#include "automation/QuenlaAutomationService.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// Keeps one automation service for the process while any main window shows its content: the
// first window's content starts it, and it stops when the last one's goes away. A service
// stopping still holds the spool's lock until its long job has ended, so a service started
// again meanwhile waits for it rather than serving beside it.
class AutomationServiceHost : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<QuenlaAutomationService>()>;

    explicit AutomationServiceHost(Factory factory, QObject *parent = nullptr);
    ~AutomationServiceHost() override;

    // One window's launch task: the window holds the service until `windowToken` is cancelled.
    void attachWindow(const CancellationToken &windowToken);

    // For the program's end, after its event loop has returned: stops the service at once, as if
    // the last window had gone, and runs events until its long job has written its final
    // snapshot and the lock has gone, for at most `limit`. A job still running then is ended as
    // cancelled all the same.
    void stop(std::chrono::milliseconds limit);

    int windowCount() const { return m_windows; }
    // The running service, or none while no window holds one.
    QuenlaAutomationService *service() const { return m_service.get(); }
    // Why the running service cannot serve the spool; nothing while it serves or none runs.
    std::optional<QString> refusal() const;

signals:
    void serviceChanged();
    // The service's refusal came or went.
    void refusalChanged();

private:
    enum class Slot { run };
    void detachWindow();
    static QCoro::Task<void> runService(std::shared_ptr<QuenlaAutomationService> service,
                                        CancellationToken token);

    Factory m_factory;
    int m_windows = 0;
    std::shared_ptr<QuenlaAutomationService> m_service;
    TaskScope m_tasks;
};

} // namespace quenla

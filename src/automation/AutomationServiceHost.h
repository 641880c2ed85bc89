#pragma once

#include "automation/QuenlaAutomationService.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"

#include <QObject>

#include <functional>
#include <memory>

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

    int windowCount() const { return m_windows; }
    // The running service, or none while no window holds one.
    QuenlaAutomationService *service() const { return m_service.get(); }

signals:
    void serviceChanged();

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

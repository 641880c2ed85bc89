#include "automation/AutomationServiceHost.h"

#include <QPointer>

namespace quenla {

AutomationServiceHost::AutomationServiceHost(Factory factory, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
{
}

AutomationServiceHost::~AutomationServiceHost()
{
    m_tasks.cancelAll();
}

void AutomationServiceHost::attachWindow(const CancellationToken &windowToken)
{
    if (windowToken.isCancelled())
        return;
    ++m_windows;
    if (m_windows == 1) {
        m_service = m_factory();
        std::shared_ptr<QuenlaAutomationService> service = m_service;
        m_tasks.start(Slot::run,
                      [service](CancellationToken token) { return runService(service, token); });
        emit serviceChanged();
    }
    // The window cancels its token from wherever its content goes away; the count changes on
    // this object's thread.
    QPointer<AutomationServiceHost> self(this);
    windowToken.onCancel([self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->detachWindow();
            },
            Qt::QueuedConnection);
    });
}

void AutomationServiceHost::detachWindow()
{
    if (m_windows == 0 || --m_windows > 0)
        return;
    m_tasks.cancel(Slot::run);
    m_service.reset();
    emit serviceChanged();
}

QCoro::Task<void>
AutomationServiceHost::runService(std::shared_ptr<QuenlaAutomationService> service,
                                  CancellationToken token)
{
    // The frame keeps the service alive until its run has wound down.
    co_await service->run(token);
}

} // namespace quenla

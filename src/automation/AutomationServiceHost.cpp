#include "automation/AutomationServiceHost.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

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
        connect(service.get(), &QuenlaAutomationService::refusalChanged, this,
                &AutomationServiceHost::refusalChanged);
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
    emit refusalChanged();
}

std::optional<QString> AutomationServiceHost::refusal() const
{
    return m_service ? m_service->refusal() : std::nullopt;
}

void AutomationServiceHost::stop(std::chrono::milliseconds limit)
{
    // The windows' own detaches were queued for an event loop that has ended; they find nothing
    // left to do.
    m_windows = 0;
    if (!m_service)
        return;
    // The run's frame holds the service until its long job has ended; the service goes with it.
    QPointer<QuenlaAutomationService> winding(m_service.get());
    QEventLoop loop;
    connect(winding, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    m_tasks.cancel(Slot::run);
    m_service.reset();
    emit serviceChanged();
    if (winding)
        loop.exec();
    if (winding)
        winding->stopNow();
}

QCoro::Task<void>
AutomationServiceHost::runService(std::shared_ptr<QuenlaAutomationService> service,
                                  CancellationToken token)
{
    // The frame keeps the service alive until its run has wound down.
    co_await service->run(token);
}

} // namespace quenla

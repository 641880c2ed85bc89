/*
 * Connects the reporting services to the running application. It builds the update chain in order,
 * first the alerts, then the updater that prompts through them, then the service over that
 * updater, and relays application events to one lifecycle object that the usage service observes.
 * Survey retry and that observation are registered as launch tasks, not run here. The callbacks
 * hold references to the application and the services and a pointer to this object, so these must
 * live as long as the callbacks can run.
 */
#include "ui/reporting/ReportingShell.h"

#include "foundation/DefaultsStore.h"
#include "reporting/AppInfo.h"
#include "reporting/FeedUpdater.h"
#include "reporting/OnboardingSurveyService.h"
#include "reporting/ServiceAddress.h"
#include "reporting/ServiceRequest.h"
#include "reporting/UpdateService.h"
#include "reporting/UsageEventService.h"
#include "ui/reporting/UpdateAlerts.h"
#include "ui/shell/QuenlaApp.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/QuenlaLifecycleDelegate.h"
#include "workspace/history/FileRevealer.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace quenla {

ReportingShell::ReportingShell(QuenlaApp &app, QGuiApplication &application,
                               DefaultsStore &defaults, UsageEventService &usage,
                               OnboardingSurveyService &survey, UpdaterOptions options)
{
    m_updateAlerts = std::make_unique<UpdateAlerts>(
        [&app]() -> QWidget * {
            // Looked up anew on each call, so an alert opens over the window that is active at
            // that moment. Without a main window the result is null.
            const QList<ShellWindow *> windows = app.mainWindows();
            for (ShellWindow *window : windows) {
                if (window->isActiveWindow())
                    return window;
            }
            return windows.isEmpty() ? nullptr : windows.first();
        },
        // The session bus is asked only when a file is to be shown, never at start.
        [this](const QString &path) {
            if (!m_revealer)
                m_revealer = std::make_unique<FreedesktopFileRevealer>();
            m_revealer->reveal(path);
        });
    // The updater is given the alerts by reference. Members are destroyed in reverse order of
    // declaration, so the updater goes before the alerts; keep that order in the class. Options
    // left empty fall back to the built-in key and delay.
    m_updater = std::make_unique<FeedUpdater>(FeedUpdater::Dependencies{
        .defaults = defaults,
        .session = ServiceRequest::sharedSession,
        .feed = ServiceAddress::resolve(defaults, ServiceAddress::kUpdateFeedURLKey,
                                        FeedUpdater::builtInFeedURL()),
        .publicKey = options.publicKey.value_or(FeedUpdater::builtInPublicKey()),
        .downloadFolder = FeedUpdater::defaultDownloadFolder(),
        .shortVersion = AppInfo::shortVersion(),
        .build = AppInfo::buildVersion(),
        .prompts = *m_updateAlerts,
        .firstCheckDelay = options.firstCheckDelay.value_or(FeedUpdater::kFirstCheckDelay)});
    m_updateService = std::make_unique<UpdateService>(
        UpdateService::Dependencies{.defaults = defaults,
                                    .updater = *m_updater,
                                    .shortVersion = AppInfo::shortVersion(),
                                    .build = AppInfo::buildVersion()});

    // The lambda remembers the previous state, because only the step from active to something else
    // counts. Active, inactive, hidden emits once, at inactive; a start in the inactive state
    // emits nothing.
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &m_lifecycle,
                     [this, active = false](Qt::ApplicationState state) mutable {
                         const bool wasActive = active;
                         active = state == Qt::ApplicationActive;
                         if (wasActive && !active)
                             emit m_lifecycle.resignedActive();
                     });
    QObject::connect(&app.lifecycle(), &QuenlaLifecycleDelegate::terminationApproved, &m_lifecycle,
                     &ApplicationLifecycle::terminationApproved);
    // The flush that the approval started gets a moment to arrive; a quit offline is not held
    // for the whole request time-out.
    app.lifecycle().setTerminate(
        [&usage] { usage.whenUploadsSettle(kQuitUploadWait, [] { QCoreApplication::exit(0); }); });
    app.launchTasks().set(LaunchTaskSlot::surveyRetry,
                          [&survey](const CancellationToken &) { survey.retryPending(); });
    app.launchTasks().set(
        LaunchTaskSlot::usageEventLifecycle,
        [this, &usage](const CancellationToken &) { usage.startObservingLifecycle(m_lifecycle); });
}

// Defaulted here and not in the header, where the classes held by unique_ptr are only declared and
// could not be deleted.
ReportingShell::~ReportingShell() = default;

bool ReportingShell::updatesConfigured() const
{
    return m_updater->isConfigured();
}

} // namespace quenla

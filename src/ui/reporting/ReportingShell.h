#pragma once

#include "reporting/ApplicationLifecycle.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <optional>

class QGuiApplication;

namespace quenla {

class DefaultsStore;
class FeedUpdater;
class FreedesktopFileRevealer;
class OnboardingSurveyService;
class QuenlaApp;
class UpdateAlerts;
class UpdateService;
class UsageEventService;

// Plugs the reporting services into the application shell: the survey retry and the usage
// events' lifecycle observation as launch tasks of every main window, the desktop's and the quit
// delegate's signals forwarded to them, a quit that lets the last flush arrive, and the update
// service with its updater and windows, which start with the program.
class ReportingShell {
public:
    // The longest a quit waits for usage uploads still in flight.
    static constexpr std::chrono::milliseconds kQuitUploadWait{1000};

    // What the updater is built with; the program takes the key built into it and the usual
    // wait before the first scheduled check.
    struct UpdaterOptions {
        std::optional<QByteArray> publicKey;
        std::optional<std::chrono::milliseconds> firstCheckDelay;
    };

    // `usage` and `survey` live for the whole run.
    ReportingShell(QuenlaApp &app, QGuiApplication &application, DefaultsStore &defaults,
                   UsageEventService &usage, OnboardingSurveyService &survey,
                   UpdaterOptions options = {});
    ~ReportingShell();

    ApplicationLifecycle &lifecycle() { return m_lifecycle; }
    UpdateService &updateService() { return *m_updateService; }
    // The updater has a feed and a key to check with.
    bool updatesConfigured() const;

private:
    ApplicationLifecycle m_lifecycle;
    std::unique_ptr<FreedesktopFileRevealer> m_revealer;
    std::unique_ptr<UpdateAlerts> m_updateAlerts;
    std::unique_ptr<FeedUpdater> m_updater;
    std::unique_ptr<UpdateService> m_updateService;
};

} // namespace quenla

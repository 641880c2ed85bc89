#pragma once

// Header-only: only the test programs that link reporting include it.

#include "foundation/DefaultsStore.h"
#include "reporting/AnalyticsService.h"
#include "reporting/UsageEventService.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quenla::test {

// Reporting wired as the program wires it at start-up: the standard defaults and the program's
// usage-event buffer. Without it nothing reaches a client or the buffer. Once per process; later
// calls change nothing.
inline void configureReporting()
{
    AnalyticsService::configure(
        {.defaults = DefaultsStore::standard(), .usage = UsageEventService::shared()});
}

// Every event that reaches the facade's clients, in order, from its construction (reporting
// configured first) until stop() or its end: a failed assertion never leaves a client writing
// into a finished test.
class RecordedAnalytics {
public:
    RecordedAnalytics()
    {
        configureReporting();
        m_client = AnalyticsService::addClient(
            [this](const QString &name, const AnalyticsService::Parameters &parameters) {
                events.emplace_back(name, parameters);
            });
    }
    ~RecordedAnalytics() { stop(); }
    RecordedAnalytics(const RecordedAnalytics &) = delete;
    RecordedAnalytics &operator=(const RecordedAnalytics &) = delete;

    void stop()
    {
        if (m_client)
            AnalyticsService::removeClient(*m_client);
        m_client.reset();
    }

    std::vector<std::pair<QString, AnalyticsService::Parameters>> events;

private:
    std::optional<int> m_client;
};

} // namespace quenla::test

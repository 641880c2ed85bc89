#pragma once

// Header-only: only the test programs that link reporting include it.

#include "foundation/DefaultsStore.h"
#include "reporting/AnalyticsService.h"
#include "reporting/UsageEventService.h"

namespace quenla::test {

// Reporting wired as the program wires it at start-up: the standard defaults and the program's
// usage-event buffer. Without it nothing reaches a client or the buffer. Once per process; later
// calls change nothing.
inline void configureReporting()
{
    AnalyticsService::configure(
        {.defaults = DefaultsStore::standard(), .usage = UsageEventService::shared()});
}

} // namespace quenla::test

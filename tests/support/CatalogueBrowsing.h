#pragma once

#include "foundation/DefaultsStore.h"
#include "support/CatalogueStandIn.h"
#include "support/ManualTimer.h"
#include "support/TestEnvironment.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QDir>

namespace quenla::test {

// What a community catalogue screen browses with, in the test's folders: a client of its own on
// the catalogue stand-in, the favourites' defaults, a preview player and toasts, and a search and
// a retry pause that move only when the test steps them.
struct CatalogueBrowsing {
    CatalogueStandIn catalogue;
    DefaultsStore defaults{
        QDir(currentEnvironment().configHome()).filePath(QStringLiteral("Quenla/Quenla.conf")),
        QString()};
    ManualTimer toastClock;
    ToastManager toasts{toastClock};
    VoicePreviewService preview{{}, toasts};
    VoiceExplorerService explorer{currentEnvironment().tempDir() + QStringLiteral("/Community"),
                                  nullptr, defaults};
    ManualTimer debounce;
    ManualTimer retryPause;

    explicit CatalogueBrowsing(const QStringList &faults = {})
        : catalogue(faults)
    {
        defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
    }
};

} // namespace quenla::test

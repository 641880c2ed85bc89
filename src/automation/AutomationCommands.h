#pragma once

#include "automation/protocol/QuenlaAutomationRecords.h"
#include "foundation/CancellationToken.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quenla {

class AutomationEngine;
class AutomationGenerator;
class AutomationListings;
class SettingsService;

// What the commands are handed: the engine and the settings they act on, the listings and
// checks they report, the generator of audio files, and the object whose end ends every job in
// flight (a command touches nothing of its own once `lifetime` has gone).
struct AutomationCommandServices {
    AutomationEngine &engine;
    SettingsService &settings;
    const AutomationListings &listings;
    AutomationGenerator &generator;
    QObject &lifetime;
};

// One claimed request as its command sees it. The spool server owns the job around it: the start
// and final snapshots, the cancellation marker and the claimed file. `token` is cancelled when
// the job must stop.
struct AutomationJob {
    const AutomationCommandServices &services;
    const QuenlaAutomationRequest &request;
    QuenlaAutomationJobSnapshot &snapshot;
    CancellationToken token;
};

// How a command that did not throw ended.
struct AutomationCommandOutcome {
    // The final snapshot's message, once the job has passed its last cancellation check.
    QString completionMessage;
    // An engine call that changes the machine (an install or a removal) returned: the work is
    // done then, whatever marker appears afterwards.
    bool engineCallReturned = false;
};

// A command's work: fills the job's snapshot and writes it where the job reports progress; throws
// what fails the job.
using AutomationCommandHandler = QCoro::Task<AutomationCommandOutcome> (*)(AutomationJob job);

// The one handler of each command.
AutomationCommandHandler automationCommandHandler(QuenlaAutomationCommand command);

} // namespace quenla

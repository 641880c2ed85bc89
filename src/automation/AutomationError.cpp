/*
 * Builds the automation service's errors through named factories, the only callers of the private
 * constructor, so each error pairs a fixed Kind with its text.
 */
#include "automation/AutomationError.h"

namespace quenla {

// The kind is kept twice: as a number for the base class, such as 3 for outputExists, and typed
// for kind().
AutomationError::AutomationError(Kind kind, QString description)
    : QuenlaError(QStringLiteral("AutomationError"), int(kind), std::move(description))
    , m_kind(kind)
{
}

AutomationError AutomationError::invalidRequest(QString message)
{
    return AutomationError(Kind::invalidRequest, std::move(message));
}

AutomationError AutomationError::notReady(QString message)
{
    return AutomationError(Kind::notReady, std::move(message));
}

AutomationError AutomationError::outputExists(const QString &path)
{
    return AutomationError(
        Kind::outputExists,
        QStringLiteral("Output already exists at %1. Pass --force to replace it.").arg(path));
}

AutomationError AutomationError::cancelled()
{
    return AutomationError(Kind::cancelled, QStringLiteral("Generation was cancelled."));
}

} // namespace quenla

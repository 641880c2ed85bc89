#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

namespace quenla {

// The automation service's refusals; the description becomes the `error` of a failed job.
class AutomationError : public QuenlaError {
public:
    enum class Kind { invalidRequest = 1, notReady = 2, outputExists = 3, cancelled = 4 };

    static AutomationError invalidRequest(QString message);
    static AutomationError notReady(QString message);
    static AutomationError outputExists(const QString &path);
    static AutomationError cancelled();

    Kind kind() const { return m_kind; }

private:
    AutomationError(Kind kind, QString description);
    Kind m_kind;
};

} // namespace quenla

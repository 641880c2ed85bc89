/*
 * Passes the error on to QuenlaError, its kind stored as the integer code that kind() reads back.
 */
#include "bridges/ManagedRuntimeError.h"

namespace quenla {

ManagedRuntimeError::ManagedRuntimeError(QString domain, Kind kind, QString description,
                                         QString detail)
    : QuenlaError(std::move(domain), int(kind), std::move(description), std::move(detail))
{
}

} // namespace quenla

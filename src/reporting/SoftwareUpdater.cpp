/*
 * Moves an update error's texts and causes into place; the causes are shared pointers, so a copied
 * error shares its chain instead of duplicating it.
 */
#include "reporting/SoftwareUpdater.h"

namespace quenla {

UpdateError::UpdateError(QString domain, int code, QString description, QString recoverySuggestion,
                         std::shared_ptr<const QuenlaError> underlying,
                         std::vector<std::shared_ptr<const QuenlaError>> nestedUnderlying)
    : QuenlaError(std::move(domain), code, std::move(description))
    , m_recoverySuggestion(std::move(recoverySuggestion))
    , m_underlying(std::move(underlying))
    , m_nestedUnderlying(std::move(nestedUnderlying))
{
}

} // namespace quenla

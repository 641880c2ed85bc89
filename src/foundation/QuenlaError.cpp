/*
 * Builds the text of what() once, on construction, so that the pointer it returns stays valid as
 * long as the error is unchanged.
 */
#include "foundation/QuenlaError.h"

namespace quenla {

QuenlaError::QuenlaError(QString domain, int code, QString description, QString detail)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_detail(std::move(detail))
{
    // A default CancellationError gives "Cancellation 0: The operation was cancelled."; a detail
    // would follow in brackets.
    m_what = QStringLiteral("%1 %2: %3").arg(m_domain).arg(m_code).arg(m_description).toStdString();
    if (!m_detail.isEmpty())
        m_what += " (" + m_detail.toStdString() + ")";
}

CancellationError::CancellationError(QString description)
    : QuenlaError(QStringLiteral("Cancellation"), 0, std::move(description))
{
}

QString userFacingDescription(const std::exception &error)
{
    if (auto *quenlaError = dynamic_cast<const QuenlaError *>(&error))
        return quenlaError->description();
    return QString::fromUtf8(error.what());
}

} // namespace quenla

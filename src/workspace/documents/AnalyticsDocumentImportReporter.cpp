#include "workspace/documents/AnalyticsDocumentImportReporter.h"

#include "foundation/Logging.h"
#include "reporting/AnalyticsService.h"

#include <QStringList>

namespace quenla {

void AnalyticsDocumentImportReporter::track(const QString &event,
                                            const QMap<QString, QString> &parameters)
{
    AnalyticsService::track(event, parameters.toStdMap());
}

void AnalyticsDocumentImportReporter::captureError(const std::exception &error,
                                                   const QVariantMap &context)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return;
    qCWarning(lcDocuments).noquote()
        << "Document import failed:" << AnalyticsService::failureReason(error)
        << "context:" << context.keys().join(QStringLiteral(", "));
}

} // namespace quenla

/*
 * Passes document import events and errors on to AnalyticsService, holding no state of its own.
 */
#include "workspace/documents/AnalyticsDocumentImportReporter.h"

#include "reporting/AnalyticsService.h"

namespace quenla {

void AnalyticsDocumentImportReporter::track(const QString &event,
                                            const QMap<QString, QString> &parameters)
{
    // The service is handed a standard map, so the Qt map is converted here; the caller's map
    // stays unchanged.
    AnalyticsService::track(event, parameters.toStdMap());
}

void AnalyticsDocumentImportReporter::captureError(const std::exception &error,
                                                   const QVariantMap &context)
{
    AnalyticsService::captureError(error, context.toStdMap());
}

} // namespace quenla

/*
 * Hands the window's events, generation failures and captured errors to static functions of
 * AnalyticsService, with the arguments unchanged. The class holds no state, so its instances are
 * interchangeable.
 */
#include "workspace/window/adapters/ReportingWindowAnalytics.h"

#include "reporting/AnalyticsService.h"

namespace quenla {

void ReportingWindowAnalytics::track(const QString &event,
                                     const std::map<QString, QString> &parameters)
{
    AnalyticsService::track(event, parameters);
}

// The exception travels by reference, so its dynamic type is still there for the service to
// inspect.
void ReportingWindowAnalytics::trackSpeechGenerationFailed(const std::exception &error,
                                                           const QString &modelID,
                                                           bool usesReferenceVoice)
{
    AnalyticsService::trackSpeechGenerationFailed(error, modelID, usesReferenceVoice);
}

void ReportingWindowAnalytics::captureError(const std::exception &error,
                                            const std::map<QString, QVariant> &context)
{
    AnalyticsService::captureError(error, context);
}

} // namespace quenla

#include "workspace/window/adapters/ReportingWindowAnalytics.h"

#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "reporting/AnalyticsService.h"

#include <QStringList>

namespace quenla {

void ReportingWindowAnalytics::track(const QString &event,
                                     const std::map<QString, QString> &parameters)
{
    AnalyticsService::track(event, parameters);
}

void ReportingWindowAnalytics::trackSpeechGenerationFailed(const std::exception &error,
                                                           const QString &modelID,
                                                           bool usesReferenceVoice)
{
    AnalyticsService::Parameters parameters{
        {QStringLiteral("reason"), AnalyticsService::failureReason(error)},
        {QStringLiteral("model"), modelID},
        {QStringLiteral("usesReferenceVoice"),
         usesReferenceVoice ? QStringLiteral("true") : QStringLiteral("false")}};
    if (std::optional<QString> detail = AnalyticsService::failureDetail(error))
        parameters[QStringLiteral("detail")] = *detail;
    AnalyticsService::track(QStringLiteral("Speech.generationFailed"), parameters);
}

void ReportingWindowAnalytics::captureError(const std::exception &error,
                                            const std::map<QString, QVariant> &context)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return;
    QStringList keys;
    for (const auto &[key, value] : context)
        keys << key;
    qCWarning(lcContentView).noquote()
        << "Generation failed:" << AnalyticsService::failureReason(error)
        << "context:" << keys.join(QStringLiteral(", "));
}

} // namespace quenla

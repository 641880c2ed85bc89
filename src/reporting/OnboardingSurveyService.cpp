#include "reporting/OnboardingSurveyService.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "reporting/AppInfo.h"
#include "reporting/ServiceAddress.h"
#include "reporting/ServiceRequest.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

namespace quenla {

namespace {

// The free text of an answer "other", trimmed and cut; nothing for any other answer or a blank.
std::optional<QString> freeText(const std::optional<QString> &answer, const QString &text)
{
    if (answer != QStringLiteral("other"))
        return std::nullopt;
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return graphemePrefix(trimmed, OnboardingSurveyService::kMaximumFreeTextLength);
}

} // namespace

OnboardingSurveyService::OnboardingSurveyService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_defaults(dependencies.defaults)
    , m_session(std::move(dependencies.session))
    , m_endpoint(std::move(dependencies.endpoint))
    , m_appVersion(AppInfo::orFallback(dependencies.appVersion, QStringLiteral("unknown")))
{
}

OnboardingSurveyService::~OnboardingSurveyService() = default;

OnboardingSurveyService &OnboardingSurveyService::shared()
{
    static QPointer<OnboardingSurveyService> instance;
    if (!instance) {
        DefaultsStore &defaults = DefaultsStore::standard();
        instance = new OnboardingSurveyService(
            {.defaults = defaults,
             .session = ServiceRequest::sharedSession,
             .endpoint = ServiceAddress::endpoint(defaults, ServiceAddress::kSurveyBaseURLKey,
                                                  QStringLiteral("/onboarding/survey")),
             .appVersion = AppInfo::shortVersion()},
            QCoreApplication::instance());
    }
    return *instance;
}

QJsonObject OnboardingSurveyService::payload(const OnboardingSurveyAnswers &answers, bool completed,
                                             const QString &appVersion)
{
    QJsonObject object{{QStringLiteral("app_version"), appVersion},
                       {QStringLiteral("completed"), completed}};
    const auto answer = [&object](const char *key, const char *otherKey,
                                  const std::optional<QString> &value, const QString &text) {
        if (value)
            object.insert(QLatin1String(key), *value);
        if (const std::optional<QString> other = freeText(value, text))
            object.insert(QLatin1String(otherKey), *other);
    };
    answer("use_case", "use_case_other", answers.useCase, answers.useCaseOther);
    answer("source", "source_other", answers.source, answers.sourceOther);
    answer("current_tool", "current_tool_other", answers.currentTool, answers.currentToolOther);
    if (!answers.priorities.isEmpty())
        object.insert(QStringLiteral("priorities"), QJsonArray::fromStringList(answers.priorities));
    const QString email = trimmedWhitespaceAndNewlines(answers.email);
    if (answers.emailOptIn && !email.isEmpty()) {
        object.insert(QStringLiteral("email"), email);
        object.insert(QStringLiteral("email_optin"), true);
    }
    return object;
}

void OnboardingSurveyService::submit(const OnboardingSurveyAnswers &answers, bool completed)
{
    if (!m_endpoint)
        return;
    QByteArray body;
    try {
        body = serializeJson(payload(answers, completed, m_appVersion), JsonFormat::Compact);
    } catch (const std::exception &) {
        // A body that cannot be made is dropped: nothing is sent and nothing is kept.
        return;
    }
    start(body, m_nextSubmission++);
}

void OnboardingSurveyService::retryPending()
{
    if (!m_endpoint)
        return;
    const QVariant stored = m_defaults.value(kPendingSurveyKey);
    if (!stored.isValid())
        return;
    const QByteArray body = stored.toByteArray();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A copy that is no JSON object stays as it is and is never sent.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    // The pending body is the one the newest settled submission kept (0: an earlier run's), so
    // the retry stands in its place: a newer submission still wins over it.
    start(body, std::max(0, m_settledSubmission));
}

void OnboardingSurveyService::start(QByteArray body, int submission)
{
    // Sends run side by side: each one's outcome is weighed by its number when it ends.
    m_tasks.spawn([this, body, submission](CancellationToken cancel) {
        return send(body, submission, cancel);
    });
}

QCoro::Task<void> OnboardingSurveyService::send(QByteArray body, int submission,
                                                CancellationToken cancel)
{
    auto post = ServiceRequest::postJson(m_session(), *m_endpoint, body, cancel);
    const ServiceRequest::Outcome outcome = co_await post;
    // Only the service's end cancels a send.
    if (cancel.isCancelled())
        co_return;
    // The last one to finish decides what stays stored, unless a newer submission has already
    // settled it: the final answers are never replaced by an older body.
    if (submission >= m_settledSubmission) {
        m_settledSubmission = submission;
        const bool delivered =
            outcome.status && ((*outcome.status >= 200 && *outcome.status < 300) ||
                               (*outcome.status >= 400 && *outcome.status < 500));
        if (delivered)
            m_defaults.remove(kPendingSurveyKey);
        else
            m_defaults.setValue(kPendingSurveyKey, body);
    }
    emit sendFinished();
}

} // namespace quenla

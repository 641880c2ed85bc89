#pragma once

#include "foundation/TaskScope.h"
#include "reporting/OnboardingSurvey.h"
#include "reporting/ServiceRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <optional>

namespace quenla {

class DefaultsStore;

// Posts the onboarding survey's answers to the survey service without ever holding up the flow.
// An upload that fails keeps its body in the defaults, and the next launch sends it again. No
// failure is shown to anyone.
class OnboardingSurveyService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kPendingSurveyKey = "com.quenla.onboarding.pendingSurvey";
    static constexpr qsizetype kMaximumFreeTextLength = 120;

    struct Dependencies {
        DefaultsStore &defaults;
        ServiceRequest::SessionSource session;
        // The survey service's "/onboarding/survey" address; with none, nothing is sent or kept.
        std::optional<QUrl> endpoint;
        // "unknown" is sent for an empty one.
        QString appVersion;
    };

    explicit OnboardingSurveyService(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingSurveyService() override;

    // The one service of the program, on the standard defaults and the configured address.
    static OnboardingSurveyService &shared();

    static QJsonObject payload(const OnboardingSurveyAnswers &answers, bool completed,
                               const QString &appVersion);

    // Returns at once; the upload runs on its own.
    void submit(const OnboardingSurveyAnswers &answers, bool completed);
    // Sends the kept body of a failed upload, if there is one and it is a JSON object.
    void retryPending();

signals:
    // One upload ended, whatever its outcome (for tests and for the quit).
    void sendFinished();

private:
    QCoro::Task<void> send(QByteArray body, int submission, CancellationToken cancel);
    void start(QByteArray body, int submission);

    DefaultsStore &m_defaults;
    ServiceRequest::SessionSource m_session;
    std::optional<QUrl> m_endpoint;
    QString m_appVersion;
    // Submissions are numbered in the order they were made (a launch retry takes the number of
    // the one whose body it sends, 0 for an earlier run's), so that the outcome of an older one
    // never replaces what a newer one settled.
    int m_nextSubmission = 1;
    int m_settledSubmission = -1;
    TaskScope m_tasks;
};

} // namespace quenla

#pragma once

#include <QString>
#include <QVariant>

#include <exception>
#include <map>

namespace quenla {

// What the main window reports of its use: usage events and error reports. The application hands
// it the reporting facade through an adapter (which drops everything while the user has usage
// sharing off); tests record what arrives.
class WindowAnalytics {
public:
    virtual ~WindowAnalytics() = default;
    virtual void track(const QString &event, const std::map<QString, QString> &parameters) = 0;
    virtual void trackSpeechGenerationFailed(const std::exception &error, const QString &modelID,
                                             bool usesReferenceVoice) = 0;
    // Context values are texts, integers, reals or Booleans.
    virtual void captureError(const std::exception &error,
                              const std::map<QString, QVariant> &context) = 0;
};

} // namespace quenla

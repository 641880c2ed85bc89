#pragma once

#include "workspace/window/WindowAnalytics.h"

namespace quenla {

// The main window's usage events and error captures through the application's reporting facade,
// which drops the events while usage sharing is off.
class ReportingWindowAnalytics : public WindowAnalytics {
public:
    void track(const QString &event, const std::map<QString, QString> &parameters) override;
    void trackSpeechGenerationFailed(const std::exception &error, const QString &modelID,
                                     bool usesReferenceVoice) override;
    void captureError(const std::exception &error,
                      const std::map<QString, QVariant> &context) override;
};

} // namespace quenla

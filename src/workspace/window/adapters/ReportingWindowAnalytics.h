#pragma once

#include "workspace/window/WindowAnalytics.h"

namespace quenla {

// The main window's usage events through the application's reporting facade, which drops them
// while usage sharing is off. This build has no crash-reporting client: an error capture is
// written to the log instead, by category only (never the user's text), and cancellations are
// left out as the reporting rules ask.
class ReportingWindowAnalytics : public WindowAnalytics {
public:
    void track(const QString &event, const std::map<QString, QString> &parameters) override;
    void trackSpeechGenerationFailed(const std::exception &error, const QString &modelID,
                                     bool usesReferenceVoice) override;
    void captureError(const std::exception &error,
                      const std::map<QString, QVariant> &context) override;
};

} // namespace quenla

#pragma once

#include "documents/DocumentImportService.h"

namespace quenla {

// Import outcomes through the application's reporting facade, which drops usage events while
// usage sharing is off. This build has no crash-reporting client: an error capture is written to
// the log by its category and context keys only (never a file name), and cancellations are left
// out.
class AnalyticsDocumentImportReporter : public DocumentImportReporter {
public:
    void track(const QString &event, const QMap<QString, QString> &parameters) override;
    void captureError(const std::exception &error, const QVariantMap &context) override;
};

} // namespace quenla

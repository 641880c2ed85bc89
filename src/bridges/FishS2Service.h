#pragma once

#include "bridges/LocalSpeechServerService.h"

namespace quenla {

// The native Fish Audio S2 Pro server and its pinned model files.
class FishS2Service : public LocalSpeechServerService {
    Q_OBJECT
public:
    explicit FishS2Service(QObject *parent = nullptr);

    QCoro::Task<void> remove(SpeechModelDescriptor model) override;
    // True only for "fish-s2-pro" with a finished download of every pinned file.
    virtual bool isInstalled(const QString &modelID) const;

    QString modelsDirectory() const;
};

} // namespace quenla

#pragma once

#include "ui/design/CardFrame.h"
#include "workspace/composer/InstallBannerRules.h"

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quenla {

// The card that offers to install the current model, with its download size, the live progress of
// a running install and, for Fish Audio S2 Pro, the memory note.
class InstallBanner : public CardFrame {
    Q_OBJECT

public:
    // One progress record of a running install, in the fields the banner shows.
    struct Progress {
        QString status;
        int percent = 0;
        std::optional<qint64> downloadedBytes;
        std::optional<qint64> totalBytes;
        QString phaseDescription;
        std::optional<QString> formattedPercent;
        std::optional<QString> detailLine;
    };

    explicit InstallBanner(QWidget *parent = nullptr);

    void show(const SpeechModelDescriptor &model, ContentViewWorkspaceMode mode,
              SpeechModelInstallState state, const std::optional<Progress> &progress,
              bool prefersLowMemoryVariant, int systemMemoryGB,
              const std::optional<QString> &unavailableReason = std::nullopt);

    // Called with the model when Install is pressed.
    std::function<void(const SpeechModelDescriptor &)> onInstall;

    QString title() const;
    bool showsMeasuredProgress() const;
    // 0...1000: the bar's value.
    int progressValue() const;

private:
    SpeechModelDescriptor m_model;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_unavailableReason = nullptr;
    QWidget *m_measured = nullptr;
    QLabel *m_phase = nullptr;
    QLabel *m_percent = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_detail = nullptr;
    QWidget *m_waiting = nullptr;
    QLabel *m_waitingText = nullptr;
    QWidget *m_capsule = nullptr;
    QLabel *m_capsuleText = nullptr;
    QPushButton *m_install = nullptr;
    QWidget *m_memoryRow = nullptr;
    QLabel *m_memoryIcon = nullptr;
    QLabel *m_memoryText = nullptr;
};

} // namespace quenla

#pragma once

#include "domain/BridgeInstallProgress.h"
#include "workspace/window/ComposerHost.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quenla {

class CardFrame;
class DefaultsStore;
class InstallBanner;
class QuenlaButton;

// The banners over the composer: the engine's last error, the suggestion to use a detected
// language, and the offer or progress of the current model's install.
class ComposerBanners : public QWidget {
    Q_OBJECT

public:
    // `defaults`, which pick each model's variant, must outlive the banners.
    ComposerBanners(ComposerHost *host, const DefaultsStore &defaults, int systemMemoryGB,
                    QWidget *parent = nullptr);

    // Redraws only when what a banner shows has changed.
    void refresh(const ComposerState &state);

private:
    // Everything the banners are drawn from.
    struct Shown {
        std::optional<QString> error;
        std::optional<SpeechLanguage> suggestion;
        bool install = false;
        SpeechModelDescriptor model;
        ContentViewWorkspaceMode mode = ContentViewWorkspaceMode::write;
        SpeechModelInstallState installState = SpeechModelInstallState::notInstalled;
        std::optional<BridgeInstallProgress> record;
        std::optional<QString> progressLine;
        std::optional<QString> unavailableReason;
        bool prefersLowMemory = false;
        bool operator==(const Shown &) const = default;
    };
    Shown shownOf(const ComposerState &state) const;
    void showInstall(const Shown &shown);
    void makeStatusBanner();
    void makeSuggestionBanner();
    void makeInstallBanner();

    ComposerHost *m_host;
    const DefaultsStore &m_defaults;
    int m_systemMemoryGB;
    std::optional<Shown> m_shown;

    QWidget *m_bannerArea = nullptr;
    CardFrame *m_statusBanner = nullptr;
    QLabel *m_statusMessage = nullptr;
    CardFrame *m_suggestionBanner = nullptr;
    QLabel *m_suggestionIcon = nullptr;
    QLabel *m_suggestionTitle = nullptr;
    QPushButton *m_applyLanguage = nullptr;
    QuenlaButton *m_dismissLanguage = nullptr;
    QWidget *m_installBannerSlot = nullptr;
    InstallBanner *m_installBanner = nullptr;
};

} // namespace quenla

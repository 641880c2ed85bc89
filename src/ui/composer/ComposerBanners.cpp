/*
 * Turns the composer's state into up to three banners: an error card and a language suggestion in
 * one holder, and the install banner in another below it. A refresh first reduces the state to the
 * values the banners draw, and stops there when they equal the last ones. Otherwise it stores
 * them, makes a banner that is needed but missing, and sets visibility and contents. Clicks go to
 * the host, and the Apply button reads the stored values, so they must be stored before a banner
 * can be used.
 */
#include "ui/composer/ComposerBanners.h"

#include "ui/design/CardFrame.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/composer/InstallBanner.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/composer/BannerRules.h"
#include "workspace/composer/ControlBarRules.h"
#include "workspace/composer/InstallBannerRules.h"
#include "workspace/composer/InstallProgressText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

// Leaves the banner pointers null until refresh needs them, so code outside the make functions has
// to test them first. The host is kept as a plain pointer for later clicks, so it must stay alive
// as long as the banners.
ComposerBanners::ComposerBanners(ComposerHost *host, const DefaultsStore &defaults,
                                 int systemMemoryGB, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_defaults(defaults)
    , m_systemMemoryGB(systemMemoryGB)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Each banner is made the first time it shows: most windows show none of them, and the
    // first window's frame does not wait for them. The holders keep their places, in the layout
    // and in the keyboard order.
    m_bannerArea = new QWidget(this);
    // makeStatusBanner casts this layout back to QVBoxLayout to insert at index 0, so its type
    // must not change without that cast.
    auto *area = new QVBoxLayout(m_bannerArea);
    area->setContentsMargins(24, 16, 24, 0);
    area->setSpacing(8);
    layout->addWidget(m_bannerArea);

    m_installBannerSlot = new QWidget(this);
    auto *installLayout = new QVBoxLayout(m_installBannerSlot);
    installLayout->setContentsMargins(24, 12, 24, 0);
    layout->addWidget(m_installBannerSlot);
}

// Runs once, from refresh, which sets the message afterwards. The card holds no button, so unlike
// the other two it is not moved in the keyboard order.
void ComposerBanners::makeStatusBanner()
{
    m_statusBanner = new CardFrame(16, m_bannerArea);
    m_statusBanner->setObjectName(QStringLiteral("statusBanner"));
    auto *status = new QHBoxLayout(m_statusBanner);
    status->setContentsMargins(14, 14, 14, 14);
    status->setSpacing(12);
    status->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                  QuenlaDesign::Colors::error(), 14, m_statusBanner));
    m_statusMessage = QuenlaDesign::pointTextLabel(QString(), 8.5, QFont::Normal,
                                                   Foreground::secondary, m_statusBanner);
    m_statusMessage->setWordWrap(true);
    status->addWidget(m_statusMessage, 1);
    // Over the language suggestion.
    static_cast<QVBoxLayout *>(m_bannerArea->layout())->insertWidget(0, m_statusBanner);
}

void ComposerBanners::makeSuggestionBanner()
{
    m_suggestionBanner = new CardFrame(16, m_bannerArea);
    m_suggestionBanner->setObjectName(QStringLiteral("languageSuggestion"));
    auto *suggestion = new QHBoxLayout(m_suggestionBanner);
    suggestion->setContentsMargins(14, 14, 14, 14);
    suggestion->setSpacing(12);
    m_suggestionIcon = new QLabel(m_suggestionBanner);
    m_suggestionIcon->setFixedSize(18, 18);
    suggestion->addWidget(m_suggestionIcon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_suggestionTitle = QuenlaDesign::pointTextLabel(QString(), 10, QFont::Medium,
                                                     Foreground::primary, m_suggestionBanner);
    m_suggestionTitle->setObjectName(QStringLiteral("languageSuggestionTitle"));
    texts->addWidget(m_suggestionTitle);
    texts->addWidget(QuenlaDesign::pointTextLabel(
        QStringLiteral("Apply this as the active language for the current "
                       "model?"),
        8.5, QFont::Normal, Foreground::secondary, m_suggestionBanner));
    suggestion->addLayout(texts, 1);
    m_applyLanguage = prominentButton(QStringLiteral("Apply"), QString(), m_suggestionBanner);
    m_applyLanguage->setObjectName(QStringLiteral("applyLanguage"));
    // The card is made once and reused, so the language is looked up at the click. Capturing it
    // here would go on applying the first suggestion after a later one had replaced it.
    connect(m_applyLanguage, &QPushButton::clicked, this, [this] {
        if (m_shown && m_shown->suggestion)
            m_host->applyDetectedLanguage(*m_shown->suggestion);
    });
    suggestion->addWidget(m_applyLanguage);
    m_dismissLanguage = new QuenlaButton(QStringLiteral("Dismiss"),
                                         QuenlaButtonStyle::Variant::secondary, m_suggestionBanner);
    m_dismissLanguage->setObjectName(QStringLiteral("dismissLanguage"));
    connect(m_dismissLanguage, &QPushButton::clicked, this,
            [this] { m_host->setDetectedLanguage(std::nullopt); });
    suggestion->addWidget(m_dismissLanguage);
    // Appending is enough to stay under the error: the status card goes in at index 0 whenever it
    // is made, and pushes this one from 0 to 1.
    m_bannerArea->layout()->addWidget(m_suggestionBanner);
    // A widget made late joins the end of the window's focus chain, so without this move Tab would
    // reach these buttons last.
    QuenlaDesign::placeInKeyboardOrderAfter(*m_bannerArea, *m_suggestionBanner);
}

void ComposerBanners::makeInstallBanner()
{
    m_installBanner = new InstallBanner(m_installBannerSlot);
    m_installBanner->onInstall = [this](const SpeechModelDescriptor &model) {
        m_host->toggleInstallation(model);
    };
    m_installBannerSlot->layout()->addWidget(m_installBanner);
    // A child made while its parent is already visible starts hidden, so it is shown here. From
    // then on refresh hides and shows the slot and leaves the banner's own visibility alone.
    m_installBanner->setVisible(true);
    QuenlaDesign::placeInKeyboardOrderAfter(*m_installBannerSlot, *m_installBanner);
}

ComposerBanners::Shown ComposerBanners::shownOf(const ComposerState &state) const
{
    Shown shown;
    if (ComposerRules::showsStatusBanner(state.engineErrorMessage))
        shown.error = state.engineErrorMessage;
    if (ComposerRules::showsLanguageSuggestion(
            state.detectedLanguage, state.currentModel.features.supportsLanguageSelection,
            state.selectedLanguage))
        shown.suggestion = state.detectedLanguage;
    shown.prefersLowMemory =
        state.currentModel.prefersLowMemoryVariant(m_defaults, m_systemMemoryGB);
    shown.install = ComposerRules::showsInstallBanner(state.currentModel, shown.prefersLowMemory,
                                                      state.installState);
    // Filled while the install banner shows and left at the defaults otherwise, so a progress line
    // going from 10% to 20% with no banner up gives equal values and no redraw. prefersLowMemory
    // stands outside because the test above needs it.
    if (shown.install) {
        shown.model = state.currentModel;
        shown.mode = state.workspaceMode;
        shown.installState = state.installState;
        shown.record = state.currentInstallRecord;
        shown.progressLine = state.currentInstallProgress;
        shown.unavailableReason = state.unavailableReason;
    }
    return shown;
}

void ComposerBanners::refresh(const ComposerState &state)
{
    Shown shown = shownOf(state);
    if (m_shown && *m_shown == shown)
        return;
    m_shown = std::move(shown);
    const Shown &now = *m_shown;
    setVisible(now.error || now.suggestion || now.install);
    // Hiding the whole area drops its 16 pixel top margin too, so an install banner alone keeps
    // just the 12 pixels of its own slot.
    m_bannerArea->setVisible(now.error || now.suggestion);
    if (now.error && !m_statusBanner)
        makeStatusBanner();
    if (m_statusBanner)
        m_statusBanner->setVisible(now.error.has_value());
    if (now.error)
        m_statusMessage->setText(*now.error);
    if (now.suggestion && !m_suggestionBanner)
        makeSuggestionBanner();
    if (m_suggestionBanner)
        m_suggestionBanner->setVisible(now.suggestion.has_value());
    if (now.suggestion) {
        m_suggestionTitle->setText(ComposerRules::languageSuggestionTitle(*now.suggestion));
        m_suggestionIcon->setPixmap(
            QuenlaIcons::pixmap(ComposerRules::regionGlobeSymbol(*now.suggestion), accent(this), 18,
                                devicePixelRatioF()));
    }
    m_installBannerSlot->setVisible(now.install);
    if (now.install && !m_installBanner)
        makeInstallBanner();
    if (now.install)
        showInstall(now);
}

// Call with install set and the banner made, as refresh does; otherwise the pointer may be null
// and the fields hold defaults. A structured record wins over the phase line, and with neither the
// progress stays empty.
void ComposerBanners::showInstall(const Shown &shown)
{
    std::optional<InstallBanner::Progress> progress;
    if (shown.record) {
        const ComposerRules::InstallProgressText text =
            ComposerRules::installProgressText(*shown.record);
        // The values are matched to the members of Progress by position, so their order here has
        // to follow its declaration.
        progress = InstallBanner::Progress{
            shown.record->status,     text.percent,          shown.record->downloadedBytes,
            shown.record->totalBytes, text.phaseDescription, text.formattedPercent,
            text.detailLine};
    } else if (shown.progressLine) {
        // Without a structured record only the window's phase line is known: the waiting block
        // shows it.
        InstallBanner::Progress line;
        line.phaseDescription = *shown.progressLine;
        progress = line;
    }
    m_installBanner->show(shown.model, shown.mode, shown.installState, progress,
                          shown.prefersLowMemory, m_systemMemoryGB, shown.unavailableReason);
}

} // namespace quenla

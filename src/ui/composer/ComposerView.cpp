#include "ui/composer/ComposerView.h"

#include "ui/composer/CloneSetupCard.h"

#include "foundation/DefaultsStore.h"
#include "domain/OmniVoiceLanguages.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/Text.h"
#include "ui/community/CardFrame.h"
#include "ui/composer/ComposerSpinner.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/composer/InstallBanner.h"
#include "ui/composer/PillPopover.h"
#include "ui/documents/FineTunePopoverView.h"
#include "ui/documents/OmniVoiceLanguagePickerSheet.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voicepicker/ControlPill.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/composer/BannerRules.h"
#include "workspace/composer/ComposerActivity.h"
#include "workspace/composer/ComposerText.h"
#include "workspace/composer/ControlBarRules.h"
#include "workspace/composer/InstallBannerRules.h"
#include "workspace/composer/InstallProgressText.h"
#include "workspace/composer/VoiceDesignDefaults.h"
#include "workspace/composer/VoiceDesignRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;
using Mode = ContentViewWorkspaceMode;

ComposerView::ComposerView(ComposerHost *host, ComposerEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("composerView"));
    m_defaults = std::make_unique<VoiceDesignDefaults>(m_env.defaults ? *m_env.defaults
                                                                      : DefaultsStore::standard());
    m_systemMemoryGB = m_env.systemMemoryGB.value_or(SpeechModelDescriptor::systemMemoryGB());
    m_inspirationOrderedIds = ComposerRules::libraryOrder();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildBanners(layout);
    m_installBannerSlot = new QWidget(this);
    auto *installLayout = new QVBoxLayout(m_installBannerSlot);
    installLayout->setContentsMargins(24, 12, 24, 0);
    m_installBanner = new InstallBanner(m_installBannerSlot);
    m_installBanner->onInstall = [this](const SpeechModelDescriptor &model) {
        m_host->toggleInstallation(model);
    };
    installLayout->addWidget(m_installBanner);
    layout->addWidget(m_installBannerSlot);
    buildControlBar(layout);
    m_cloneCard = new CloneSetupCard(
        m_host, m_env, [this] { openVoicePicker(); }, this);
    layout->addWidget(m_cloneCard);
    buildTextArea(layout);
    buildVoiceDesignCard(layout);
    buildBottomBar(layout);

    auto *generate = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    generate->setContext(Qt::WidgetWithChildrenShortcut);
    connect(generate, &QShortcut::activated, this, [this] {
        if (!m_controlRow->isHidden() && m_state.canGenerate)
            m_host->triggerGeneration();
    });
    auto *generateEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    generateEnter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(generateEnter, &QShortcut::activated, generate, &QShortcut::activated);
    auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, [this] {
        if (!m_saveButton->isHidden() && m_saveButton->isEnabled())
            saveDesignedVoice();
    });

    connect(m_host, &ComposerHost::composerStateChanged, this, &ComposerView::refresh);
    attachEngine();
    refresh();
}

void ComposerView::attachEngine()
{
    QPointer<SpeechEngineManager> engine(m_env.engine);
    if (!engine)
        return;
    if (!m_env.lastErrorMessage)
        m_env.lastErrorMessage = [engine] {
            return engine ? engine->lastErrorMessage() : std::nullopt;
        };
    if (!m_env.engineStatusMessage)
        m_env.engineStatusMessage = [engine] {
            return engine ? engine->statusMessage() : QString();
        };
    if (!m_env.installProgress)
        m_env.installProgress = [engine](const QString &modelID) {
            return engine ? engine->installProgress(modelID) : std::nullopt;
        };
    // The window's state does not change with these, so the composer listens itself.
    for (auto signal :
         {&SpeechEngineManager::lastErrorMessageChanged, &SpeechEngineManager::statusMessageChanged,
          &SpeechEngineManager::installProgressByModelIDChanged,
          &SpeechEngineManager::installStatesChanged})
        connect(engine, signal, this, &ComposerView::refresh);
}

ComposerView::~ComposerView() = default;

void ComposerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void ComposerView::refresh()
{
    ComposerState state = m_host->composerState();
    const bool modelChanged = m_hasState && state.currentModel.id != m_lastModelID;
    const bool textChanged = m_hasState && state.text != m_lastText;
    const bool downloadEnded =
        m_hasState && m_state.isDownloadingCommunityVoice && !state.isDownloadingCommunityVoice;
    m_state = std::move(state);
    m_hasState = true;
    m_lastModelID = m_state.currentModel.id;
    m_lastText = m_state.text;
    if (modelChanged) {
        m_showExpressionTagPicker = false;
        m_autocomplete.visible = false;
    }
    if (textChanged)
        onTextChanged(m_state.text);
    if (downloadEnded && m_showVoicePicker && m_env.selectedCommunityVoice &&
        m_env.selectedCommunityVoice())
        m_showVoicePicker = false;

    refreshBanners();
    const bool prefersLowMemory = m_state.currentModel.prefersLowMemoryVariant();
    const bool showsInstall = ComposerRules::showsInstallBanner(
        m_state.currentModel, prefersLowMemory, m_state.installState);
    m_installBannerSlot->setVisible(showsInstall);
    if (showsInstall) {
        std::optional<InstallBanner::Progress> progress;
        const std::optional<BridgeInstallProgress> record =
            m_env.installProgress ? m_env.installProgress(m_state.currentModel.id) : std::nullopt;
        if (record) {
            const ComposerRules::InstallProgressText text =
                ComposerRules::installProgressText(*record);
            progress = InstallBanner::Progress{record->status,          text.percent,
                                               record->downloadedBytes, record->totalBytes,
                                               text.phaseDescription,   text.formattedPercent,
                                               text.detailLine};
        } else if (m_state.currentInstallProgress) {
            // Without a structured record only the window's phase line is known: the waiting
            // block shows it.
            InstallBanner::Progress line;
            line.phaseDescription = *m_state.currentInstallProgress;
            progress = line;
        }
        m_installBanner->show(m_state.currentModel, m_state.workspaceMode, m_state.installState,
                              progress, prefersLowMemory, m_systemMemoryGB);
    }
    refreshControlBar();
    m_cloneCard->refresh(m_state);
    refreshTextArea();
    refreshVoiceDesignCard();
    refreshBottomBar();
}


void ComposerView::buildBanners(QVBoxLayout *layout)
{
    m_bannerArea = new QWidget(this);
    auto *area = new QVBoxLayout(m_bannerArea);
    area->setContentsMargins(24, 16, 24, 0);
    area->setSpacing(8);

    m_statusBanner = new CardFrame(16, m_bannerArea);
    m_statusBanner->setObjectName(QStringLiteral("statusBanner"));
    auto *status = new QHBoxLayout(m_statusBanner);
    status->setContentsMargins(14, 14, 14, 14);
    status->setSpacing(12);
    status->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                  QuenlaDesign::Colors::error(), 14, m_statusBanner));
    m_statusMessage =
        plainLabel(QString(), 8.5, QFont::Normal, Foreground::secondary, m_statusBanner);
    m_statusMessage->setWordWrap(true);
    status->addWidget(m_statusMessage, 1);
    area->addWidget(m_statusBanner);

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
    m_suggestionTitle =
        plainLabel(QString(), 10, QFont::Medium, Foreground::primary, m_suggestionBanner);
    m_suggestionTitle->setObjectName(QStringLiteral("languageSuggestionTitle"));
    texts->addWidget(m_suggestionTitle);
    texts->addWidget(plainLabel(QStringLiteral("Apply this as the active language for the current "
                                               "model?"),
                                8.5, QFont::Normal, Foreground::secondary, m_suggestionBanner));
    suggestion->addLayout(texts, 1);
    m_applyLanguage = prominentButton(QStringLiteral("Apply"), QString(), m_suggestionBanner);
    m_applyLanguage->setObjectName(QStringLiteral("applyLanguage"));
    connect(m_applyLanguage, &QPushButton::clicked, this, [this] {
        if (m_state.detectedLanguage)
            m_host->applyDetectedLanguage(*m_state.detectedLanguage);
    });
    suggestion->addWidget(m_applyLanguage);
    m_dismissLanguage = new QuenlaButton(QStringLiteral("Dismiss"),
                                         QuenlaButtonStyle::Variant::secondary, m_suggestionBanner);
    m_dismissLanguage->setObjectName(QStringLiteral("dismissLanguage"));
    connect(m_dismissLanguage, &QPushButton::clicked, this,
            [this] { m_host->setDetectedLanguage(std::nullopt); });
    suggestion->addWidget(m_dismissLanguage);
    area->addWidget(m_suggestionBanner);
    layout->addWidget(m_bannerArea);
}

void ComposerView::refreshBanners()
{
    const std::optional<QString> error =
        m_env.lastErrorMessage ? m_env.lastErrorMessage() : std::nullopt;
    const bool showsError = ComposerRules::showsStatusBanner(error);
    const bool showsSuggestion = ComposerRules::showsLanguageSuggestion(
        m_state.detectedLanguage, m_state.currentModel.features.supportsLanguageSelection,
        m_state.selectedLanguage);
    m_bannerArea->setVisible(showsError || showsSuggestion);
    m_statusBanner->setVisible(showsError);
    if (showsError)
        m_statusMessage->setText(*error);
    m_suggestionBanner->setVisible(showsSuggestion);
    if (showsSuggestion) {
        const SpeechLanguage language = *m_state.detectedLanguage;
        m_suggestionTitle->setText(ComposerRules::languageSuggestionTitle(language));
        m_suggestionIcon->setPixmap(QuenlaIcons::pixmap(ComposerRules::regionGlobeSymbol(language),
                                                        accent(this), 18, devicePixelRatioF()));
    }
}


void ComposerView::buildControlBar(QVBoxLayout *layout)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("controlBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 16, 24, 12);
    row->setSpacing(8);

    m_voicePill = new ControlPill(QStringLiteral("Voice"), QStringLiteral("Select"), bar);
    m_voicePill->setObjectName(QStringLiteral("voicePill"));
    connect(m_voicePill, &QToolButton::clicked, this, [this] {
        if (m_showVoicePicker)
            m_showVoicePicker = false;
        else
            openVoicePicker();
    });
    row->addWidget(m_voicePill);

    m_designedVoicePill = new ControlPill(QStringLiteral("Voice"), QString(), bar);
    m_designedVoicePill->setObjectName(QStringLiteral("designedVoicePill"));
    m_designedVoicePill->setTinted(true);
    m_designedVoicePill->setShowsChevron(false);
    m_designedVoicePill->setLeadingSymbol(QStringLiteral("wand.and.sparkles"));
    m_designedVoicePill->setToolTip(QStringLiteral("Tap to edit this voice design"));
    connect(m_designedVoicePill, &QToolButton::clicked, this,
            [this] { m_host->setSelectedNav(NavigationItem::voiceDesign); });
    row->addWidget(m_designedVoicePill);

    m_languagePill = new ControlPill(QStringLiteral("Lang"), QStringLiteral("Auto"), bar);
    m_languagePill->setObjectName(QStringLiteral("languageMenu"));
    m_languagePill->setShowsChevron(false);
    m_languagePill->setMenu(new QMenu(m_languagePill));
    connect(m_languagePill->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_languagePill->menu();
        menu->clear();
        for (SpeechLanguage language : m_state.currentModel.supportedLanguages) {
            QAction *action =
                menu->addAction(QuenlaIcons::icon(ComposerRules::regionGlobeSymbol(language)),
                                displayName(language));
            action->setCheckable(true);
            action->setChecked(m_state.selectedLanguage == language);
            connect(action, &QAction::triggered, this,
                    [this, language] { m_host->languageChanged(language); });
        }
    });
    row->addWidget(m_languagePill);

    m_omniVoicePill = new ControlPill(QStringLiteral("Lang"), QStringLiteral("Auto"), bar);
    m_omniVoicePill->setObjectName(QStringLiteral("omniVoiceLanguagePill"));
    m_omniVoicePill->setShowsChevron(false);
    connect(m_omniVoicePill, &QToolButton::clicked, this, [this] {
        if (!PillPopover::closedByPressMomentsAgo())
            openOmniVoiceLanguagePicker();
    });
    row->addWidget(m_omniVoicePill);

    m_speedPill = new ControlPill(QStringLiteral("Speed"), QString(), bar);
    m_speedPill->setObjectName(QStringLiteral("speedMenu"));
    m_speedPill->setShowsChevron(false);
    m_speedPill->setMenu(new QMenu(m_speedPill));
    connect(m_speedPill->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_speedPill->menu();
        menu->clear();
        for (double option : ComposerRules::kSpeedOptions) {
            QAction *action = menu->addAction(ComposerRules::speedRowTitle(option));
            action->setCheckable(true);
            action->setChecked(ComposerRules::speedRowChecked(
                m_state.currentPreferences.voiceSettings.pacing, option));
            connect(action, &QAction::triggered, this, [this, option] {
                m_host->updateCurrentPreferences([option](SpeechModelPreferences &preferences) {
                    ComposerRules::applySpeed(preferences, option);
                });
            });
        }
    });
    row->addWidget(m_speedPill);

    m_stylePill = new ControlPill(QStringLiteral("Style"), QStringLiteral("Fine-tune"), bar);
    m_stylePill->setObjectName(QStringLiteral("stylePill"));
    connect(m_stylePill, &QToolButton::clicked, this, [this] {
        // A second click on the pill closes the popover; when that click's press already
        // closed it, it stays closed.
        if (m_fineTunePopover)
            m_fineTunePopover->close();
        else if (!PillPopover::closedByPressMomentsAgo())
            openFineTunePopover();
    });
    row->addWidget(m_stylePill);
    row->addStretch(1);
    layout->addWidget(bar);
}

void ComposerView::refreshControlBar()
{
    const bool designed =
        ComposerRules::hasDesignedVoice(m_state.currentModel, m_state.currentPreferences);
    const ComposerRules::ControlBarLayout bar = ComposerRules::controlBarLayout(
        m_state.currentModel, m_state.workspaceMode, designed, m_state.hasAdvancedControls);
    m_voicePill->setVisible(bar.voicePill);
    std::optional<QString> community;
    if (m_env.selectedCommunityVoice) {
        if (const auto voice = m_env.selectedCommunityVoice())
            community = voice->name;
    }
    std::optional<QString> preset;
    if (m_state.currentPresetVoice)
        preset = m_state.currentPresetVoice->name;
    m_voicePill->setValue(ComposerRules::voicePillValue(community, preset));

    m_designedVoicePill->setVisible(bar.designedVoicePill);
    if (bar.designedVoicePill)
        m_designedVoicePill->setValue(ComposerRules::activeDesignedVoiceLabel(
            m_state.currentPreferences.voiceDesignPrompt, m_state.currentModel.id,
            m_env.savedDesignedVoices ? m_env.savedDesignedVoices()
                                      : std::vector<SavedDesignedVoice>{}));

    m_languagePill->setVisible(bar.languageMenu);
    m_languagePill->setValue(ComposerRules::languageMenuValue(m_state.selectedLanguage));
    m_omniVoicePill->setVisible(bar.omniVoiceLanguagePill);
    const std::optional<QString> &code = m_state.currentPreferences.selectedOmniVoiceLanguageCode;
    m_omniVoicePill->setValue(OmniVoiceLanguages::displayLabel(code));
    m_speedPill->setVisible(bar.speedMenu);
    m_speedPill->setValue(
        ComposerRules::speedMenuValue(m_state.currentPreferences.voiceSettings.pacing));
    m_stylePill->setVisible(bar.stylePill);

    // A popover belongs to the model and the control it was opened for.
    if (m_fineTunePopover && (!bar.stylePill || m_fineTuneModelID != m_state.currentModel.id))
        m_fineTunePopover->close();
    else if (m_fineTunePopover)
        m_fineTuneView->setCurrentPreferences(m_state.currentPreferences);
    if (m_omniVoicePopover && !bar.omniVoiceLanguagePill)
        m_omniVoicePopover->close();
}

void ComposerView::openFineTunePopover()
{
    m_showFineTunePopover = true;
    m_fineTuneModelID = m_state.currentModel.id;
    QPointer<ComposerView> self(this);
    ValueBinding<VoiceSettings> voiceSettings{
        [self] { return self ? self->m_state.currentPreferences.voiceSettings : VoiceSettings(); },
        [self](const VoiceSettings &settings) {
            if (self)
                self->m_host->setVoiceSettings(settings);
        }};
    ValueBinding<QString> style{
        [self] { return self ? self->m_state.currentPreferences.styleInstruction : QString(); },
        [self](const QString &text) {
            if (self)
                self->m_host->setStyleInstruction(text);
        }};
    m_fineTuneView = new FineTunePopoverView(
        m_state.currentModel, m_state.currentPreferences,
        [self](const FineTunePopoverView::Mutation &change) {
            if (self)
                self->m_host->updateCurrentPreferences(change);
        },
        voiceSettings, style);
    m_fineTuneView->setObjectName(QStringLiteral("fineTunePopover"));
    m_fineTunePopover = new PillPopover(m_fineTuneView, m_stylePill, PillPopover::Placement::below);
    connect(m_fineTunePopover, &PillPopover::closed, this, [this] {
        m_showFineTunePopover = false;
        m_fineTuneView = nullptr;
    });
    m_fineTunePopover->present();
}

void ComposerView::openOmniVoiceLanguagePicker()
{
    if (m_omniVoicePopover)
        return;
    m_showOmniVoiceLanguagePicker = true;
    QPointer<ComposerView> self(this);
    auto *picker = new OmniVoiceLanguagePickerSheet(
        m_state.currentPreferences.selectedOmniVoiceLanguageCode,
        [self](std::optional<QString> code) {
            if (self)
                self->m_host->updateCurrentPreferences([code](SpeechModelPreferences &preferences) {
                    preferences.selectedOmniVoiceLanguageCode = code;
                });
        },
        [self] {
            if (self && self->m_omniVoicePopover)
                self->m_omniVoicePopover->close();
        });
    picker->setObjectName(QStringLiteral("omniVoiceLanguagePicker"));
    m_omniVoicePopover = new PillPopover(picker, m_omniVoicePill, PillPopover::Placement::above);
    connect(m_omniVoicePopover, &PillPopover::closed, this,
            [this] { m_showOmniVoiceLanguagePicker = false; });
    m_omniVoicePopover->present();
}

void ComposerView::openVoicePicker()
{
    m_showVoicePicker = true;
    auto *sheet = new VoicePickerSheet(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    VoicePickerSheet::Contents contents;
    contents.currentModel = m_state.currentModel;
    contents.availableVoices = m_state.availableVoices;
    contents.availableProfiles = m_state.availableProfiles;
    contents.activeReferenceProfile = m_state.activeReferenceProfile;
    contents.currentPreferences = m_state.currentPreferences;
    sheet->setContents(contents);
    QPointer<ComposerView> self(this);
    sheet->onClose = [self] {
        if (self)
            self->m_showVoicePicker = false;
    };
    sheet->onSelectPresetVoice = [self](const SpeechVoiceOption &voice) {
        if (!self)
            return;
        self->m_host->selectPresetVoice(voice);
        self->m_showVoicePicker = false;
    };
    sheet->onSelectProfile = [self](const ReferenceVoiceProfile &profile) {
        if (!self)
            return;
        self->m_host->selectProfile(profile);
        self->m_showVoicePicker = false;
    };
    sheet->open();
}


void ComposerView::buildBottomBar(QVBoxLayout *layout)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    auto *stack = new QVBoxLayout(bar);
    stack->setContentsMargins(24, 0, 24, 12);
    stack->setSpacing(8);

    m_activityCard = new CardFrame(10, bar);
    m_activityCard->setObjectName(QStringLiteral("activityCard"));
    auto *card = new QHBoxLayout(m_activityCard);
    card->setContentsMargins(12, 8, 12, 8);
    card->setSpacing(10);
    card->addWidget(new ComposerSpinner(14, m_activityCard));
    m_activityStatus =
        plainLabel(QString(), 9, QFont::Normal, Foreground::secondary, m_activityCard);
    m_activityStatus->setObjectName(QStringLiteral("activityStatus"));
    card->addWidget(m_activityStatus, 1);
    m_cancelButton = new QuenlaButton(QStringLiteral("Cancel"),
                                      QuenlaButtonStyle::Variant::secondary, m_activityCard);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this,
            [this] { m_host->cancelActiveGeneration(); });
    card->addWidget(m_cancelButton);
    stack->addWidget(m_activityCard);

    m_controlRow = new QWidget(bar);
    m_controlRow->setObjectName(QStringLiteral("controlRow"));
    auto *row = new QHBoxLayout(m_controlRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_validationLabel =
        plainLabel(QString(), 9, QFont::Normal, Foreground::secondary, m_controlRow);
    m_validationLabel->setObjectName(QStringLiteral("validationMessage"));
    m_validationLabel->setWordWrap(true);
    row->addWidget(m_validationLabel, 1);
    m_countsLabel = plainLabel(QString(), 9, QFont::Normal, Foreground::secondary, m_controlRow);
    m_countsLabel->setObjectName(QStringLiteral("countsLabel"));
    row->addWidget(m_countsLabel);
    m_startOverButton = plainButton(QStringLiteral("Start over"), QStringLiteral("arrow.clockwise"),
                                    9, m_controlRow);
    m_startOverButton->setObjectName(QStringLiteral("startOverButton"));
    m_startOverButton->setToolTip(QStringLiteral("Clear the prompt and preview text"));
    setForeground(m_startOverButton, Foreground::secondary);
    connect(m_startOverButton, &QToolButton::clicked, this, &ComposerView::confirmStartOver);
    row->addWidget(m_startOverButton);
    row->addStretch(1);

    QFont medium = font();
    medium.setPointSizeF(10);
    medium.setWeight(QFont::Medium);
    m_importButton = new QuenlaButton(QStringLiteral("Import"),
                                      QuenlaButtonStyle::Variant::secondary, m_controlRow);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setFont(medium);
    m_importButton->setIcon(QuenlaIcons::icon(QStringLiteral("doc.text")));
    connect(m_importButton, &QPushButton::clicked, this, [this] { m_host->showOpenPanel(); });
    row->addWidget(m_importButton);
    m_queueButton = new QuenlaButton(QStringLiteral("Queue"), QuenlaButtonStyle::Variant::secondary,
                                     m_controlRow);
    m_queueButton->setObjectName(QStringLiteral("queueButton"));
    m_queueButton->setFont(medium);
    m_queueButton->setIcon(QuenlaIcons::icon(QStringLiteral("plus")));
    m_queueButton->setToolTip(QStringLiteral("Add to batch queue"));
    connect(m_queueButton, &QPushButton::clicked, this,
            [this] { m_host->addCurrentTextToQueue(); });
    row->addWidget(m_queueButton);
    m_saveButton = new QuenlaButton(QStringLiteral("Save"), QuenlaButtonStyle::Variant::secondary,
                                    m_controlRow);
    m_saveButton->setObjectName(QStringLiteral("saveDesignedVoiceButton"));
    m_saveButton->setFont(medium);
    connect(m_saveButton, &QPushButton::clicked, this, &ComposerView::saveDesignedVoice);
    row->addWidget(m_saveButton);
    m_generateButton = new QuenlaButton(QStringLiteral("Generate"),
                                        QuenlaButtonStyle::Variant::primary, m_controlRow);
    m_generateButton->setObjectName(QStringLiteral("generateButton"));
    m_generateButton->setFont(medium);
    m_generateButton->setIcon(QuenlaIcons::icon(QStringLiteral("play.fill"), Qt::white));
    m_generateButton->setToolTip(QStringLiteral("Generate (Ctrl+Return)"));
    connect(m_generateButton, &QPushButton::clicked, this, [this] { m_host->triggerGeneration(); });
    row->addWidget(m_generateButton);
    stack->addWidget(m_controlRow);
    layout->addWidget(bar);
}

void ComposerView::refreshBottomBar()
{
    ComposerRules::ComposerActivity activity;
    activity.isGenerating = m_state.isGenerating;
    activity.isImportingDocument = m_state.isImportingDocument;
    activity.isGeneratingDocument = m_state.isGeneratingDocument;
    activity.isSavingRecording = m_state.isSavingRecording;
    activity.isCancellingGeneration = m_state.isCancellingGeneration;
    activity.documentImportName = m_state.documentImportName;
    activity.documentGenerationName = m_state.documentGenerationName;
    activity.documentCurrentChunk = m_state.documentCurrentChunk;
    activity.documentTotalChunks = m_state.documentTotalChunks;
    activity.engineStatusMessage =
        m_env.engineStatusMessage ? m_env.engineStatusMessage() : QString();

    const bool busy = ComposerRules::showsActivityCard(activity);
    m_activityCard->setVisible(busy);
    m_controlRow->setVisible(!busy);
    if (busy) {
        m_activityStatus->setText(ComposerRules::activityStatus(activity));
        m_cancelButton->setVisible(ComposerRules::activityShowsCancel(activity));
        m_cancelButton->setEnabled(ComposerRules::activityCancelEnabled(activity));
        return;
    }

    const Mode mode = m_state.workspaceMode;
    const auto left = ComposerRules::bottomBarLeftItem(m_state.generationValidationMessage, mode,
                                                       m_state.currentPreferences.voiceDesignPrompt,
                                                       m_state.text);
    using L = ComposerRules::BottomBarLeftItem;
    m_validationLabel->setVisible(left == L::validationMessage);
    m_validationLabel->setText(m_state.generationValidationMessage.value_or(QString()));
    m_startOverButton->setVisible(left == L::startOver);
    m_countsLabel->setVisible(left == L::counts);
    if (left == L::counts)
        m_countsLabel->setText(ComposerRules::countsLine(m_state.text));

    const bool designing = mode == Mode::voiceDesign;
    m_importButton->setVisible(!designing);
    m_queueButton->setVisible(!designing);
    m_queueButton->setEnabled(m_state.canGenerate);
    m_saveButton->setVisible(designing);
    if (designing) {
        const bool match = matchingRecordIndex().has_value();
        m_saveButton->setEnabled(match);
        m_saveButton->setToolTip(ComposerRules::saveDesignedVoiceHelp(match));
    }
    m_generateButton->setText(ComposerRules::generateButtonTitle(mode));
    m_generateButton->setEnabled(m_state.canGenerate);
}

std::optional<qsizetype> ComposerView::matchingRecordIndex() const
{
    if (!m_env.historyEntries)
        return std::nullopt;
    const std::vector<ComposerHistoryEntry> entries = m_env.historyEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (ComposerRules::recordMatchesDesign(entries[i].modelID, entries[i].request,
                                               m_state.currentModel, m_state.currentPreferences,
                                               m_state.text))
            return static_cast<qsizetype>(i);
    }
    return std::nullopt;
}

void ComposerView::saveDesignedVoice()
{
    const std::optional<qsizetype> index = matchingRecordIndex();
    if (index && m_env.requestSaveDesignedVoice)
        m_env.requestSaveDesignedVoice(*index);
}

void ComposerView::confirmStartOver()
{
    bool clear = false;
    if (m_env.confirmClearDraft) {
        clear = m_env.confirmClearDraft();
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Clear this voice design draft?"),
                        QStringLiteral("Clear this voice design draft?"), QMessageBox::NoButton,
                        this);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(QStringLiteral("The prompt and preview text will be cleared. Saved "
                                              "voices, generated previews, and your speech draft "
                                              "are kept."));
        QPushButton *clearButton =
            box.addButton(QStringLiteral("Clear Draft"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Keep Draft"), QMessageBox::RejectRole);
        box.exec();
        clear = box.clickedButton() == clearButton;
    }
    if (!clear)
        return;
    writePrompt(QString());
    writeText(QString());
    m_isPreviewTextOpen = false;
    refreshVoiceDesignCard();
}

void ComposerView::writeText(const QString &text)
{
    m_host->setComposerText(text);
}

void ComposerView::writePrompt(const QString &prompt)
{
    m_host->updateCurrentPreferences(
        [prompt](SpeechModelPreferences &preferences) { preferences.voiceDesignPrompt = prompt; });
}

} // namespace quenla

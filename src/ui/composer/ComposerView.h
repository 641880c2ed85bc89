#pragma once

#include "ui/composer/ComposerEnvironment.h"
#include "ui/composer/PillPopover.h"
#include "workspace/composer/ExpressionTagInsertion.h"
#include "workspace/composer/InspirationLibrary.h"
#include "workspace/window/ComposerHost.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quenla {

class CardFrame;
class CloneSetupCard;
class ControlPill;
class FineTunePopoverView;
class FlowLayout;
class InstallBanner;
class QuenlaButton;
class VoiceDesignDefaults;

// The single-text composer of the text-to-speech and voice-design workspaces. It reads everything
// it shows from the main window's ComposerHost and sends every lasting change back through it;
// what it owns itself is view state (open panels, the autocomplete, library filters) and two
// values in the user's defaults.
class ComposerView : public QWidget {
    Q_OBJECT

public:
    explicit ComposerView(ComposerHost *host, ComposerEnvironment environment = {},
                          QWidget *parent = nullptr);
    ~ComposerView() override;

    // Re-reads the host's state; runs on every composerStateChanged().
    void refresh();

    // The composer's own state, for the window and for tests.
    bool isVoicePickerShown() const { return m_showVoicePicker; }
    bool isExpressionTagPaletteShown() const { return m_showExpressionTagPicker; }
    bool isFineTunePopoverShown() const { return m_showFineTunePopover; }
    bool isOmniVoiceLanguagePickerShown() const { return m_showOmniVoiceLanguagePicker; }
    // The open popovers, or nothing.
    PillPopover *fineTunePopover() const { return m_fineTunePopover; }
    PillPopover *omniVoiceLanguagePopover() const { return m_omniVoicePopover; }
    const ComposerRules::BracketAutocomplete &bracketAutocomplete() const { return m_autocomplete; }
    bool isInspirationPanelShown() const { return m_showInspirationPanel; }
    bool isPreviewTextOpen() const { return m_isPreviewTextOpen; }
    const ComposerRules::InspirationFilters &inspirationFilters() const { return m_filters; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Sections.
    void buildBanners(QVBoxLayout *layout);
    void buildControlBar(QVBoxLayout *layout);
    void buildTextArea(QVBoxLayout *layout);
    void buildBottomBar(QVBoxLayout *layout);
    void buildVoiceDesignCard(QVBoxLayout *layout);

    void refreshBanners();
    void refreshControlBar();
    void refreshTextArea();
    void refreshBottomBar();
    void refreshVoiceDesignCard();
    void refreshLibrary();

    // Text edits.
    void writeText(const QString &text);
    void writePrompt(const QString &prompt);
    void onTextChanged(const QString &text);
    void updateAutocompleteList();
    void showExpressionTagPalette();
    void onVoiceDesignAppeared();

    // Saving a designed voice.
    std::optional<qsizetype> matchingRecordIndex() const;
    void saveDesignedVoice();

    // Fills the engine's members of the environment and redraws on its changes.
    void attachEngine();
    void openVoicePicker();
    void openFineTunePopover();
    void openOmniVoiceLanguagePicker();
    void confirmStartOver();

    ComposerHost *m_host;
    ComposerEnvironment m_env;
    std::unique_ptr<VoiceDesignDefaults> m_defaults;
    ComposerState m_state;
    bool m_hasState = false;
    QString m_lastModelID;
    QString m_lastText;
    int m_systemMemoryGB = 0;

    // Own view state.
    bool m_showVoicePicker = false;
    bool m_showExpressionTagPicker = false;
    bool m_showFineTunePopover = false;
    bool m_showOmniVoiceLanguagePicker = false;
    QPointer<PillPopover> m_fineTunePopover;
    FineTunePopoverView *m_fineTuneView = nullptr;
    QString m_fineTuneModelID;
    QPointer<PillPopover> m_omniVoicePopover;
    ComposerRules::BracketAutocomplete m_autocomplete;
    bool m_showInspirationPanel = false;
    bool m_isPreviewTextOpen = false;
    int m_placeholderCycleIndex = 0;
    std::optional<QString> m_expandedCharacteristic;
    ComposerRules::InspirationFilters m_filters;
    QList<int> m_inspirationOrderedIds;
    bool m_voiceDesignShown = false;
    bool m_updatingEditors = false;

    // Banners.
    QWidget *m_bannerArea = nullptr;
    CardFrame *m_statusBanner = nullptr;
    QLabel *m_statusMessage = nullptr;
    CardFrame *m_suggestionBanner = nullptr;
    QLabel *m_suggestionIcon = nullptr;
    QLabel *m_suggestionTitle = nullptr;
    QPushButton *m_applyLanguage = nullptr;
    QuenlaButton *m_dismissLanguage = nullptr;

    InstallBanner *m_installBanner = nullptr;
    QWidget *m_installBannerSlot = nullptr;

    // Control bar.
    ControlPill *m_voicePill = nullptr;
    ControlPill *m_designedVoicePill = nullptr;
    ControlPill *m_languagePill = nullptr;
    ControlPill *m_omniVoicePill = nullptr;
    ControlPill *m_speedPill = nullptr;
    ControlPill *m_stylePill = nullptr;

    CloneSetupCard *m_cloneCard = nullptr;

    // Text area.
    QWidget *m_textAreaSlot = nullptr;
    QWidget *m_textCard = nullptr;
    QWidget *m_emptyState = nullptr;
    QWidget *m_strip = nullptr;
    QBoxLayout *m_stripLayout = nullptr;
    ComposerRules::ExpressionTagFamily m_stripFamily = ComposerRules::ExpressionTagFamily::none;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_placeholder = nullptr;
    QWidget *m_lengthHint = nullptr;
    QLabel *m_lengthHintText = nullptr;
    QLabel *m_tagCounter = nullptr;
    QToolButton *m_paletteButton = nullptr;
    QWidget *m_autocompleteList = nullptr;
    QWidget *m_palettePopup = nullptr;

    // Voice-design card.
    QScrollArea *m_designScroll = nullptr;
    QPlainTextEdit *m_promptEditor = nullptr;
    QLabel *m_promptPlaceholder = nullptr;
    QLabel *m_promptStatus = nullptr;
    QToolButton *m_inspirationToggle = nullptr;
    QWidget *m_inspirationPanel = nullptr;
    QLabel *m_libraryCount = nullptr;
    QWidget *m_categoryRow = nullptr;
    QWidget *m_toneRow = nullptr;
    QWidget *m_libraryGrid = nullptr;
    QWidget *m_characteristics = nullptr;
    QToolButton *m_previewHeader = nullptr;
    QLabel *m_previewWordCount = nullptr;
    QWidget *m_previewBody = nullptr;
    QPlainTextEdit *m_previewEditor = nullptr;
    QLabel *m_previewPlaceholder = nullptr;
    QTimer *m_placeholderTimer = nullptr;

    // Bottom bar.
    CardFrame *m_activityCard = nullptr;
    QLabel *m_activityStatus = nullptr;
    QuenlaButton *m_cancelButton = nullptr;
    QWidget *m_controlRow = nullptr;
    QLabel *m_validationLabel = nullptr;
    QLabel *m_countsLabel = nullptr;
    QToolButton *m_startOverButton = nullptr;
    QuenlaButton *m_importButton = nullptr;
    QuenlaButton *m_queueButton = nullptr;
    QuenlaButton *m_saveButton = nullptr;
    QuenlaButton *m_generateButton = nullptr;
};

} // namespace quenla

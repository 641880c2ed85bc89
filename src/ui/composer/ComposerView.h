#pragma once

#include "ui/composer/ComposerEnvironment.h"
#include "ui/design/PillPopover.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/composer/ExpressionTagInsertion.h"
#include "workspace/composer/InspirationLibrary.h"
#include "workspace/window/ComposerHost.h"

#include <QPointer>
#include <QWidget>

namespace quenla {

class CloneSetupCard;
class ComposerBanners;
class ComposerBottomBar;
class ComposerControlBar;
class ComposerTextArea;
class VoiceDesignCard;

// The single-text composer of the text-to-speech, clone and voice-design workspaces: one card per
// part, stacked. It reads everything it shows from the main window's ComposerHost (the engine's
// lines included) and sends every lasting change back through it; each card redraws from the
// state what changed for it. What the composer owns itself is view state (open panels, the
// autocomplete, library filters) and two values in the user's defaults.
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
    VoicePickerSheet *voicePicker() const { return m_voicePicker; }
    bool isExpressionTagPaletteShown() const;
    bool isFineTunePopoverShown() const;
    bool isOmniVoiceLanguagePickerShown() const;
    // The open popovers, or nothing.
    PillPopover *fineTunePopover() const;
    PillPopover *omniVoiceLanguagePopover() const;
    const ComposerRules::BracketAutocomplete &bracketAutocomplete() const;
    bool isInspirationPanelShown() const;
    bool isPreviewTextOpen() const;
    const ComposerRules::InspirationFilters &inspirationFilters() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addShortcuts();
    void openVoicePicker();

    ComposerHost *m_host;
    ComposerEnvironment m_env;
    ComposerState m_state;
    bool m_hasState = false;
    bool m_showVoicePicker = false;
    QPointer<VoicePickerSheet> m_voicePicker;

    ComposerBanners *m_banners = nullptr;
    ComposerControlBar *m_controlBar = nullptr;
    CloneSetupCard *m_cloneCard = nullptr;
    ComposerTextArea *m_textArea = nullptr;
    VoiceDesignCard *m_voiceDesign = nullptr;
    ComposerBottomBar *m_bottomBar = nullptr;
};

} // namespace quenla

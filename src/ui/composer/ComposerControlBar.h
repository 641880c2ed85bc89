#pragma once

#include "ui/composer/ComposerEnvironment.h"
#include "ui/design/PillPopover.h"
#include "workspace/window/ComposerHost.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace quenla {

class ControlPill;
class FineTunePopoverView;

// The row of pills over the text: voice, designed voice, language, OmniVoice language, speed and
// style, with the popovers the last two open.
class ComposerControlBar : public QWidget {
    Q_OBJECT

public:
    ComposerControlBar(ComposerHost *host, const ComposerEnvironment &environment,
                       std::function<void()> toggleVoicePicker, QWidget *parent = nullptr);

    // Sets only the pills whose value or visibility changed; an open popover follows the model.
    void refresh(const ComposerState &state);

    bool isFineTunePopoverShown() const { return m_showFineTunePopover; }
    bool isOmniVoiceLanguagePickerShown() const { return m_showOmniVoiceLanguagePicker; }
    // The open popovers, or nothing.
    PillPopover *fineTunePopover() const { return m_fineTunePopover; }
    PillPopover *omniVoiceLanguagePopover() const { return m_omniVoicePopover; }

private:
    // What the pills show.
    struct Shown {
        bool voice = false;
        QString voiceValue;
        bool designedVoice = false;
        QString designedVoiceValue;
        bool language = false;
        QString languageValue;
        bool omniVoice = false;
        QString omniVoiceValue;
        bool speed = false;
        QString speedValue;
        bool style = false;
        bool operator==(const Shown &) const = default;
    };
    Shown shownOf(const ComposerState &state) const;
    ControlPill *designedVoicePill();
    ControlPill *omniVoicePill();
    void placeAfter(QWidget *before, QWidget *pill);
    void fillLanguageMenu();
    void fillSpeedMenu();
    void openFineTunePopover();
    void openOmniVoiceLanguagePicker();

    ComposerHost *m_host;
    const ComposerEnvironment &m_env;
    ComposerState m_state;
    std::optional<Shown> m_shown;
    // The speed pill's text and the speed it was written for.
    mutable std::optional<std::pair<float, QString>> m_speedText;

    bool m_showFineTunePopover = false;
    bool m_showOmniVoiceLanguagePicker = false;
    QPointer<PillPopover> m_fineTunePopover;
    FineTunePopoverView *m_fineTuneView = nullptr;
    QString m_fineTuneModelID;
    QPointer<PillPopover> m_omniVoicePopover;

    ControlPill *m_voicePill = nullptr;
    ControlPill *m_designedVoicePill = nullptr;
    ControlPill *m_languagePill = nullptr;
    ControlPill *m_omniVoicePill = nullptr;
    ControlPill *m_speedPill = nullptr;
    ControlPill *m_stylePill = nullptr;
};

} // namespace quenla

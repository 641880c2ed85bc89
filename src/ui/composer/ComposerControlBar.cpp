/*
 * Builds the row of pills above the composer text and keeps it in step with the composer state.
 * refresh() stores the new ComposerState, has shownOf() boil it down to a Shown value, and touches
 * the widgets only if that value differs from the last one. Menus and popovers read the stored
 * state when they open. Their choices go to the host, not to the pills, so a pill's text changes
 * only when a later refresh() brings the new state back. Both popovers can outlast the bar, which
 * is why their callbacks hold it through a QPointer.
 */
#include "ui/composer/ComposerControlBar.h"

#include "domain/OmniVoiceLanguages.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/composer/FineTunePopoverView.h"
#include "ui/composer/OmniVoiceLanguagePickerSheet.h"
#include "ui/design/ControlPill.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/PopupWindowAccessibility.h"
#include "workspace/composer/ControlBarRules.h"
#include "workspace/composer/VoiceDesignRules.h"

#include <QHBoxLayout>
#include <QMenu>

namespace quenla {

// The host is kept as a plain pointer and the environment as a reference, so both must outlive the
// bar. The speed pill starts with an empty value and gets its text from the first refresh().
ComposerControlBar::ComposerControlBar(ComposerHost *host, const ComposerEnvironment &environment,
                                       std::function<void()> toggleVoicePicker, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_env(environment)
{
    setObjectName(QStringLiteral("controlBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 12);
    row->setSpacing(8);

    m_voicePill = new ControlPill(QStringLiteral("Voice"), QStringLiteral("Select"), this);
    m_voicePill->setObjectName(QStringLiteral("voicePill"));
    connect(m_voicePill, &QToolButton::clicked, this, std::move(toggleVoicePicker));
    row->addWidget(m_voicePill);

    m_languagePill = new ControlPill(QStringLiteral("Lang"), QStringLiteral("Auto"), this);
    m_languagePill->setObjectName(QStringLiteral("languageMenu"));
    m_languagePill->setShowsChevron(false);
    m_languagePill->setMenu(new QMenu(m_languagePill));
    // The menu is empty until it is about to open and is filled afresh each time, so its rows and
    // check marks match m_state at that moment without refresh() having to maintain them.
    connect(m_languagePill->menu(), &QMenu::aboutToShow, this,
            &ComposerControlBar::fillLanguageMenu);
    row->addWidget(m_languagePill);

    m_speedPill = new ControlPill(QStringLiteral("Speed"), QString(), this);
    m_speedPill->setObjectName(QStringLiteral("speedMenu"));
    m_speedPill->setShowsChevron(false);
    m_speedPill->setMenu(new QMenu(m_speedPill));
    connect(m_speedPill->menu(), &QMenu::aboutToShow, this, &ComposerControlBar::fillSpeedMenu);
    row->addWidget(m_speedPill);

    m_stylePill = new ControlPill(QStringLiteral("Style"), QStringLiteral("Fine-tune"), this);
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
    // Takes up the spare width so that the pills stay packed at the start of the row; placeAfter()
    // inserts later pills ahead of it.
    row->addStretch(1);
}

// The designed-voice and OmniVoice pills show only for the models that have them: each is made
// when it first shows, in its place in the row and in the keyboard order.
ControlPill *ComposerControlBar::designedVoicePill()
{
    if (m_designedVoicePill)
        return m_designedVoicePill;
    m_designedVoicePill = new ControlPill(QStringLiteral("Voice"), QString(), this);
    m_designedVoicePill->setObjectName(QStringLiteral("designedVoicePill"));
    m_designedVoicePill->setTinted(true);
    m_designedVoicePill->setShowsChevron(false);
    m_designedVoicePill->setLeadingSymbol(QStringLiteral("wand.and.sparkles"));
    m_designedVoicePill->setToolTip(QStringLiteral("Tap to edit this voice design"));
    connect(m_designedVoicePill, &QToolButton::clicked, this,
            [this] { m_host->setSelectedNav(NavigationItem::voiceDesign); });
    // A hidden pill keeps its index in the layout, so the voice pill marks the right place even
    // while it is not shown.
    placeAfter(m_voicePill, m_designedVoicePill);
    return m_designedVoicePill;
}

ControlPill *ComposerControlBar::omniVoicePill()
{
    if (m_omniVoicePill)
        return m_omniVoicePill;
    m_omniVoicePill = new ControlPill(QStringLiteral("Lang"), QStringLiteral("Auto"), this);
    m_omniVoicePill->setObjectName(QStringLiteral("omniVoiceLanguagePill"));
    m_omniVoicePill->setShowsChevron(false);
    // The press that closes an open picker is followed by this click; without the check the same
    // click would open the picker again.
    connect(m_omniVoicePill, &QToolButton::clicked, this, [this] {
        if (!PillPopover::closedByPressMomentsAgo())
            openOmniVoiceLanguagePicker();
    });
    placeAfter(m_languagePill, m_omniVoicePill);
    return m_omniVoicePill;
}

void ComposerControlBar::placeAfter(QWidget *before, QWidget *pill)
{
    // The cast relies on the constructor having given the bar a QHBoxLayout. With the voice pill
    // at index 0, the designed-voice pill goes in at 1 and the language pill moves on to 2. The
    // keyboard order is set separately because Qt's Tab order does not follow the layout.
    auto *row = static_cast<QBoxLayout *>(layout());
    row->insertWidget(row->indexOf(before) + 1, pill);
    QuenlaDesign::placeInKeyboardOrderAfter(*before, *pill);
}

// Works out what the row should show without touching a widget; the one thing it writes is the
// mutable m_speedText cache. The community voice and the saved designed voices come from the
// environment rather than the state, so a change in them reaches the pills at the next refresh().
ComposerControlBar::Shown ComposerControlBar::shownOf(const ComposerState &state) const
{
    const bool designed =
        ComposerRules::hasDesignedVoice(state.currentModel, state.currentPreferences);
    const ComposerRules::ControlBarLayout bar = ComposerRules::controlBarLayout(
        state.currentModel, state.workspaceMode, designed, state.hasAdvancedControls);
    Shown shown;
    shown.voice = bar.voicePill;
    std::optional<QString> community;
    if (m_env.selectedCommunityVoice) {
        if (const auto voice = m_env.selectedCommunityVoice())
            community = voice->name;
    }
    std::optional<QString> preset;
    if (state.currentPresetVoice)
        preset = state.currentPresetVoice->name;
    shown.voiceValue = ComposerRules::voicePillValue(community, preset);
    shown.designedVoice = bar.designedVoicePill;
    // While the pill is hidden its value stays empty, so a renamed or added saved voice does not
    // count as a change of the row.
    if (bar.designedVoicePill)
        shown.designedVoiceValue = ComposerRules::activeDesignedVoiceLabel(
            state.currentPreferences.voiceDesignPrompt, state.currentModel.id,
            m_env.savedDesignedVoices ? m_env.savedDesignedVoices()
                                      : std::vector<SavedDesignedVoice>{});
    shown.language = bar.languageMenu;
    shown.languageValue = ComposerRules::languageMenuValue(state.selectedLanguage);
    shown.omniVoice = bar.omniVoiceLanguagePill;
    shown.omniVoiceValue =
        OmniVoiceLanguages::displayLabel(state.currentPreferences.selectedOmniVoiceLanguageCode);
    shown.speed = bar.speedMenu;
    // Written in the user's number format, which costs more than the rest of the row: only again
    // when the speed changes, not with every keystroke.
    const float pacing = state.currentPreferences.voiceSettings.pacing;
    // The cache is empty before the first call, so that call writes the text. Exact float
    // comparison is enough here: the question is only whether the same stored value came again.
    if (!m_speedText || m_speedText->first != pacing)
        m_speedText = std::make_pair(pacing, ComposerRules::speedMenuValue(pacing));
    shown.speedValue = m_speedText->second;
    shown.style = bar.stylePill;
    return shown;
}

void ComposerControlBar::refresh(const ComposerState &state)
{
    // Must be worked out before m_state is overwritten; afterwards the state would be compared
    // with itself.
    const bool preferencesChanged = m_state.currentPreferences != state.currentPreferences;
    m_state = state;
    Shown shown = shownOf(state);
    // m_shown is empty on the first call, so everything is applied once. Shown compares all its
    // members through the defaulted operator==, so a field added to it takes part without a change
    // here.
    if (!m_shown || !(*m_shown == shown)) {
        m_shown = std::move(shown);
        const Shown &now = *m_shown;
        QuenlaDesign::setVisibleLazily(m_voicePill, now.voice);
        m_voicePill->setValue(now.voiceValue);
        // Calling designedVoicePill() creates the pill, so it is called only when the pill must
        // show. The hiding below tests the member itself, or a pill would be made just to be
        // hidden. The OmniVoice pill follows the same pattern.
        if (now.designedVoice)
            designedVoicePill()->setValue(now.designedVoiceValue);
        if (m_designedVoicePill)
            QuenlaDesign::setVisibleLazily(m_designedVoicePill, now.designedVoice);
        QuenlaDesign::setVisibleLazily(m_languagePill, now.language);
        m_languagePill->setValue(now.languageValue);
        if (now.omniVoice)
            omniVoicePill()->setValue(now.omniVoiceValue);
        if (m_omniVoicePill)
            QuenlaDesign::setVisibleLazily(m_omniVoicePill, now.omniVoice);
        QuenlaDesign::setVisibleLazily(m_speedPill, now.speed);
        m_speedPill->setValue(now.speedValue);
        QuenlaDesign::setVisibleLazily(m_stylePill, now.style);
    }

    // A popover belongs to the model and the control it was opened for.
    if (m_fineTunePopover && (!m_shown->style || m_fineTuneModelID != state.currentModel.id))
        m_fineTunePopover->close();
    else if (m_fineTunePopover && preferencesChanged)
        m_fineTuneView->setCurrentPreferences(state.currentPreferences);
    if (m_omniVoicePopover && !m_shown->omniVoice)
        m_omniVoicePopover->close();
}

void ComposerControlBar::fillLanguageMenu()
{
    QMenu *menu = m_languagePill->menu();
    // clear() also deletes the actions this menu owns, and their connections go with them, so
    // refilling does not pile up handlers.
    menu->clear();
    for (SpeechLanguage language : m_state.currentModel.supportedLanguages) {
        QAction *action = menu->addAction(
            QuenlaIcons::icon(ComposerRules::regionGlobeSymbol(language)), displayName(language));
        action->setCheckable(true);
        action->setChecked(m_state.selectedLanguage == language);
        // The language is captured by value because the loop variable is gone by the time the row
        // is chosen.
        connect(action, &QAction::triggered, this,
                [this, language] { m_host->languageChanged(language); });
    }
}

void ComposerControlBar::fillSpeedMenu()
{
    QMenu *menu = m_speedPill->menu();
    menu->clear();
    for (double option : ComposerRules::kSpeedOptions) {
        QAction *action = menu->addAction(ComposerRules::speedRowTitle(option));
        action->setCheckable(true);
        // pacing is a float and the option a double, so a plain == could fail for a value such as
        // 1.1, which the two types round differently. The comparison is therefore left to
        // speedRowChecked().
        action->setChecked(ComposerRules::speedRowChecked(
            m_state.currentPreferences.voiceSettings.pacing, option));
        connect(action, &QAction::triggered, this, [this, option] {
            // The choice travels as a function that edits the preferences it is given, so no full
            // copy taken when the menu opened is written back over newer values.
            m_host->updateCurrentPreferences([option](SpeechModelPreferences &preferences) {
                ComposerRules::applySpeed(preferences, option);
            });
        });
    }
}

void ComposerControlBar::openFineTunePopover()
{
    m_showFineTunePopover = true;
    // Remembered so that refresh() can close the popover once another model becomes current, even
    // if that model has a style pill too.
    m_fineTuneModelID = m_state.currentModel.id;
    // The popover is given the bar's parent, not the bar, so these callbacks may still be held
    // after the bar is destroyed. The QPointer is null then: the getters return default values and
    // the setters do nothing. While the bar lives, the getters read m_state at each call and so
    // see the latest refresh.
    QPointer<ComposerControlBar> self(this);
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
    m_fineTunePopover =
        new PillPopover(m_fineTuneView, m_stylePill, PillPopover::Placement::below, parentWidget());
    exposePopupWindow(m_fineTunePopover, QStringLiteral("Style"));
    // The popover is held by a QPointer, but the view by a plain pointer, which has to be reset by
    // hand.
    connect(m_fineTunePopover, &PillPopover::closed, this, [this] {
        m_showFineTunePopover = false;
        m_fineTuneView = nullptr;
    });
    m_fineTunePopover->present();
}

void ComposerControlBar::openOmniVoiceLanguagePicker()
{
    // The QPointer clears itself when the popover is deleted, so a second picker is not opened
    // while the first still exists.
    if (m_omniVoicePopover)
        return;
    m_showOmniVoiceLanguagePicker = true;
    QPointer<ComposerControlBar> self(this);
    auto *picker = new OmniVoiceLanguagePickerSheet(
        m_state.currentPreferences.selectedOmniVoiceLanguageCode,
        [self](std::optional<QString> code) {
            if (self)
                self->m_host->updateCurrentPreferences([code](SpeechModelPreferences &preferences) {
                    // An empty optional is stored as it is, which clears the chosen code.
                    preferences.selectedOmniVoiceLanguageCode = code;
                });
        },
        [self] {
            // The popover does not exist yet when the picker is built, so it is looked up through
            // the bar when the callback runs.
            if (self && self->m_omniVoicePopover)
                self->m_omniVoicePopover->close();
        });
    picker->setObjectName(QStringLiteral("omniVoiceLanguagePicker"));
    m_omniVoicePopover =
        new PillPopover(picker, m_omniVoicePill, PillPopover::Placement::above, parentWidget());
    exposePopupWindow(m_omniVoicePopover, QStringLiteral("Language"));
    connect(m_omniVoicePopover, &PillPopover::closed, this,
            [this] { m_showOmniVoiceLanguagePicker = false; });
    m_omniVoicePopover->present();
}

} // namespace quenla

/*
 * Assembles the composer page from six stacked cards and keeps them in step with one host state.
 * The constructor builds the cards, then subscribes to the host; from then on data flows one way,
 * as refresh() copies the host's state into m_state and hands that copy to each card. User actions
 * go back through the host or the environment's callbacks. The voice picker is a separate sheet
 * created on demand, and m_showVoicePicker and m_voicePicker together track it: the flag says
 * whether it counts as open, the guarded pointer whether it still exists.
 */
#include "ui/composer/ComposerView.h"

#include "foundation/DefaultsStore.h"
#include "ui/composer/CloneSetupCard.h"
#include "ui/composer/ComposerBanners.h"
#include "ui/composer/ComposerBottomBar.h"
#include "ui/composer/ComposerControlBar.h"
#include "ui/composer/ComposerTextArea.h"
#include "ui/composer/VoiceDesignCard.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "ui/voicepicker/WindowPickerContents.h"
#include "workspace/composer/VoiceDesignDefaults.h"

#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace quenla {

ComposerView::ComposerView(ComposerHost *host, ComposerEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("composerView"));
    // Precondition for callers: these four pointers are dereferenced below or when the picker
    // opens, although the environment parameter has a default value.
    Q_ASSERT(m_env.defaults && m_env.preview && m_env.toasts && m_env.catalogue);
    // Filled in before any card is built, because the banners dereference it and the other cards
    // receive m_env with the value already set. A caller's own value wins.
    if (!m_env.systemMemoryGB)
        m_env.systemMemoryGB = SpeechModelDescriptor::systemMemoryGB();
    auto defaults = std::make_unique<VoiceDesignDefaults>(*m_env.defaults);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_banners = new ComposerBanners(m_host, *m_env.defaults, *m_env.systemMemoryGB, this);
    layout->addWidget(m_banners);
    // The control bar's voice button toggles on the flag, not on the sheet pointer, while the
    // clone card's callback further down always opens a picker.
    m_controlBar = new ComposerControlBar(
        m_host, m_env,
        [this] {
            if (m_showVoicePicker)
                m_showVoicePicker = false;
            else
                openVoicePicker();
        },
        this);
    layout->addWidget(m_controlBar);
    m_cloneCard = new CloneSetupCard(
        m_host, m_env, [this] { openVoicePicker(); }, this);
    layout->addWidget(m_cloneCard);
    m_textArea = new ComposerTextArea(m_host, this);
    // The text area and the voice-design card both have stretch 1, so whichever is visible takes
    // the spare height and the other cards keep their own. A hidden widget takes no room in the
    // layout.
    layout->addWidget(m_textArea, 1);
    m_voiceDesign = new VoiceDesignCard(m_host, std::move(defaults), this);
    layout->addWidget(m_voiceDesign, 1);
    m_bottomBar = new ComposerBottomBar(
        m_host, m_env, [this] { m_voiceDesign->startOver(); }, this);
    layout->addWidget(m_bottomBar);
    addShortcuts();

    connect(m_host, &ComposerHost::composerStateChanged, this, &ComposerView::refresh);
    // Must come after all six cards exist, since refresh() calls each of them without a null
    // check.
    refresh();
}

namespace {

VoicePickerSheet::Contents composerPickerContents(const ComposerState &state,
                                                  const ComposerEnvironment &env)
{
    // Without a callback the picker gets an empty optional, meaning no community voice is
    // selected. The type is spelled out so that both branches of the conditional agree.
    return pickerContents(state,
                          env.selectedCommunityVoice ? env.selectedCommunityVoice()
                                                     : std::optional<CommunityVoice>(),
                          env.defaults, env.systemMemoryGB);
}

} // namespace

ComposerView::~ComposerView() = default;

void ComposerView::addShortcuts()
{
    auto *generate = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The shortcut works only while focus is in the composer or one of its children, so other
    // parts of the window can use the same keys.
    generate->setContext(Qt::WidgetWithChildrenShortcut);
    connect(generate, &QShortcut::activated, this, [this] {
        // The state is checked at the moment of the key press, against the copy from the latest
        // refresh().
        if (m_bottomBar->showsControls() && m_state.canGenerate)
            m_host->triggerGeneration();
    });
    // Qt reports the main Return key and the keypad Enter key separately. This one forwards to the
    // first shortcut's signal, so both pass the same check.
    auto *generateEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    generateEnter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(generateEnter, &QShortcut::activated, generate, &QShortcut::activated);
    auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, m_bottomBar,
            &ComposerBottomBar::saveDesignedVoiceIfOffered);
}

void ComposerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void ComposerView::refresh()
{
    ComposerState state = m_host->composerState();
    // Compares the old state with the new one, so it has to run before m_state is overwritten.
    // Downloading true then false gives true; m_hasState keeps the first refresh from comparing
    // against a default state.
    const bool downloadEnded =
        m_hasState && m_state.isDownloadingCommunityVoice && !state.isDownloadingCommunityVoice;
    m_state = std::move(state);
    m_hasState = true;
    // A community voice that finished downloading closes the picker; a failed one leaves it.
    if (downloadEnded && m_showVoicePicker && m_env.selectedCommunityVoice &&
        m_env.selectedCommunityVoice()) {
        m_showVoicePicker = false;
        if (m_voicePicker) {
            // Dropping the callback first keeps this close from reporting back; the flag is
            // already cleared, which also makes the contents update below skip the closing sheet.
            m_voicePicker->onClose = nullptr;
            m_voicePicker->close();
        }
    }
    if (m_voicePicker && m_showVoicePicker)
        m_voicePicker->setContents(composerPickerContents(m_state, m_env));

    m_banners->refresh(m_state);
    m_controlBar->refresh(m_state);
    m_cloneCard->refresh(m_state);
    m_textArea->refresh(m_state);
    m_voiceDesign->refresh(m_state);
    m_bottomBar->refresh(m_state);
}

void ComposerView::openVoicePicker()
{
    m_showVoicePicker = true;
    auto *sheet = new VoicePickerSheet(*m_env.preview, *m_env.toasts, *m_env.catalogue,
                                       *m_env.defaults, window());
    // The sheet deletes itself on closing, and m_voicePicker, being a QPointer, then turns null.
    // That is why refresh() tests it before use.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_voicePicker = sheet;
    sheet->setContents(composerPickerContents(m_state, m_env));
    // The sheet is parented to the window and can outlive this view, so every callback holds a
    // guarded pointer and does nothing once the view is gone.
    QPointer<ComposerView> self(this);
    sheet->onSelectCommunityVoice = [self](const CommunityVoice &voice) {
        // The sheet stays open until the sample has arrived.
        if (self && self->m_env.selectCommunityVoice)
            self->m_env.selectCommunityVoice(voice);
    };
    sheet->onCommunityVoiceSearchChanged = [self](const QString &text) {
        if (self)
            self->m_host->setCommunityVoiceSearch(text);
    };
    sheet->onCommunityVoiceSortChanged = [self](const QString &sort) {
        if (self)
            self->m_host->setCommunityVoiceSort(sort);
    };
    sheet->onCommunityVoiceLangChanged = [self](const QString &language) {
        if (self)
            self->m_host->setCommunityVoiceLang(language);
    };
    sheet->onClose = [self] {
        if (self)
            self->m_showVoicePicker = false;
    };
    // Presets and profiles apply at once, so the flag drops right after the host call, unlike a
    // community voice, which waits for its download.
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

// This and the following queries keep no copy here; they ask the card that owns the panel.
bool ComposerView::isExpressionTagPaletteShown() const
{
    return m_textArea->isExpressionTagPaletteShown();
}

bool ComposerView::isFineTunePopoverShown() const
{
    return m_controlBar->isFineTunePopoverShown();
}

bool ComposerView::isOmniVoiceLanguagePickerShown() const
{
    return m_controlBar->isOmniVoiceLanguagePickerShown();
}

PillPopover *ComposerView::fineTunePopover() const
{
    return m_controlBar->fineTunePopover();
}

PillPopover *ComposerView::omniVoiceLanguagePopover() const
{
    return m_controlBar->omniVoiceLanguagePopover();
}

// The reference points into the text area's own member, so it follows later changes and is valid
// only as long as that card lives.
const ComposerRules::BracketAutocomplete &ComposerView::bracketAutocomplete() const
{
    return m_textArea->bracketAutocomplete();
}

bool ComposerView::isInspirationPanelShown() const
{
    return m_voiceDesign->isInspirationPanelShown();
}

bool ComposerView::isPreviewTextOpen() const
{
    return m_voiceDesign->isPreviewTextOpen();
}

const ComposerRules::InspirationFilters &ComposerView::inspirationFilters() const
{
    return m_voiceDesign->inspirationFilters();
}

} // namespace quenla

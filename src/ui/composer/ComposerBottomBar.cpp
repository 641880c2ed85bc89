/*
 * Runs the composer's bottom bar, which shows either a row of controls or, while work runs, a card
 * with a status line and Cancel. A refresh copies the state, asks the rules whether work is
 * running, and swaps the two; while busy it returns before updating the controls, which catch up
 * at the next idle refresh. It also carries keyboard focus from the row to the card and back,
 * through two widgets remembered between refreshes. A click on Save searches the history against
 * the copied state, and clearing a draft asks for confirmation first.
 */
#include "ui/composer/ComposerBottomBar.h"

#include "ui/design/CardFrame.h"
#include "ui/design/Spinner.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/composer/ComposerActivity.h"
#include "workspace/composer/ComposerText.h"
#include "workspace/composer/VoiceDesignRules.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;
using Mode = ContentViewWorkspaceMode;

// Builds the controls for all modes once and leaves it to refresh to pick which ones show.
// startOver must hold a callable: confirmStartOver calls it without a test, and an empty
// std::function throws.
ComposerBottomBar::ComposerBottomBar(ComposerHost *host, const ComposerEnvironment &environment,
                                     std::function<void()> startOver, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_env(environment)
    , m_startOver(std::move(startOver))
{
    QWidget *bar = this;
    bar->setObjectName(QStringLiteral("bottomBar"));
    // Holds the control row and, later, the activity card, which share these margins.
    // makeActivityCard casts this layout to QBoxLayout, so it has to remain a box layout.
    auto *stack = new QVBoxLayout(bar);
    stack->setContentsMargins(24, 0, 24, 12);
    stack->setSpacing(8);

    m_controlRow = new QWidget(bar);
    m_controlRow->setObjectName(QStringLiteral("controlRow"));
    auto *row = new QHBoxLayout(m_controlRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_validationLabel = QuenlaDesign::pointTextLabel(QString(), 9, QFont::Normal,
                                                     Foreground::secondary, m_controlRow);
    m_validationLabel->setObjectName(QStringLiteral("validationMessage"));
    m_validationLabel->setWordWrap(true);
    row->addWidget(m_validationLabel, 1);
    m_countsLabel = QuenlaDesign::pointTextLabel(QString(), 9, QFont::Normal, Foreground::secondary,
                                                 m_controlRow);
    m_countsLabel->setObjectName(QStringLiteral("countsLabel"));
    row->addWidget(m_countsLabel);
    m_startOverButton = plainButton(QStringLiteral("Start over"), QStringLiteral("arrow.clockwise"),
                                    9, m_controlRow);
    m_startOverButton->setObjectName(QStringLiteral("startOverButton"));
    m_startOverButton->setToolTip(QStringLiteral("Clear the prompt and preview text"));
    QuenlaDesign::setForeground(m_startOverButton, Foreground::secondary);
    connect(m_startOverButton, &QToolButton::clicked, this, &ComposerBottomBar::confirmStartOver);
    row->addWidget(m_startOverButton);
    // While the validation label is hidden this takes the spare width and keeps the buttons at the
    // right edge; when the label shows, the two stretch factors of 1 share that width.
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
    connect(m_saveButton, &QPushButton::clicked, this, &ComposerBottomBar::saveDesignedVoice);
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
}

// The card shows only while work runs; it is made the first time it does, over the buttons it
// stands in for, and before them in the keyboard order.
void ComposerBottomBar::makeActivityCard()
{
    m_activityCard = new CardFrame(10, this);
    m_activityCard->setObjectName(QStringLiteral("activityCard"));
    auto *card = new QHBoxLayout(m_activityCard);
    card->setContentsMargins(12, 8, 12, 8);
    card->setSpacing(10);
    card->addWidget(new Spinner(14, m_activityCard, Spinner::Look::steppedSpokes));
    m_activityStatus = QuenlaDesign::pointTextLabel(QString(), 9, QFont::Normal,
                                                    Foreground::secondary, m_activityCard);
    m_activityStatus->setObjectName(QStringLiteral("activityStatus"));
    card->addWidget(m_activityStatus, 1);
    m_cancelButton = new QuenlaButton(QStringLiteral("Cancel"),
                                      QuenlaButtonStyle::Variant::secondary, m_activityCard);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this,
            [this] { m_host->cancelActiveGeneration(); });
    card->addWidget(m_cancelButton);
    static_cast<QBoxLayout *>(layout())->insertWidget(0, m_activityCard);
    QuenlaDesign::placeInKeyboardOrderBefore(*m_controlRow, *m_activityCard);
}

// Asks for the row's own hidden flag: isVisible would also answer false while the window or a
// parent is hidden, though no work is running.
bool ComposerBottomBar::showsControls() const
{
    return !m_controlRow->isHidden();
}

// Lets a caller other than the button save under the same conditions, since the flags set by
// refresh already reflect the mode and the match.
void ComposerBottomBar::saveDesignedVoiceIfOffered()
{
    if (!m_saveButton->isHidden() && m_saveButton->isEnabled())
        saveDesignedVoice();
}

void ComposerBottomBar::refresh(const ComposerState &state)
{
    // Kept as a copy because a later click on Save compares the history with its model,
    // preferences and text.
    m_state = state;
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
    activity.engineStatusMessage = m_state.engineStatusMessage;

    const bool busy = ComposerRules::showsActivityCard(activity);
    // Comes before the busy branch below, which uses the card's label and Cancel button without
    // testing them.
    if (busy && !m_activityCard)
        makeActivityCard();
    // A hidden control hands the focus to the window's next widget (the sidebar), where the next
    // Space would open another workspace: while the bar works the focus stays in the bar.
    QWidget *focused = QApplication::focusWidget();
    // Once the row is hidden, later busy refreshes no longer pass this test, so the remembered
    // control stays. With the focus elsewhere, say in a text field, nothing is remembered and
    // Cancel will not take the focus.
    if (busy && focused && m_controlRow->isVisible() && m_controlRow->isAncestorOf(focused))
        m_focusedBeforeWork = focused;
    // Read before the card is hidden, since hiding it moves the focus off Cancel and the end of
    // this method could no longer tell.
    const bool cardHadFocus = focused && m_activityCard && m_activityCard->isAncestorOf(focused);
    if (m_activityCard)
        QuenlaDesign::setVisibleLazily(m_activityCard, busy);
    QuenlaDesign::setVisibleLazily(m_controlRow, !busy);
    if (busy) {
        m_activityStatus->setText(ComposerRules::activityStatus(activity));
        QuenlaDesign::setVisibleLazily(m_cancelButton,
                                       ComposerRules::activityShowsCancel(activity));
        m_cancelButton->setEnabled(ComposerRules::activityCancelEnabled(activity));
        // Tried on each busy refresh, so a Cancel that is enabled later still gets the focus.
        // Until then the first widget the focus fell to is noted, and the end of the work can tell
        // a fallen focus from one the user moved.
        if (m_focusedBeforeWork && m_cancelButton->isVisible() && m_cancelButton->isEnabled())
            m_cancelButton->setFocus(Qt::OtherFocusReason);
        else if (m_focusedBeforeWork && !m_focusFallenTo)
            m_focusFallenTo = QApplication::focusWidget();
        // The hidden controls keep their old texts and enabled states, and the remembered focus is
        // held until an idle refresh.
        return;
    }

    const Mode mode = m_state.workspaceMode;
    const auto left = ComposerRules::bottomBarLeftItem(m_state.generationValidationMessage, mode,
                                                       m_state.currentPreferences.voiceDesignPrompt,
                                                       m_state.text);
    using L = ComposerRules::BottomBarLeftItem;
    // The three items test one value, so at most one of them shows.
    QuenlaDesign::setVisibleLazily(m_validationLabel, left == L::validationMessage);
    m_validationLabel->setText(m_state.generationValidationMessage.value_or(QString()));
    QuenlaDesign::setVisibleLazily(m_startOverButton, left == L::startOver);
    QuenlaDesign::setVisibleLazily(m_countsLabel, left == L::counts);
    if (left == L::counts)
        m_countsLabel->setText(ComposerRules::countsLine(m_state.text));

    const bool designing = mode == Mode::voiceDesign;
    QuenlaDesign::setVisibleLazily(m_importButton, !designing);
    QuenlaDesign::setVisibleLazily(m_queueButton, !designing);
    m_queueButton->setEnabled(m_state.canGenerate);
    QuenlaDesign::setVisibleLazily(m_saveButton, designing);
    if (designing && !m_env.requestSaveDesignedVoice) {
        // Without a save sheet in this window the button would do nothing: it says why instead.
        m_saveButton->setEnabled(false);
        m_saveButton->setToolTip(
            QStringLiteral("Saving a designed voice to My Voices is not available in this window"));
    } else if (designing) {
        // Save needs a history entry that matches the current model, preferences and text, so the
        // history is fetched and searched on each idle refresh in this mode.
        const bool match = matchingRecordIndex().has_value();
        m_saveButton->setEnabled(match);
        m_saveButton->setToolTip(ComposerRules::saveDesignedVoiceHelp(match));
    }
    m_generateButton->setText(ComposerRules::generateButtonTitle(mode));
    m_generateButton->setEnabled(m_state.canGenerate);
    // Back from work: the control that started it takes the focus again, unless the user has
    // moved it elsewhere meanwhile.
    QWidget *restore = m_focusedBeforeWork.data();
    QWidget *fallenTo = m_focusFallenTo.data();
    m_focusedBeforeWork.clear();
    m_focusFallenTo.clear();
    QWidget *now = QApplication::focusWidget();
    // Example: Generate is pressed, Cancel takes the focus, the work ends; cardHadFocus is true
    // and Generate gets the focus back. If the user has since picked some other visible field,
    // none of these tests hold and the focus stays there.
    const bool focusFellOut =
        cardHadFocus || !now || now == m_cancelButton || now == fallenTo || !now->isVisible();
    // Has to follow the setEnabled calls above: a control that is now disabled, such as Generate
    // with canGenerate false, is not given the focus.
    if (restore && focusFellOut && restore->isVisible() && restore->isEnabled())
        restore->setFocus(Qt::OtherFocusReason);
}

// Gives the position of the first match in the list as historyEntries returns it: with matches at
// 1 and 3 the answer is 1. Empty when nothing matches or there is no history callback.
std::optional<qsizetype> ComposerBottomBar::matchingRecordIndex() const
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

// Searches again at the click instead of reusing what refresh found, because the history may have
// changed: an entry added in front would turn index 0 into 1. If the match is gone, nothing is
// requested.
void ComposerBottomBar::saveDesignedVoice()
{
    const std::optional<qsizetype> index = matchingRecordIndex();
    if (index && m_env.requestSaveDesignedVoice)
        m_env.requestSaveDesignedVoice(*index);
}

// An environment callback, when set, answers in place of the dialog; the draft is cleared after a
// yes from either.
void ComposerBottomBar::confirmStartOver()
{
    bool clear = false;
    if (m_env.confirmClearDraft) {
        clear = m_env.confirmClearDraft();
    } else {
        QuenlaAlert alert(QStringLiteral("Clear this voice design draft?"),
                          QStringLiteral("The prompt and preview text will be cleared. Saved "
                                         "voices, generated previews, and your speech draft "
                                         "are kept."),
                          this);
        alert.addButton(QStringLiteral("Keep Draft"), QuenlaAlert::Role::cancel);
        QPushButton *clearButton =
            alert.addButton(QStringLiteral("Clear Draft"), QuenlaAlert::Role::destructive);
        // Blocks until the alert closes. The comparison below then lets the draft go just when
        // Clear Draft was the button clicked; any other result keeps it.
        alert.exec();
        clear = alert.clickedButton() == clearButton;
    }
    if (clear)
        m_startOver();
}

} // namespace quenla

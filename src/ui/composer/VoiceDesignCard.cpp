/*
 * Lets the user edit a voice description and a preview text while the host holds the values. Edits
 * go out through writePrompt() and writeText(); state comes in through refresh(), which stores it
 * in m_state and has redraw() bring the widgets into line with it. The widgets are created by the
 * first redraw() that shows the card, so code that can run earlier has to cope with null pointers.
 * While redraw() fills the editors, m_updatingEditors keeps that text from going back to the host
 * as if it had been typed.
 */
#include "ui/composer/VoiceDesignCard.h"

#include "foundation/Text.h"
#include "ui/design/CardFrame.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/composer/VoiceDesignInspirationPanel.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/composer/VoiceDesignDefaults.h"
#include "workspace/composer/VoiceDesignRules.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

namespace {

// Time between two placeholder examples: with four examples, a full round would take 18 seconds.
constexpr int kPlaceholderCycleMs = 4500;
// The text insets of the prompt and preview editors; their placeholders start where typing does.
constexpr int kPromptInset = 14;
constexpr int kPreviewInset = 10;

// A rounded editor whose text sits `inset` points inside its 1-point border.
QPlainTextEdit *roundedEditor(const QString &name, int inset, QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setObjectName(name);
    // The rule is selected by object name, so it takes effect because %1 equals the name set
    // above. The background is the application palette's base colour as it stands when the editor
    // is made.
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit#%1 { background: %2; border: 1px solid "
                                         "rgba(128,128,128,0.3); border-radius: 12px; }")
                              .arg(name, QApplication::palette().color(QPalette::Base).name()));
    editor->document()->setDocumentMargin(inset);
    // A voice description and its preview text never want a tab character.
    editor->setTabChangesFocus(true);
    return editor;
}

// Holds a placeholder laid over an editor at the editor's text inset; clicks pass to the editor.
QWidget *overlayHolder(QLabel *placeholder, const QMargins &inset, QWidget *parent)
{
    // The label moves here from the parent it was made with. Callers go on showing and hiding the
    // label itself; the holder stays in place as an empty layer.
    auto *holder = new QWidget(parent);
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder->setParent(holder);
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(inset);
    layout->addWidget(placeholder);
    return holder;
}

} // namespace

// Sets up the bare scroll area and takes ownership of the defaults, which the inspiration panel
// later uses by reference.
VoiceDesignCard::VoiceDesignCard(ComposerHost *host, std::unique_ptr<VoiceDesignDefaults> defaults,
                                 QWidget *parent)
    : QScrollArea(parent)
    , m_host(host)
    , m_defaults(std::move(defaults))
{
    setObjectName(QStringLiteral("voiceDesignScroll"));
    // Not a Tab stop of its own: the card's controls are, and the area follows them, also when
    // the focus comes in from the language button above it or the footer below it.
    setFocusPolicy(Qt::NoFocus);
    QuenlaDesign::scrollToKeyboardFocus(*this);
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the card is scrolled vertically and needs no
    // horizontal bar.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card's editors, library and chips are made when Voice Design first shows it: most
    // windows never do, and the first window's frame does not wait for them.
    hide();
}

VoiceDesignCard::~VoiceDesignCard() = default;

// Hands the text to the host and leaves m_state alone: that copy is replaced in refresh() and
// nowhere else.
void VoiceDesignCard::writeText(const QString &text)
{
    m_host->setComposerText(text);
}

void VoiceDesignCard::writePrompt(const QString &prompt)
{
    // The description is captured by value, so the change does not depend on how long the caller's
    // string lives.
    m_host->updateCurrentPreferences(
        [prompt](SpeechModelPreferences &preferences) { preferences.voiceDesignPrompt = prompt; });
}

// Returns a reference in both cases. The fallback is static so that the reference stays valid
// after the call, before the panel exists as well as later.
const ComposerRules::InspirationFilters &VoiceDesignCard::inspirationFilters() const
{
    // Until Voice Design first shows, no filter has been touched.
    static const ComposerRules::InspirationFilters untouched;
    return m_inspirationPanel ? m_inspirationPanel->filters() : untouched;
}

void VoiceDesignCard::startOver()
{
    writePrompt(QString());
    writeText(QString());
    m_isPreviewTextOpen = false;
    // The fold state is not part of m_state, so it needs a redraw of its own. The redraw takes
    // both texts from m_state as it stands by then.
    redraw();
}

// Creates the widgets once; redraw() calls it while m_promptEditor is still null. Labels and
// editors that depend on the state start out empty and are filled by the rest of that redraw().
void VoiceDesignCard::build()
{
    auto *holder = new QWidget(this);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(24, 2, 24, 12);
    auto *card = new CardFrame(18, holder);
    card->setObjectName(QStringLiteral("voiceDesignCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *editorArea = new QWidget(card);
    auto *grid = new QGridLayout(editorArea);
    grid->setContentsMargins(0, 0, 0, 0);
    m_promptEditor = roundedEditor(QStringLiteral("promptEditor"), kPromptInset, editorArea);
    m_promptEditor->setAccessibleName(QStringLiteral("Voice description"));
    QFont large = m_promptEditor->font();
    large.setPointSizeF(11.5);
    m_promptEditor->setFont(large);
    m_promptEditor->setMinimumHeight(132);
    m_promptEditor->setMaximumHeight(220);
    // textChanged also fires when redraw() calls setPlainText(). Without the flag, showing the
    // host's description would write it straight back to the host.
    connect(m_promptEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updatingEditors)
            writePrompt(m_promptEditor->toPlainText());
    });
    grid->addWidget(m_promptEditor, 0, 0);
    m_promptPlaceholder = QuenlaDesign::pointTextLabel(QString(), 11.5, QFont::Normal,
                                                       Foreground::tertiary, editorArea);
    m_promptPlaceholder->setObjectName(QStringLiteral("promptPlaceholder"));
    m_promptPlaceholder->setWordWrap(true);
    // The overlay shares grid cell 0,0 with the editor. Its margin is the text inset plus the
    // border: 14 + 1 = 15, which puts the example where the first typed letter appears.
    grid->addWidget(overlayHolder(m_promptPlaceholder,
                                  QMargins(kPromptInset + 1, kPromptInset + 1, kPromptInset + 1, 0),
                                  editorArea),
                    0, 0, Qt::AlignTop);
    column->addWidget(editorArea);

    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(8);
    m_promptStatus =
        QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::secondary, card);
    m_promptStatus->setObjectName(QStringLiteral("promptStatus"));
    hintRow->addWidget(m_promptStatus);
    hintRow->addStretch(1);
    m_inspirationToggle =
        plainButton(QStringLiteral("Need inspiration?"), QStringLiteral("sparkles"), 9, card);
    m_inspirationToggle->setIconSize(QSize(11, 11));
    m_inspirationToggle->setObjectName(QStringLiteral("inspirationToggle"));
    m_inspirationToggle->setToolTip(QStringLiteral("Browse starter voices and descriptor chips"));
    QuenlaDesign::setForeground(m_inspirationToggle, Foreground::secondary);
    // Opening the panel by hand is recorded in the defaults, which onAppeared() consults before
    // opening it unasked.
    connect(m_inspirationToggle, &QToolButton::clicked, this, [this] {
        m_showInspirationPanel = !m_showInspirationPanel;
        if (m_showInspirationPanel)
            m_defaults->markInspirationOpened();
        redraw();
    });
    hintRow->addWidget(m_inspirationToggle);
    column->addLayout(hintRow);

    m_inspirationPanel = new VoiceDesignInspirationPanel(*m_defaults, card);
    // A description chosen in the panel takes the same way to the host as a typed one.
    connect(m_inspirationPanel, &VoiceDesignInspirationPanel::promptChosen, this,
            &VoiceDesignCard::writePrompt);
    column->addWidget(m_inspirationPanel);

    auto *previewHeader = new QHBoxLayout;
    previewHeader->setSpacing(6);
    m_previewHeader = plainButton(QStringLiteral("Custom preview text"), QString(), 9.5, card);
    m_previewHeader->setObjectName(QStringLiteral("previewTextHeader"));
    QuenlaDesign::setForeground(m_previewHeader, Foreground::secondary);
    connect(m_previewHeader, &QToolButton::clicked, this, [this] {
        m_isPreviewTextOpen = !m_isPreviewTextOpen;
        redraw();
    });
    previewHeader->addWidget(m_previewHeader);
    previewHeader->addWidget(QuenlaDesign::pointTextLabel(
        QStringLiteral("optional"), 8, QFont::Normal, Foreground::tertiary, card));
    previewHeader->addStretch(1);
    m_previewWordCount =
        QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::secondary, card);
    m_previewWordCount->setObjectName(QStringLiteral("previewWordCount"));
    previewHeader->addWidget(m_previewWordCount);
    column->addLayout(previewHeader);
    // One widget holds the preview editor and its placeholder, so folding hides both together.
    m_previewBody = new QWidget(card);
    auto *previewGrid = new QGridLayout(m_previewBody);
    previewGrid->setContentsMargins(0, 0, 0, 0);
    m_previewEditor = roundedEditor(QStringLiteral("previewEditor"), kPreviewInset, m_previewBody);
    m_previewEditor->setAccessibleName(QStringLiteral("Custom preview text"));
    m_previewEditor->setMinimumHeight(64);
    m_previewEditor->setMaximumHeight(110);
    connect(m_previewEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updatingEditors)
            writeText(m_previewEditor->toPlainText());
    });
    previewGrid->addWidget(m_previewEditor, 0, 0);
    m_previewPlaceholder =
        QuenlaDesign::pointTextLabel(QStringLiteral("What should this voice say? Leave blank for a "
                                                    "10-second default."),
                                     0, QFont::Normal, Foreground::tertiary, m_previewBody);
    previewGrid->addWidget(
        overlayHolder(m_previewPlaceholder,
                      QMargins(kPreviewInset + 1, kPreviewInset + 1, kPreviewInset + 1, 0),
                      m_previewBody),
        0, 0, Qt::AlignTop);
    column->addWidget(m_previewBody);

    holderLayout->addWidget(card);
    // Takes up the spare height, so the card stays at the top of a tall viewport.
    holderLayout->addStretch(1);
    setWidget(holder);
    // Made on first show, the card's controls would join the keyboard order at its end, after
    // the footer and the player bar: Tab from the language button would skip the whole card.
    QuenlaDesign::placeWholeInKeyboardOrderAfter(*this, *holder);

    // The timer is only prepared here; redraw() starts and stops it according to the description.
    m_placeholderTimer = new QTimer(this);
    m_placeholderTimer->setInterval(kPlaceholderCycleMs);
    connect(m_placeholderTimer, &QTimer::timeout, this, [this] {
        if (!isBlank(m_state.currentPreferences.voiceDesignPrompt)) {
            m_placeholderTimer->stop();
            return;
        }
        // Wraps around: with three examples the index runs 0, 1, 2, 0. The list must not be empty,
        // as its size is the divisor here and redraw() reads an entry from it.
        m_placeholderCycleIndex =
            (m_placeholderCycleIndex + 1) % ComposerRules::promptPlaceholderExamples().size();
        m_promptPlaceholder->setText(
            ComposerRules::promptPlaceholderExamples().at(m_placeholderCycleIndex));
    });
}

// Runs when the card goes from hidden to shown, not on each refresh. It can open the two folding
// parts but does not close them, so what the user folds stays folded until the card has been
// hidden and shown again.
void VoiceDesignCard::onAppeared()
{
    if (!isBlank(m_state.text))
        m_isPreviewTextOpen = true;
    if (ComposerRules::opensInspirationAutomatically(
            m_defaults->hasOpenedInspiration(), m_state.currentPreferences.voiceDesignPrompt)) {
        m_showInspirationPanel = true;
        m_defaults->markInspirationOpened();
    }
}

void VoiceDesignCard::refresh(const ComposerState &state)
{
    m_state = state;
    redraw();
}

// Brings the widgets into line with m_state and the two fold flags. It can be called repeatedly:
// the editors are touched only where their text differs.
void VoiceDesignCard::redraw()
{
    const bool shows = m_state.workspaceMode == ContentViewWorkspaceMode::voiceDesign &&
                       m_state.currentModel.features.supportsVoiceDesign;
    if (!shows) {
        setVisible(false);
        // Makes the next showing count as a new appearance, so onAppeared() runs again. The timer
        // is still null if the card was never built.
        m_shown = false;
        if (m_placeholderTimer)
            m_placeholderTimer->stop();
        return;
    }
    // The null editor doubles as the "not built yet" mark. Building comes before setVisible(true)
    // because a widget given to a scroll area that is already visible would need a show() of its
    // own.
    if (!m_promptEditor)
        build();
    setVisible(true);
    // onAppeared() may change the fold flags, so it has to run before they are read further down.
    if (!m_shown) {
        m_shown = true;
        onAppeared();
    }
    const QString &prompt = m_state.currentPreferences.voiceDesignPrompt;
    m_updatingEditors = true;
    // setPlainText() resets the cursor and the undo history. When the user's own typing comes back
    // from the host the texts are equal, so the cursor stays put, even in the middle of a word.
    // Text from elsewhere, such as a chip, replaces the content and leaves the cursor at its end.
    if (m_promptEditor->toPlainText() != prompt) {
        m_promptEditor->setPlainText(prompt);
        m_promptEditor->moveCursor(QTextCursor::End);
    }
    if (m_previewEditor->toPlainText() != m_state.text) {
        m_previewEditor->setPlainText(m_state.text);
        m_previewEditor->moveCursor(QTextCursor::End);
    }
    m_updatingEditors = false;

    const bool blank = isBlank(prompt);
    m_promptPlaceholder->setVisible(blank);
    m_promptPlaceholder->setText(
        ComposerRules::promptPlaceholderExamples().at(m_placeholderCycleIndex));
    // Calling start() on a running timer would begin its interval again, so refreshes arriving
    // faster than every 4.5 seconds would hold the same example on screen.
    if (blank && !m_placeholderTimer->isActive())
        m_placeholderTimer->start();
    else if (!blank)
        m_placeholderTimer->stop();

    // Without a status the label is hidden and keeps its old text and colour unseen.
    const std::optional<ComposerRules::PromptStatus> status = ComposerRules::promptStatus(prompt);
    m_promptStatus->setVisible(status.has_value());
    if (status) {
        m_promptStatus->setText(status->message);
        using T = ComposerRules::PromptStatus::Tone;
        QuenlaDesign::setTextColor(
            m_promptStatus, status->tone == T::success ? QuenlaDesign::Colors::success()
                            : status->tone == T::warning
                                ? orange()
                                : QuenlaDesign::foreground(Foreground::secondary, palette()));
    }
    m_inspirationToggle->setText(
        QStringLiteral("Need inspiration?") +
        (m_showInspirationPanel ? QStringLiteral(" ▴") : QStringLiteral(" ▾")));
    m_inspirationPanel->setVisible(m_showInspirationPanel);
    // A hidden panel is not kept up to date. That works because opening it goes through redraw(),
    // which hands it the current description first.
    if (m_showInspirationPanel)
        m_inspirationPanel->refresh(prompt);

    m_previewHeader->setText((m_isPreviewTextOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                             QStringLiteral("Custom preview text"));
    // The count stands in for the folded text; with the editor open, or with nothing written, it
    // is hidden.
    const bool countShows = !m_isPreviewTextOpen && !isBlank(m_state.text);
    m_previewWordCount->setVisible(countShows);
    m_previewWordCount->setText(QStringLiteral("%1 words").arg(wordCount(m_state.text)));
    m_previewBody->setVisible(m_isPreviewTextOpen);
    // Tests for empty, not blank: a single space typed into the preview already hides the
    // placeholder.
    m_previewPlaceholder->setVisible(m_state.text.isEmpty());
}

} // namespace quenla

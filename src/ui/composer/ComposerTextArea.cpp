/*
 * Shows the script in a card with an editor and helpers for expression tags, and keeps it in step
 * with the host. Typing, the sample, chips, completions and the tag palette each produce a whole
 * new text and pass it to the host through writeText(). The text comes back with refresh(), which
 * rewrites the editor only if it differs and then decides which helpers show. Most helpers are
 * made on first need. The hint, counter and autocomplete share a single grid cell with the editor,
 * so restackOverlays() must run after each is made.
 */
#include "ui/composer/ComposerTextArea.h"

#include "ui/composer/ComposerStyle.h"
#include "ui/composer/ExpressionTagPalette.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/composer/CloneSetupRules.h"
#include "workspace/composer/ComposerText.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;
using Mode = ContentViewWorkspaceMode;

namespace {

// Deletes a row layout's widgets at once: no click that remakes these rows comes from one of them
// (a chip keeps its strip, a chosen completion hides the list first).
void deleteRows(QLayout *layout)
{
    // takeAt() hands over the layout item but not its widget, so both are deleted here. A stretch
    // item has no widget; deleting the null pointer does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A chip reached with Tab keeps the focus ring, but a click leaves the keyboard where it was.
void insertsWithoutFocus(QWidget *chip)
{
    chip->setFocusPolicy(Qt::TabFocus);
}

} // namespace

// Builds only what does not depend on the model: the card, the empty-state row, and the editor
// with its placeholder. The placeholder text and the visibility of the parts come from the first
// refresh().
ComposerTextArea::ComposerTextArea(ComposerHost *host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    auto *slot = new QVBoxLayout(this);
    slot->setContentsMargins(24, 0, 24, 12);

    m_textCard = new QFrame(this);
    m_textCard->setObjectName(QStringLiteral("composerTextArea"));
    const QPalette palette = QApplication::palette();
    const QColor border = QuenlaDesign::withOpacity(palette.color(QPalette::Text), 0.15);
    // The rule names the card, so the frames and labels inside it do not take on its border and
    // background. The border's opacity is the 0.15 in this string; only the three colour channels
    // are taken from `border`.
    m_textCard->setStyleSheet(
        QStringLiteral("#composerTextArea { background: %1; border: 1px solid "
                       "rgba(%2,%3,%4,0.15); border-radius: 12px; }")
            .arg(palette.color(QPalette::Base).name())
            .arg(border.red())
            .arg(border.green())
            .arg(border.blue()));
    auto *card = new QVBoxLayout(m_textCard);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);

    m_emptyState = new QWidget(m_textCard);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto *emptyColumn = new QVBoxLayout(m_emptyState);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(0);
    auto *empty = new QHBoxLayout;
    empty->setContentsMargins(12, 12, 12, 12);
    empty->setSpacing(12);
    auto *emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(2);
    emptyTexts->addWidget(QuenlaDesign::pointTextLabel(
        QStringLiteral("Create Speech"), 11, QFont::DemiBold, Foreground::primary, m_emptyState));
    emptyTexts->addWidget(
        QuenlaDesign::pointTextLabel(QStringLiteral("Paste a script, import a document, or start "
                                                    "with a short sample."),
                                     9.5, QFont::Normal, Foreground::secondary, m_emptyState));
    empty->addLayout(emptyTexts, 1);
    QPushButton *sample =
        borderedButton(QStringLiteral("Try a Sample"), QStringLiteral("text.quote"), m_emptyState);
    sample->setObjectName(QStringLiteral("trySampleButton"));
    // The sample goes to the host like typed text and reaches the editor with the next refresh().
    connect(sample, &QPushButton::clicked, this,
            [this] { writeText(ComposerRules::sampleText()); });
    empty->addWidget(sample);
    emptyColumn->addLayout(empty);
    auto *divider = new QFrame(m_emptyState);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.25);"));
    emptyColumn->addWidget(divider);
    card->addWidget(m_emptyState);

    // The strip of tags, the length hint, the tag counter, the Expression Tags button and the
    // autocomplete show only for some models and texts; each is made when it first shows, in
    // its place in the card, over the editor and in the keyboard order.
    m_editorArea = new QWidget(m_textCard);
    QWidget *editorArea = m_editorArea;
    auto *grid = new QGridLayout(editorArea);
    grid->setContentsMargins(0, 0, 0, 0);
    m_editor = new QPlainTextEdit(editorArea);
    m_editor->setObjectName(QStringLiteral("composerEditor"));
    // The placeholder changes with the model; a screen reader hears one steady name.
    m_editor->setAccessibleName(QStringLiteral("Text to speak"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_editor->document()->setDocumentMargin(8);
    m_editor->setMinimumHeight(140);
    // Spoken text never wants a tab character: Tab moves on to the next control.
    m_editor->setTabChangesFocus(true);
    // m_updatingEditor is set while refresh() rewrites the editor, so that text the host already
    // has is not sent back to it as an edit.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updatingEditor)
            writeText(m_editor->toPlainText());
    });
    grid->addWidget(m_editor, 0, 0);
    m_placeholder = QuenlaDesign::pointTextLabel(QString(), 0, QFont::Normal, Foreground::secondary,
                                                 editorArea);
    m_placeholder->setObjectName(QStringLiteral("composerPlaceholder"));
    m_placeholder->setWordWrap(true);
    m_placeholder->setContentsMargins(13, 12, 13, 12);
    // The label lies over the editor in the same grid cell; without this it would swallow clicks
    // meant to place the cursor.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(m_placeholder, 0, 0, Qt::AlignTop);

    card->addWidget(editorArea, 1);

    slot->addWidget(m_textCard);
}

QWidget *ComposerTextArea::strip()
{
    if (m_strip)
        return m_strip;
    QWidget *stripContent = nullptr;
    QScrollArea *stripScroll =
        sidewaysStrip(QStringLiteral("quickInsertStrip"), m_textCard, &stripContent);
    m_strip = stripScroll;
    m_stripLayout = new QHBoxLayout(stripContent);
    m_stripLayout->setContentsMargins(12, 6, 12, 6);
    m_stripLayout->setSpacing(6);
    // sidewaysStrip() only creates the content widget; it goes into the scroll area here, once it
    // has its layout.
    stripScroll->setWidget(stripContent);
    stripScroll->setFixedHeight(38);
    // Under the empty-state row.
    auto *card = static_cast<QBoxLayout *>(m_textCard->layout());
    // The place is looked up rather than fixed. The empty-state row keeps its index even while
    // hidden, so with that row at 0 the strip goes in at 1 and the editor moves on to 2.
    card->insertWidget(card->indexOf(m_emptyState) + 1, m_strip);
    QuenlaDesign::placeInKeyboardOrderAfter(*m_emptyState, *m_strip);
    return m_strip;
}

// Creates the hint if there is none, so a caller that only wants to hide it must test m_lengthHint
// first, as refresh() does.
QWidget *ComposerTextArea::lengthHint()
{
    if (m_lengthHint)
        return m_lengthHint;
    m_lengthHint = new QWidget(m_editorArea);
    m_lengthHint->setObjectName(QStringLiteral("lengthHint"));
    auto *hint = new QHBoxLayout(m_lengthHint);
    hint->setContentsMargins(18, 14, 18, 14);
    m_lengthHintText = QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal,
                                                    Foreground::secondary, m_lengthHint);
    hint->addWidget(m_lengthHintText);
    editorGrid()->addWidget(m_lengthHint, 0, 0, Qt::AlignBottom | Qt::AlignLeft);
    restackOverlays();
    return m_lengthHint;
}

// Makes the container, the tag counter and the Expression Tags button together, so a non-null
// m_tagCounter means that the other two exist as well. Callers rely on this and test the counter
// alone.
void ComposerTextArea::makeTrailing()
{
    if (m_tagCounter)
        return;
    auto *trailing = new QWidget(m_editorArea);
    m_trailing = trailing;
    auto *trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(8, 8, 8, 8);
    trailingRow->setSpacing(6);
    m_tagCounter =
        QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::secondary, trailing);
    m_tagCounter->setObjectName(QStringLiteral("tagCounter"));
    m_tagCounter->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,0.15); "
                                               "border-radius: 8px; padding: 3px 6px; }"));
    trailingRow->addWidget(m_tagCounter);
    m_paletteButton = plainButton(QString(), QStringLiteral("text.badge.star"), 0, trailing);
    m_paletteButton->setObjectName(QStringLiteral("expressionTagsButton"));
    m_paletteButton->setAccessibleName(QStringLiteral("Expression Tags"));
    m_paletteButton->setToolTip(QStringLiteral("Browse expression tags"));
    connect(m_paletteButton, &QToolButton::clicked, this, [this] {
        // The button works as a toggle. Hiding the palette emits its hidden signal, which clears
        // m_showExpressionTagPicker, so the next click opens it again.
        if (m_showExpressionTagPicker && m_palettePopup) {
            m_palettePopup->hide();
            return;
        }
        showExpressionTagPalette();
    });
    trailingRow->addWidget(m_paletteButton);
    editorGrid()->addWidget(trailing, 0, 0, Qt::AlignBottom | Qt::AlignRight);
    // A child added to a parent that is already visible stays hidden until it is shown. From here
    // on the container stays shown, and refresh() switches the counter and the button one by one.
    trailing->show();
    restackOverlays();
    QuenlaDesign::placeInKeyboardOrderAfter(*m_editor, *trailing);
}

QFrame *ComposerTextArea::autocompleteList()
{
    if (m_autocompleteList)
        return m_autocompleteList;
    m_autocompleteList = new QFrame(m_editorArea);
    m_autocompleteList->setObjectName(QStringLiteral("bracketAutocomplete"));
    m_autocompleteList->setStyleSheet(
        QStringLiteral("#bracketAutocomplete { background: %1; border: 1px solid "
                       "rgba(128,128,128,0.3); border-radius: 8px; }")
            .arg(QApplication::palette().color(QPalette::Window).name()));
    m_autocompleteList->setFixedWidth(340);
    new QVBoxLayout(m_autocompleteList);
    m_autocompleteList->layout()->setContentsMargins(0, 0, 0, 0);
    m_autocompleteList->layout()->setSpacing(0);
    // The holder exists for its margins: they push the list away from the corner of the editor. It
    // is shown once and left so, while updateAutocompleteList() shows and hides the list within
    // it.
    m_autocompleteHolder = new QWidget(m_editorArea);
    auto *holder = new QVBoxLayout(m_autocompleteHolder);
    // Below the first line of text, so that the bracket being typed stays readable.
    holder->setContentsMargins(8, 4 + 22, 8, 0);
    holder->addWidget(m_autocompleteList);
    editorGrid()->addWidget(m_autocompleteHolder, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    m_autocompleteHolder->show();
    restackOverlays();
    return m_autocompleteList;
}

QGridLayout *ComposerTextArea::editorGrid() const
{
    // The cast relies on the constructor having given m_editorArea a QGridLayout.
    return static_cast<QGridLayout *>(m_editorArea->layout());
}

// A new child widget starts on top of its siblings, so a hint first made after the autocomplete
// would cover it. Each raise() puts its widget on top, which leaves the last of the list highest;
// overlays not made yet are null and skipped.
void ComposerTextArea::restackOverlays()
{
    // Over the editor in one order however late each was made: the hint, the counter and its
    // button, then the autocomplete on top.
    for (QWidget *overlay : {m_lengthHint, m_trailing, m_autocompleteHolder}) {
        if (overlay)
            overlay->raise();
    }
}

// The one way by which text leaves this widget. It changes neither the editor nor m_state; both
// follow when the host answers with refresh().
void ComposerTextArea::writeText(const QString &text)
{
    m_host->setComposerText(text);
}

void ComposerTextArea::giveTheKeyboardBack()
{
    // Whatever is typed after an insertion goes on in the text.
    if (m_editor->isVisible())
        m_editor->setFocus(Qt::OtherFocusReason);
}

// Applies a state in an order that matters: first what depends on the difference from the previous
// state, then whether the area shows at all, then the text, and last the helpers derived from the
// text and the model's features.
void ComposerTextArea::refresh(const ComposerState &state)
{
    // On the first call there is no earlier state to compare with, so neither counts as changed.
    // Both must be read before m_state is overwritten.
    const bool modelChanged = m_hasState && state.currentModel.id != m_state.currentModel.id;
    const bool textChanged = m_hasState && state.text != m_state.text;
    m_state = state;
    m_hasState = true;
    // Tags offered for the old model may not suit the new one. Only the flags change here; the
    // palette window itself is hidden further down, where the flag is read.
    if (modelChanged) {
        m_showExpressionTagPicker = false;
        m_autocomplete.visible = false;
    }
    // Runs only when the text changed, so a refresh for another reason does not reopen a list that
    // was closed. It comes after the model reset, so if both change at once the new text starts
    // from a closed list.
    if (textChanged)
        m_autocomplete = ComposerRules::updatedBracketAutocomplete(
            m_autocomplete, m_state.text, m_state.currentModel.features.supportsFishControls);

    const Mode mode = m_state.workspaceMode;
    // Both conditions are needed: in voice-design mode with a model that lacks the feature, this
    // text area stays in use.
    const bool designCard =
        mode == Mode::voiceDesign && m_state.currentModel.features.supportsVoiceDesign;
    QuenlaDesign::setVisibleLazily(this, !designCard);
    // The rest is skipped while the area is hidden, so the editor may hold an older text. It
    // catches up at the next refresh that shows the area, because the check below compares with
    // the editor's own content and not with textChanged.
    if (designCard)
        return;
    const SpeechModelFeatures &features = m_state.currentModel.features;
    const QString &text = m_state.text;
    const bool needsVoice = ComposerRules::cloneNeedsVoice(mode, m_state.activeReferenceProfile);

    // Text that was typed comes back from the host unchanged and must not be set again:
    // setPlainText() drops the undo history and resets the cursor. After a real replacement the
    // cursor goes to the end, ready for more typing.
    if (m_editor->toPlainText() != text) {
        m_updatingEditor = true;
        m_editor->setPlainText(text);
        m_editor->moveCursor(QTextCursor::End);
        m_updatingEditor = false;
    }
    QuenlaDesign::setVisibleLazily(m_emptyState, ComposerRules::showsEmptyState(text, mode));
    QuenlaDesign::setVisibleLazily(m_placeholder, text.isEmpty());
    m_placeholder->setText(ComposerRules::placeholder(needsVoice, mode, features));

    // The effect itself serves as the record of whether the card is dimmed, so it is installed or
    // removed only on a change. Dimming is visual only and the editor still takes input. Setting a
    // null effect deletes the old one.
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(m_textCard->graphicsEffect());
    if (needsVoice && !opacity) {
        opacity = new QGraphicsOpacityEffect(m_textCard);
        opacity->setOpacity(0.6);
        m_textCard->setGraphicsEffect(opacity);
    } else if (!needsVoice && opacity) {
        m_textCard->setGraphicsEffect(nullptr);
    }

    const ComposerRules::ExpressionTagFamily family = ComposerRules::expressionTagFamily(features);
    const bool hasStrip = family != ComposerRules::ExpressionTagFamily::none;
    // Chips are remade only when the family changes. Going from a family with chips to none still
    // calls buildStrip(), which empties the existing strip; a model without chips does not cause a
    // strip to be made.
    if (family != m_stripFamily && (hasStrip || m_strip))
        buildStrip(family);
    m_stripFamily = family;
    if (m_strip)
        QuenlaDesign::setVisibleLazily(m_strip, hasStrip);

    const bool designing = mode == Mode::voiceDesign;
    // An existing hint is updated either way, but none is created just to be hidden.
    if (m_lengthHint || (designing && !text.isEmpty()))
        QuenlaDesign::setVisibleLazily(lengthHint(), designing && !text.isEmpty());
    if (designing && !text.isEmpty()) {
        const ComposerRules::LengthHint hint =
            ComposerRules::voiceDesignLengthHint(ComposerRules::wordCount(text));
        m_lengthHintText->setText(hint.message + QStringLiteral("  ") + hint.estimate);
        QuenlaDesign::setTextColor(
            m_lengthHintText, hint.band == ComposerRules::LengthHint::Band::good ? green()
                              : hint.band == ComposerRules::LengthHint::Band::tooShort
                                  ? orange()
                                  : QuenlaDesign::foreground(Foreground::secondary, palette()));
    }
    const qsizetype tags = ComposerRules::expressionTagCount(text);
    // The counter and the button appear for separate reasons. Two tags in the text with a model
    // without Fish controls show the counter alone; no tags with a model that has them show the
    // button alone.
    if (tags >= 1 || features.supportsFishControls)
        makeTrailing();
    if (m_tagCounter) {
        QuenlaDesign::setVisibleLazily(m_tagCounter, tags >= 1);
        m_tagCounter->setText(ComposerRules::tagCounterText(tags));
        QuenlaDesign::setVisibleLazily(m_paletteButton, features.supportsFishControls);
    }
    if (!features.supportsFishControls && m_palettePopup && m_palettePopup->isVisible())
        m_palettePopup->hide();
    // Catches the case the check above does not: the model changed, which cleared the flag, but
    // the new model has Fish controls too.
    if (!m_showExpressionTagPicker && m_palettePopup && m_palettePopup->isVisible())
        m_palettePopup->hide();
    updateAutocompleteList();
}

void ComposerTextArea::buildStrip(ComposerRules::ExpressionTagFamily family)
{
    // Makes sure that m_stripLayout exists before it is emptied and refilled.
    strip();
    deleteRows(m_stripLayout);
    QWidget *content = m_stripLayout->parentWidget();
    for (const ComposerRules::TagChip &tagChip : ComposerRules::quickInsertChips(family)) {
        QPushButton *button = chip(tagChip.title, tagChip.help, content);
        button->setObjectName(QStringLiteral("tagChip"));
        insertsWithoutFocus(button);
        // The chip is captured by value, since the list it came from is gone after the loop. The
        // text is read from m_state at the click, so the chip is applied to the latest text.
        connect(button, &QPushButton::clicked, this, [this, tagChip] {
            writeText(ComposerRules::applyingChip(m_state.text, tagChip));
            giveTheKeyboardBack();
        });
        m_stripLayout->addWidget(button);
    }
    if (family == ComposerRules::ExpressionTagFamily::fish) {
        QPushButton *more =
            chip(QStringLiteral("More"), QStringLiteral("Browse all expression tags"), content);
        more->setObjectName(QStringLiteral("moreTagsButton"));
        insertsWithoutFocus(more);
        more->setIcon(QuenlaIcons::icon(QStringLiteral("ellipsis")));
        connect(more, &QPushButton::clicked, this, &ComposerTextArea::showExpressionTagPalette);
        m_stripLayout->addWidget(more);
    } else if (family == ComposerRules::ExpressionTagFamily::chatterboxTurbo) {
        QLabel *info =
            symbolLabel(QStringLiteral("info.circle.fill"),
                        QuenlaDesign::foreground(Foreground::secondary, palette()), 12, content);
        info->setToolTip(QStringLiteral("Add natural reactions like [laugh] or [sigh]. Use "
                                        "sparingly for best results."));
        m_stripLayout->addWidget(info);
    }
    m_stripLayout->addStretch(1);
}

// Shows the list only if the bracket state asks for it and the model has Fish controls. A hidden
// list keeps its rows along with m_autocompleteRows, so reopening it with the same content needs
// no rebuilding.
void ComposerTextArea::updateAutocompleteList()
{
    const bool shows = m_autocomplete.visible && m_state.currentModel.features.supportsFishControls;
    if (shows)
        autocompleteList();
    if (m_autocompleteList)
        QuenlaDesign::setVisibleLazily(m_autocompleteList, shows);
    if (!shows)
        return;
    auto rows = std::make_pair(ComposerRules::visibleAutocompleteRows(m_autocomplete),
                               ComposerRules::showsAutocompleteHint(m_autocomplete));
    // The pair holds everything the list displays, rows and hint alike, so equal pairs mean the
    // widgets can stay. Anything new shown in the list has to join this comparison, or it would
    // not be updated.
    if (m_autocompleteRows == rows)
        return;
    m_autocompleteRows = rows;
    QLayout *list = m_autocompleteList->layout();
    deleteRows(list);
    for (const ComposerRules::ExpressionTag &tag : rows.first) {
        auto *row = new QPushButton(m_autocompleteList);
        row->setObjectName(QStringLiteral("autocompleteRow"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, since its labels are child widgets, so a screen
        // reader needs the name set here.
        row->setAccessibleName(tag.label);
        insertsWithoutFocus(row);
        row->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"
                           "QPushButton:hover { background: rgba(128,128,128,0.15); }"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 6, 12, 6);
        QLabel *name = QuenlaDesign::pointTextLabel(u'[' + tag.label + u']', 0, QFont::Normal,
                                                    Foreground::primary, row);
        QFont mono = name->font();
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        name->setFont(mono);
        // Lets hover and clicks pass through the label to the row button beneath it.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(name);
        if (!tag.description.isEmpty()) {
            rowLayout->addStretch(1);
            QLabel *description = QuenlaDesign::pointTextLabel(tag.description, 8.5, QFont::Normal,
                                                               Foreground::tertiary, row);
            description->setAttribute(Qt::WA_TransparentForMouseEvents);
            rowLayout->addWidget(description);
        }
        // A push button sizes itself by its own text and icon, not by a layout placed inside it.
        // Without this the row would not allow for the height of its labels.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        const QString label = tag.label;
        connect(row, &QPushButton::clicked, this, [this, label] {
            // Completes against the text at the time of the click. If there is nothing to
            // complete, the text and the list stay as they are.
            const std::optional<QString> completed =
                ComposerRules::completingBracketTag(m_state.text, label);
            if (!completed)
                return;
            // Closed before the text is sent: should refresh() run within writeText(), it starts
            // from a closed list, and updateAutocompleteList() returns before deleting rows while
            // the list is hidden, among them the row whose click is being handled.
            m_autocomplete.visible = false;
            writeText(*completed);
            giveTheKeyboardBack();
        });
        list->addWidget(row);
    }
    if (rows.second) {
        auto *divider = new QFrame(m_autocompleteList);
        divider->setFrameShape(QFrame::HLine);
        list->addWidget(divider);
        QLabel *hint =
            QuenlaDesign::pointTextLabel(QStringLiteral("Press ] to insert custom tag"), 8.5,
                                         QFont::Normal, Foreground::tertiary, m_autocompleteList);
        hint->setObjectName(QStringLiteral("autocompleteHint"));
        hint->setContentsMargins(12, 6, 12, 6);
        list->addWidget(hint);
    }
    // Fits the height to the new rows; the width stays fixed.
    m_autocompleteList->adjustSize();
}

void ComposerTextArea::showExpressionTagPalette()
{
    if (!m_state.currentModel.features.supportsFishControls)
        return;
    m_showExpressionTagPicker = true;
    // The palette is made once and reused. Its hidden signal clears the flag whichever way it
    // closes, so the button's toggle stays right.
    if (!m_palettePopup) {
        m_palettePopup = new ExpressionTagPalette(this);
        connect(m_palettePopup, &ExpressionTagPalette::hidden, this,
                [this] { m_showExpressionTagPicker = false; });
        connect(m_palettePopup, &ExpressionTagPalette::tagChosen, this,
                [this](const QString &label) {
                    writeText(ComposerRules::appendingTag(m_state.text, label));
                    m_palettePopup->hide();
                    giveTheKeyboardBack();
                });
    }
    // The button exists by now, because refresh() makes it whenever the area shows a model with
    // Fish controls. The palette's bottom right corner is put on the button's top right corner:
    // with that corner at (900, 700) and a palette of, say, 300 × 400, its top left lands at (600,
    // 300).
    const QPoint anchor = m_paletteButton->mapToGlobal(QPoint(m_paletteButton->width(), 0));
    m_palettePopup->move(
        anchor - QPoint(ExpressionTagPalette::kSize.width(), ExpressionTagPalette::kSize.height()));
    m_palettePopup->show();
}

} // namespace quenla

/*
 * Builds the strip above the queue as a thin view over QueueViewState: typing, Return and clicks
 * go out as calls on the state, and refresh() reads the state and the queue back into the widgets.
 * The bar keeps no data of its own beyond widget pointers, so refresh() may run at any time once
 * the constructor has made the widgets. The text field is a plain text edit whose size hint
 * follows its count of laid-out lines within a fixed range, and it reports Return as a signal
 * instead of breaking the line.
 */
#include "ui/queue/QueueTopBar.h"

#include "queue/BatchQueue.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ControlPill.h"
#include "workspace/queue/QueueRowRules.h"
#include "workspace/queue/QueueViewState.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

namespace {

// Top and bottom padding together: the style sheet puts half of it, 5px, on each side, and
// sizeHint() adds the whole 10 to the height.
constexpr int kFieldPadding = 10;

} // namespace

GrowingTextEdit::GrowingTextEdit(int minimumLines, int maximumLines, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_minimumLines(minimumLines)
    , m_maximumLines(maximumLines)
{
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 10px; "
                                 "padding: %1px; background: palette(base); }")
                      .arg(kFieldPadding / 2));
    // With a fixed vertical policy the layout gives exactly the height of sizeHint(), so the field
    // grows only when the hint is asked for again.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Layouts keep the last hint until updateGeometry() tells them it is stale. A new width can
    // rewrap the text without changing it, so the document's size is watched as well as its text.
    connect(this, &QPlainTextEdit::textChanged, this, &QWidget::updateGeometry);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &QWidget::updateGeometry);
}

int GrowingTextEdit::shownLines() const
{
    int lines = 0;
    // A block is one paragraph and may wrap over several lines. One that has no lines laid out yet
    // still counts as one. Two paragraphs, the first wrapped over three lines, give 4.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // std::clamp needs the minimum to be no greater than the maximum, so the constructor must be
    // given them in that order.
    return std::clamp(lines, m_minimumLines, m_maximumLines);
}

QSize GrowingTextEdit::sizeHint() const
{
    // With a line spacing of 16 and a document margin of 4, one line gives 16 + 10 + 8 + 2 = 36
    // and four lines give 84. minimumSizeHint() returns the same size, so a layout does not
    // squeeze the field below its lines.
    const int height = shownLines() * fontMetrics().lineSpacing() + kFieldPadding +
                       int(2 * document()->documentMargin()) + 2;
    return {200, height};
}

QueueInlineField::QueueInlineField(QWidget *parent)
    : GrowingTextEdit(1, 4, parent)
{
    setObjectName(QStringLiteral("queueInlineField"));
    setPlaceholderText(QStringLiteral("Type text to add to queue..."));
    setAccessibleName(QStringLiteral("Type text to add to queue..."));
    setFont(QuenlaDesign::systemFont(13));
}

void QueueInlineField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shift is tested as a bit, so it breaks the line in combination with other modifiers too.
        // The plain case below compares the whole set and admits the keypad flag, which the
        // keypad's Enter key carries.
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
        } else if (event->modifiers() == Qt::NoModifier ||
                   event->modifiers() == Qt::KeypadModifier) {
            emit submitted();
        } else {
            GrowingTextEdit::keyPressEvent(event);
            return;
        }
        event->accept();
        return;
    }
    GrowingTextEdit::keyPressEvent(event);
}

QueueTopBar::QueueTopBar(QueueViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(12);

    auto *first = new QHBoxLayout();
    first->setSpacing(8);
    m_field = new QueueInlineField(this);
    first->addWidget(m_field, 1);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("queueAddButton"));
    m_add->setIcon(QuenlaIcons::icon(QStringLiteral("plus.circle.fill"),
                                     palette().color(QPalette::Highlight)));
    m_add->setIconSize(QSize(24, 24));
    m_add->setFixedSize(32, 32);
    m_add->setAutoRaise(true);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setAccessibleName(QStringLiteral("Add text to queue"));
    m_add->setToolTip(QStringLiteral("Add this text with the selected model and voice"));
    first->addWidget(m_add);
    rows->addLayout(first);

    auto *second = new QHBoxLayout();
    second->setSpacing(8);
    m_addEditorText = new QPushButton(QStringLiteral("Add Editor Text"), this);
    m_addEditorText->setIcon(QuenlaIcons::icon(QStringLiteral("text.badge.plus")));
    m_addEditorText->setFont(QuenlaDesign::systemFont(12));
    second->addWidget(m_addEditorText);
    m_voice = new ControlPill(QStringLiteral("Voice"), QString(), this);
    m_voice->setObjectName(QStringLiteral("queueVoicePill"));
    second->addWidget(m_voice);
    second->addStretch(1);
    m_count = QuenlaDesign::textLabel(QString(), QuenlaDesign::TextRole::caption,
                                      QuenlaDesign::Foreground::secondary, this);
    m_count->setObjectName(QStringLiteral("queueItemCount"));
    second->addWidget(m_count);
    rows->addLayout(second);

    // Typing updates the state, which may in turn call refresh(). By then the field and the state
    // hold the same text, so refresh() leaves the field alone and the round trip ends.
    connect(m_field, &QPlainTextEdit::textChanged, this,
            [this] { m_state.setInlineText(m_field->toPlainText()); });
    connect(m_field, &QueueInlineField::submitted, this, [this] { m_state.submitInlineText(); });
    connect(m_add, &QToolButton::clicked, this, [this] { m_state.submitInlineText(); });
    connect(m_addEditorText, &QPushButton::clicked, this, [this] { m_state.addCurrentText(); });
    connect(m_voice, &QToolButton::clicked, this, [this] { m_state.setShowVoicePicker(true); });
    connect(&m_state, &QueueViewState::inlineTextChanged, this, &QueueTopBar::refresh);
    connect(&m_state, &QueueViewState::inputsChanged, this, &QueueTopBar::refresh);
    connect(&m_state.queue(), &BatchQueue::blocksChanged, this, &QueueTopBar::refresh);
    // The signals tell only of later changes, so the first state is read here, after every widget
    // exists.
    refresh();
}

// Reads everything afresh whichever signal called it. The field is compared first because
// setPlainText() would reset the cursor and the undo history on every keystroke.
void QueueTopBar::refresh()
{
    // The field changes only when the state moved away from what it shows (an added text).
    if (m_field->toPlainText() != m_state.inlineText())
        m_field->setPlainText(m_state.inlineText());
    m_add->setEnabled(m_state.canSubmitInlineText());
    m_voice->setVisible(m_state.showsVoicePill());
    m_voice->setValue(m_state.queueVoiceLabel());
    m_voice->setAccessibleName(QStringLiteral("Voice: ") + m_state.queueVoiceLabel());
    const size_t count = m_state.queue().blocks().size();
    // An empty queue hides the count instead of showing zero.
    m_count->setVisible(count > 0);
    m_count->setText(QueueRowRules::itemCountText(qsizetype(count)));
}

} // namespace quenla

/*
 * Handles keys, mouse and clipboard for the script's text, where a chip is one placeholder
 * character with a format of its own. Typed triggers and presses on pills become requests to the
 * controller, made from a zero timer once the event has been handled; other input goes on to
 * QTextEdit. Between events it remembers a "(" that may become a pair, a pill being held and the
 * last press on a pill. The coordinator may be gone before the edit, so its pointer is tested
 * before use, and while it is building a long script, input that could edit the text makes it
 * finish first.
 */
#include "ui/script/ScriptTextEdit.h"

#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptTextAccessible.h"
#include "ui/script/ScriptTextLayout.h"
#include "ui/script/ScriptTextView.h"
#include "workspace/script/ScriptChipRules.h"
#include "workspace/script/ScriptEditorController.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

using namespace ScriptChipFormats;

// Shift is left out, so a paste chord matches with or without it, while Ctrl+Alt+V does not.
constexpr Qt::KeyboardModifiers kCommandModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Ctrl+V and Ctrl+Shift+V: both paste the same way.
bool isPasteChord(const QKeyEvent *event)
{
    return event->key() == Qt::Key_V &&
           (event->modifiers() & kCommandModifiers) == Qt::ControlModifier;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock ||
           key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// Centred under the rect with a gap of 4, in whatever coordinates the rect has.
QPointF anchorBelow(const QRectF &rect)
{
    return {rect.center().x(), rect.bottom() + 4};
}

} // namespace

ScriptTextEdit::ScriptTextEdit(ScriptTextView &coordinator, QWidget *parent)
    : QTextEdit(parent)
    , m_coordinator(&coordinator)
{
    // The reader's view of the text first: a new layout tells the text's readers, a screen
    // reader among them, that the whole text changed.
    installScriptTextAccessibility();
    ScriptTextLayout::install(*document(), viewport());
}

// Null once the coordinator is gone; the screen reader's reading then gives pills no words.
const SpeakerPillAppearance *ScriptTextEdit::pillAppearance() const
{
    return m_coordinator ? &m_coordinator->pillAppearance() : nullptr;
}

std::optional<ScriptTextEdit::PillHit> ScriptTextEdit::pillAt(QPointF viewportPoint) const
{
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF point = viewportPoint + offset;
    const int position = document()->documentLayout()->hitTest(point, Qt::ExactHit);
    // The last position belongs to the separator that ends the document and is never a chip.
    if (position < 0 || position >= document()->characterCount() - 1)
        return std::nullopt;
    if (document()->characterAt(position) != QChar::ObjectReplacementCharacter)
        return std::nullopt;
    const QTextBlock block = document()->findBlock(position);
    QTextCursor cursor(document());
    // A cursor reports the format of the character before it, so it has to stand after the
    // placeholder to read the pill's format.
    cursor.setPosition(position + 1);
    const std::optional<QUuid> id = pillSpeakerID(cursor.charFormat());
    if (!id || !block.layout())
        return std::nullopt;
    const int inBlock = position - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(inBlock);
    if (!line.isValid())
        return std::nullopt;
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    const qreal left = line.cursorToX(inBlock);
    const qreal right = line.cursorToX(inBlock + 1);
    const QRectF inDocument(blockRect.x() + left, blockRect.y() + line.y(), right - left,
                            line.height());
    // The hit test answers with a position, not a box, so the point is checked against the pill's
    // own box on its line.
    if (!inDocument.contains(point))
        return std::nullopt;
    const QRectF inViewport = inDocument.translated(-offset);
    // The rect is given in the coordinator's coordinates, as caretRect() does, so that both kinds
    // of anchor agree. mapTo() needs that view to be an ancestor of the viewport.
    QWidget *view = m_coordinator ? static_cast<QWidget *>(m_coordinator.data()) : viewport();
    const QPointF topLeft = viewport()->mapTo(view, inViewport.topLeft().toPoint());
    return PillHit{*id, position, QRectF(topLeft, inViewport.size())};
}

QRectF ScriptTextEdit::caretRect() const
{
    QRect rect = cursorRect();
    if (rect.width() < 2)
        rect.setWidth(2);
    QWidget *view = m_coordinator ? static_cast<QWidget *>(m_coordinator.data()) : viewport();
    return QRectF(viewport()->mapTo(view, rect.topLeft()), rect.size());
}

bool ScriptTextEdit::event(QEvent *event)
{
    // While a long script is still being made whole, what would edit the text waits for it.
    if (m_coordinator && m_coordinator->isBuilding()) {
        const QEvent::Type type = event->type();
        // A modifier pressed alone changes nothing and does not force the build to finish. Other
        // keys do, even those that only move the caret.
        const bool edits =
            (type == QEvent::KeyPress && !isModifierKey(static_cast<QKeyEvent *>(event)->key())) ||
            type == QEvent::InputMethod || type == QEvent::ContextMenu || type == QEvent::Drop;
        if (edits)
            m_coordinator->finishBuild();
    }
    // The find bar and the paste chords belong to the text before any window shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Find) || isPasteChord(key)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent() then handles, instead of firing a shortcut.
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void ScriptTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Returning before the pending "(" is touched lets Shift be released and pressed again between
    // the two parentheses of "((".
    if (isModifierKey(event->key())) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // The flag is taken and cleared up front, so a key typed between two "(" breaks the pair.
    const bool pendingOpenParen = m_pendingOpenParen;
    m_pendingOpenParen = false;
    if (event->matches(QKeySequence::Find)) {
        if (m_coordinator)
            m_coordinator->openFindBar();
        return;
    }
    if (isPasteChord(event)) {
        paste();
        return;
    }
    // With Ctrl or Meta held the key counts as having no text, so Ctrl+/ does not ask for the
    // speaker command.
    const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const QString text = chord ? QString() : event->text();
    if (text == u"/") {
        present(Command::speaker);
        return;
    }
    if (text == u"[" && m_coordinator && m_coordinator->offersExpressionTags()) {
        present(Command::tag);
        return;
    }
    if (text == u"(") {
        // The first "(" is already in the text. The second removes it and is not typed itself, so
        // "((" leaves neither behind. If the caret has moved and no "(" stands before it, this one
        // is typed and may start a new pair.
        if (pendingOpenParen && removePrecedingOpenParen()) {
            present(Command::pronunciation);
            return;
        }
        QTextEdit::keyPressEvent(event);
        m_pendingOpenParen = true;
        return;
    }
    // The "]" has to be in the text before the conversion, which expects it just before the caret.
    QTextEdit::keyPressEvent(event);
    if (text == u"]")
        tryAutoConvertExpressionTag();
}

void ScriptTextEdit::present(Command command)
{
    // The caret is measured when the timer fires, after the key has been dealt with. Passing
    // `this` as context cancels the call if the edit is destroyed first, and the coordinator is
    // tested again because it may go in the meantime.
    QTimer::singleShot(0, this, [this, command] {
        if (!m_coordinator)
            return;
        ScriptEditorController &controller = m_coordinator->controller();
        const QPointF anchor = anchorBelow(caretRect());
        switch (command) {
        case Command::speaker:
            controller.requestSpeakerCommand(anchor);
            break;
        case Command::tag:
            controller.requestTagCommand(anchor);
            break;
        case Command::pronunciation:
            controller.requestPronunciationCommand(anchor);
            break;
        }
    });
}

bool ScriptTextEdit::removePrecedingOpenParen()
{
    QTextCursor cursor = textCursor();
    const int caret = cursor.selectionStart();
    if (caret <= 0 || caret >= document()->characterCount() ||
        document()->characterAt(caret - 1) != u'(')
        return false;
    // Setting the position drops any selection in this copy of the cursor; otherwise
    // deletePreviousChar() would delete the selected text instead of the "(".
    cursor.setPosition(caret);
    cursor.deletePreviousChar();
    setTextCursor(cursor);
    return true;
}

void ScriptTextEdit::tryAutoConvertExpressionTag()
{
    const int caret = textCursor().position();
    if (caret <= 1)
        return;
    // Only the last 40 characters can hold a name short enough.
    int open = -1;
    // The search starts before the typed "]" and stops at the nearest "[". The farthest one
    // accepted stands at caret - 41, which leaves 39 characters for the name.
    for (int i = caret - 2; i >= 0 && i >= caret - 41; --i) {
        if (document()->characterAt(i) == u'[') {
            open = i;
            break;
        }
    }
    if (open < 0)
        return;
    QString between;
    for (int i = open + 1; i < caret - 1; ++i)
        between += document()->characterAt(i);
    // Text that is not accepted as a tag name stays as typed.
    const std::optional<QString> name = ScriptChipRules::typedTagName(between);
    if (!name)
        return;
    QTextCursor cursor(document());
    // For "[sad]" at the start of the text the caret is 5 and open is 0. The name is read from
    // positions 1 to 3, and the range 0 to 5 becomes one placeholder whose format carries the
    // name.
    cursor.setPosition(open);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), expressionTagFormat(*name));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void ScriptTextEdit::mousePressEvent(QMouseEvent *event)
{
    const std::optional<PillHit> pill =
        event->button() == Qt::LeftButton ? pillAt(event->position()) : std::nullopt;
    if (!pill) {
        m_lastPillPress.reset();
        QTextEdit::mousePressEvent(event);
        return;
    }
    // A press on a pill does not reach QTextEdit, so the caret and selection stay as they were.
    // Until the release, mouse moves are swallowed too, or the drag would select text.
    m_pillPressed = true;
    m_lastPillPress = PillPress{pill->position, event->globalPosition(), event->timestamp()};
    event->accept();
    askForPill(*pill, PillRequest::quickSwitch);
}

void ScriptTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    const std::optional<PillHit> pill =
        event->button() == Qt::LeftButton ? pillAt(event->position()) : std::nullopt;
    if (!pill) {
        QTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    m_pillPressed = true;
    // Forgetting the first press keeps takeSecondPillPress() from counting it towards another
    // double click.
    m_lastPillPress.reset();
    event->accept();
    askForPill(*pill, PillRequest::edit);
}

// Judges a press by its global position, so the press need not have been delivered to this widget.
// True means that it completed a double click on a pill and the edit request is on its way.
bool ScriptTextEdit::takeSecondPillPress(const QMouseEvent &press)
{
    if (!m_lastPillPress || press.button() != Qt::LeftButton)
        return false;
    const PillPress first = *m_lastPillPress;
    // The first press is used up whatever the outcome, so a failed match cannot pair with a later
    // press.
    m_lastPillPress.reset();
    // The same test the platform makes for a double click: soon enough, and near enough.
    const QStyleHints *hints = QGuiApplication::styleHints();
    // Timestamps are unsigned, so the order is tested before subtracting; an earlier press would
    // otherwise wrap to a huge difference. Presses at 1000 and 1300 are 300 apart and pass an
    // interval of 400.
    if (press.timestamp() < first.timestamp ||
        press.timestamp() - first.timestamp > quint64(hints->mouseDoubleClickInterval()))
        return false;
    const QPointF moved = press.globalPosition() - first.globalPoint;
    if (std::max(std::abs(moved.x()), std::abs(moved.y())) > hints->mouseDoubleClickDistance())
        return false;
    const std::optional<PillHit> pill = pillAt(viewport()->mapFromGlobal(press.globalPosition()));
    // Both presses must fall on the same placeholder; two pills side by side do not make a double
    // click.
    if (!pill || pill->position != first.position)
        return false;
    askForPill(*pill, PillRequest::edit);
    return true;
}

void ScriptTextEdit::askForPill(const PillHit &hit, PillRequest request)
{
    // The hit is copied, so the request carries the position and rect found at the press, even if
    // the text scrolls before the timer fires.
    QTimer::singleShot(0, this, [this, hit, request] {
        if (!m_coordinator)
            return;
        ScriptEditorController &controller = m_coordinator->controller();
        if (request == PillRequest::edit)
            controller.requestPillEdit(hit.speakerID, hit.position, 1, anchorBelow(hit.rect));
        else
            controller.requestPillQuickSwitch(hit.speakerID, hit.position, 1,
                                              anchorBelow(hit.rect));
    });
}

void ScriptTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pillPressed) {
        event->accept();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void ScriptTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pillPressed) {
        m_pillPressed = false;
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void ScriptTextEdit::wrapToViewport()
{
    // The text edit wraps its text anew on the viewport's resize events, but a viewport whose
    // margins change while the window is being shown gets none: Qt drops a resize made while
    // the pending one is delivered. Its text would keep the width of before and run past the
    // column's edge, so the resize is delivered here.
    // A view not yet shown has no width of its own yet: the text is laid out when it is shown, at
    // the width it then has (laid out at a made-up narrow one, a long line is a million lines).
    if (!viewport()->isVisible() || document()->pageSize().width() == viewport()->width())
        return;
    QResizeEvent resize(viewport()->size(), QSize());
    // sendEvent() delivers at once, so the resize has passed through viewportEvent(), column rule
    // included, before this returns.
    QCoreApplication::sendEvent(viewport(), &resize);
}

// Serves edits that arrive as calls rather than events, such as a screen reader's replaceText(),
// which event() cannot hold back.
void ScriptTextEdit::finishText()
{
    if (m_coordinator)
        m_coordinator->finishBuild();
}

bool ScriptTextEdit::viewportEvent(QEvent *event)
{
    // Drops and the context menu reach the viewport, not the edit.
    if (m_coordinator && m_coordinator->isBuilding() &&
        (event->type() == QEvent::Drop || event->type() == QEvent::ContextMenu))
        m_coordinator->finishBuild();
    const bool handled = QTextEdit::viewportEvent(event);
    // The column rule runs after QTextEdit has handled the resize, and the base class's answer is
    // still the one returned.
    if (event->type() == QEvent::Resize && m_coordinator)
        m_coordinator->applyColumnRule();
    return handled;
}

bool ScriptTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText();
}

QMimeData *ScriptTextEdit::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    const QTextCursor cursor = textCursor();
    // A plain selectedText() would put bare placeholder characters on the clipboard in place of
    // the chips, so the coordinator writes the range as markup. The caller takes ownership of the
    // returned data.
    data->setText(m_coordinator
                      ? m_coordinator->markup(cursor.selectionStart(), cursor.selectionEnd())
                      : cursor.selectedText());
    return data;
}

void ScriptTextEdit::insertFromMimeData(const QMimeData *source)
{
    // Text inserted between two typed "(" breaks the pair, just as another key would.
    m_pendingOpenParen = false;
    if (!source || !source->hasText())
        return;
    // Only the plain text of the source is used, so formatting from other programs does not come
    // in.
    if (m_coordinator)
        m_coordinator->pasteText(source->text());
    else
        textCursor().insertText(source->text());
}

} // namespace quenla

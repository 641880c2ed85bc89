/*
 * Presents the script's text to assistive technologies with its chips spelled out, and lets them
 * move, select and edit through that text. One walk over the document builds the reading and a
 * table of chips, and converting between caret positions and offsets is a binary search in that
 * table. The accessible object turns the offsets it is given into positions before it moves a
 * cursor, and turns positions back into offsets for its answers. The reading is cached and dropped
 * when the document, its text or the speakers' names change, so a reference to it must not be used
 * after an edit.
 */
#include "ui/script/ScriptTextAccessible.h"

#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextWalk.h"
#include "ui/script/SpeakerPillAppearance.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <optional>

namespace quenla {

using namespace ScriptChipFormats;

ScriptTextReading::ScriptTextReading(const QTextDocument &document, const ChipWords &words)
{
    // characterCount() includes the separator that ends the last block, so the last caret position
    // is one less.
    m_positions = std::max(0, document.characterCount() - 1);
    int extra = 0; // offset minus position so far
    ScriptTextWalk::document(
        document, 0, INT_MAX, [&](QStringView text, int) { m_text += text; },
        [&](const QTextCharFormat &chip, int position) {
            const QString chipWords = words(chip);
            m_chips.push_back({position, position + extra, int(chipWords.size())});
            m_text += chipWords;
            // The words stand in for one placeholder, hence the minus one. In "A", a chip reading
            // "Ann", "B", the chip has position 1, offset 1 and length 3, the text is "AAnnB" and
            // extra becomes 2. A chip without words lowers extra by one.
            extra += int(chipWords.size()) - 1;
        });
    // A line break inside a block reads as one too.
    m_text.replace(QChar::LineSeparator, u'\n');
}

const ScriptTextReading::Chip *ScriptTextReading::lastChipBefore(int value, bool byOffset) const
{
    // The search needs the chips in order. Both keys keep the order of the walk, though chips
    // without words can share an offset. The pointer returned stays good because the table does
    // not change after the constructor.
    const auto after = std::upper_bound(m_chips.begin(), m_chips.end(), value,
                                        [byOffset](int v, const Chip &chip) {
                                            return v < (byOffset ? chip.offset : chip.position);
                                        });
    return after == m_chips.begin() ? nullptr : &*(after - 1);
}

int ScriptTextReading::offsetOf(int position) const
{
    position = std::clamp(position, 0, m_positions);
    // The chips whose placeholders stand before the position.
    const Chip *chip = lastChipBefore(position - 1, false);
    // With no chip before it, a position and its offset are the same number.
    if (!chip)
        return position;
    // Counts on from the end of the last chip's words. With "Ann" at position 1, position 2 gives
    // 1 + 3 + (2 - 1 - 1) = 4, the offset of "B".
    return chip->offset + chip->length + (position - chip->position - 1);
}

int ScriptTextReading::positionAt(int offset, bool after) const
{
    offset = std::clamp(offset, 0, length());
    const Chip *chip = lastChipBefore(offset, true);
    // Two chips without words at positions 3 and 4 can both have offset 3. The search lands on the
    // second, and stepping back gives position 3, before both.
    while (chip && chip->length == 0 && chip != m_chips.data() && (chip - 1)->offset == offset)
        --chip; // of empty chips at one offset, the first
    if (!chip)
        return offset;
    // At the first letter of a chip the answer is the position before it even with `after`, so a
    // range that ends where a chip starts leaves that chip out.
    if (offset == chip->offset)
        return chip->position;
    if (offset < chip->offset + chip->length)
        return chip->position + (after ? 1 : 0);
    // The reverse of offsetOf(): with "Ann" at position 1, offset 4 gives 1 + 1 + (4 - 1 - 3) = 2.
    return chip->position + 1 + (offset - chip->offset - chip->length);
}

std::optional<ScriptTextReading::Words> ScriptTextReading::chipWordsAt(int offset) const
{
    const Chip *chip = lastChipBefore(offset, true);
    // The end is exclusive, so a chip without words never matches.
    if (!chip || offset >= chip->offset + chip->length)
        return std::nullopt;
    return Words{chip->offset, chip->length};
}

namespace {

// The script's text edit as a screen reader reads and edits it: its text interface speaks
// ScriptTextReading's offsets, so the caret a reader hears and the text it reads around it agree.
class ScriptTextAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit ScriptTextAccessible(ScriptTextEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
    }

    // The object has several base classes at different addresses. Each cast must name its
    // interface before the pointer becomes void, or Qt would call through the wrong base.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectableText = true;
        state.multiLine = true;
        if (edit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return reading().text();
        return QAccessibleWidget::text(kind);
    }

    // Text
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        const QTextCursor cursor = edit()->textCursor();
        if (index != 0 || !cursor.hasSelection())
            return;
        const ScriptTextReading &words = reading();
        *start = words.offsetOf(cursor.selectionStart());
        *end = words.offsetOf(cursor.selectionEnd());
    }
    // A text cursor holds one selection at most, so index 0 is the only one served and adding a
    // selection replaces the current one.
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index != 0)
            return;
        QTextCursor cursor = edit()->textCursor();
        cursor.clearSelection();
        edit()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        const ScriptTextReading &words = reading();
        // A selection that reaches into a chip's words takes the whole chip.
        const bool forward = start <= end;
        const int from = words.positionAt(std::min(start, end));
        const int to = words.positionAt(std::max(start, end), true);
        // The anchor is set first and the caret second, so a selection given with start after end
        // keeps its caret at the front.
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(forward ? from : to);
        cursor.setPosition(forward ? to : from, QTextCursor::KeepAnchor);
        edit()->setTextCursor(cursor);
    }
    int cursorPosition() const override
    {
        return reading().offsetOf(edit()->textCursor().position());
    }
    void setCursorPosition(int offset) override
    {
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(reading().positionAt(offset));
        edit()->setTextCursor(cursor);
    }
    QString text(int start, int end) const override
    {
        const ScriptTextReading &words = reading();
        // A negative end, or one past the text, means up to the end. The start is then held within
        // 0 and that end, so a start beyond it gives an empty string.
        if (end < 0 || end > words.length())
            end = words.length();
        start = std::clamp(start, 0, end);
        return words.text().mid(start, end - start);
    }
    int characterCount() const override { return reading().length(); }
    QRect characterRect(int offset) const override
    {
        const ScriptTextReading &words = reading();
        const int position = words.positionAt(offset);
        const QRect from = edit()->cursorRect(cursorAt(position));
        const QRect to = edit()->cursorRect(cursorAt(position + 1));
        QRect rect = from;
        // The character spans to the next caret on its line; a chip's words share its width.
        if (to.top() == from.top() && to.left() > from.left())
            rect.setRight(to.left() - 1);
        // A chip is one character to the layout, so its width is divided evenly among its letters.
        // For a chip of 4 letters, 40 pixels wide from x = 100, the letter at index 1 runs from
        // 110 to 119.
        if (const auto chip = words.chipWordsAt(offset); chip && chip->length > 1) {
            const int left = rect.left();
            const int width = rect.width();
            const int index = offset - chip->offset;
            rect.setLeft(left + width * index / chip->length);
            rect.setRight(left + width * (index + 1) / chip->length - 1);
        }
        return QRect(edit()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = edit()->viewport()->mapFromGlobal(point);
        // The layout's hit test works in document coordinates, so the scrolled distance is added.
        // An exact hit gives -1 where no text lies under the point, and that is passed on.
        const QPointF inDocument(local.x() + edit()->horizontalScrollBar()->value(),
                                 local.y() + edit()->verticalScrollBar()->value());
        const int position =
            edit()->document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
        return position < 0 ? -1 : reading().offsetOf(position);
    }
    void scrollToSubstring(int start, int end) override
    {
        const ScriptTextReading &words = reading();
        const QRect first = edit()->cursorRect(cursorAt(words.positionAt(start)));
        const QRect last = edit()->cursorRect(cursorAt(words.positionAt(end, true)));
        const QRect span = first.united(last);
        QScrollBar *bar = edit()->verticalScrollBar();
        const int height = edit()->viewport()->height();
        // The rects are relative to the viewport, so a negative top lies above the visible part.
        // Below it, the smaller distance wins: with a height of 200 and a span from 150 to 450 the
        // bar moves by 150, not 250, which keeps the start of a tall span in sight.
        if (span.top() < 0)
            bar->setValue(bar->value() + span.top());
        else if (span.bottom() > height)
            bar->setValue(bar->value() + std::min(span.top(), span.bottom() - height));
    }
    QString attributes(int offset, int *start, int *end) const override
    {
        // No formatting is reported: the whole text counts as one run with no attributes.
        Q_UNUSED(offset);
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Editable text: a range that reaches into a chip's words takes the whole chip.
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        if (edit()->isReadOnly())
            return;
        // A script still being built is finished before the reading is taken, so that the offsets
        // are looked up in the text that will be edited.
        edit()->finishText();
        const ScriptTextReading &words = reading();
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(words.positionAt(std::min(start, end)));
        cursor.setPosition(words.positionAt(std::max(start, end), true), QTextCursor::KeepAnchor);
        // The insertion replaces the selected range, and an empty text just deletes it. The base
        // format keeps the new text from taking on the format of a chip beside it.
        cursor.insertText(text, baseCharFormat());
    }

private:
    // The cast holds because scriptTextInterface() makes this object for a ScriptTextEdit only.
    ScriptTextEdit *edit() const { return static_cast<ScriptTextEdit *>(widget()); }

    QTextCursor cursorAt(int position) const
    {
        QTextCursor cursor(edit()->document());
        // characterRect() asks for the position after the last one too, so the position is held to
        // what the document has.
        cursor.setPosition(std::clamp(position, 0, edit()->document()->characterCount() - 1));
        return cursor;
    }

    // A reader asks several times for every key and caret move: the reading is made again only
    // after the text or the speakers' names changed, not on every question.
    const ScriptTextReading &reading() const
    {
        const QTextDocument *document = edit()->document();
        const SpeakerPillAppearance *appearance = edit()->pillAppearance();
        const int names = appearance ? appearance->revision() : -1;
        if (document != m_readDocument.data()) {
            m_watch.reset();
            // The callback only drops the reading. The next question makes it anew, so several
            // edits in a row cost one rebuild.
            m_watch.emplace(*document, [this](int, int, int) { m_reading.reset(); });
            m_readDocument = const_cast<QTextDocument *>(document);
            m_reading.reset();
        }
        if (!m_reading || appearance != m_readAppearance || names != m_readNames) {
            // The function is called only while the reading is being made and is not kept, so the
            // appearance pointer it captures is not used later. Without an appearance a pill reads
            // as nothing.
            m_reading.emplace(*document, [appearance](const QTextFormat &chip) {
                if (chip.objectType() == speakerPillObject)
                    return appearance ? appearance->entry(pillSpeakerID(chip)).label : QString();
                return chipText(chip);
            });
            m_readAppearance = appearance;
            m_readNames = names;
        }
        return *m_reading;
    }

    mutable std::optional<ScriptTextReading> m_reading;
    // Guarded: a text that took the place of one gone may be made where the old one was.
    mutable QPointer<QTextDocument> m_readDocument;
    mutable const SpeakerPillAppearance *m_readAppearance = nullptr;
    mutable int m_readNames = -1;
    // Last, so that it goes first.
    mutable std::optional<ScriptTextWalk::ChangeWatch> m_watch;
};

QAccessibleInterface *scriptTextInterface(const QString &, QObject *object)
{
    // Null for other objects lets Qt go on to its other accessibility factories.
    if (auto *edit = qobject_cast<ScriptTextEdit *>(object))
        return new ScriptTextAccessible(edit);
    return nullptr;
}

} // namespace

void installScriptTextAccessibility()
{
    // The initialiser of a static local runs once, so the constructor of each text edit can call
    // this.
    static const bool installed = [] {
        QAccessible::installFactory(scriptTextInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quenla

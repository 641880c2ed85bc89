#include "ui/script/ScriptTextView.h"

#include "foundation/Text.h"
#include "projects/ScriptMarkupCodec.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptChipObjects.h"
#include "ui/script/ScriptFindBar.h"
#include "ui/script/ScriptTextEdit.h"
#include "workspace/script/ScriptEditorController.h"

#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

using namespace ScriptChipFormats;
using ScriptChipRules::LayoutMode;

} // namespace

ScriptTextView::ScriptTextView(ScriptBinding &script, ScriptEditorController &controller,
                               const DefaultsStore &settings, QWidget *parent)
    : QWidget(parent)
    , m_binding(&script)
    , m_controller(controller)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("ScriptTextView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_findBar = new ScriptFindBar(this);
    layout->addWidget(m_findBar);
    m_edit = new ScriptTextEdit(*this, this);
    m_edit->setObjectName(QStringLiteral("ScriptTextEdit"));
    m_edit->setAccessibleName(QStringLiteral("Script"));
    m_edit->setAcceptRichText(false);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(palette);
    m_edit->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_edit, 1);

    QTextDocument *document = m_edit->document();
    document->setDefaultFont(baseFont());
    m_edit->setCurrentCharFormat(baseCharFormat());
    registerScriptChipObjects(*document, m_appearance, this);

    m_findIndicatorTimer.setSingleShot(true);
    m_findIndicatorTimer.setInterval(kFindIndicatorMilliseconds);
    connect(&m_findIndicatorTimer, &QTimer::timeout, this,
            [this] { m_edit->setExtraSelections({}); });
    connect(m_findBar, &ScriptFindBar::findRequested, this, &ScriptTextView::find);
    connect(m_findBar, &ScriptFindBar::closed, this, [this] { m_edit->setFocus(); });

    m_reader = std::make_unique<ScriptRichText::MarkupReader>(*document);
    m_segmentMap = std::make_unique<ScriptRichText::SegmentMap>(*document);
    connect(m_edit, &QTextEdit::textChanged, this, &ScriptTextView::onTextChanged);
    connect(m_edit, &QTextEdit::cursorPositionChanged, this,
            &ScriptTextView::onCursorPositionChanged);
    connect(&script, &ScriptBinding::changed, this, &ScriptTextView::refresh);
    m_controller.setCoordinator(this, this);

    // The text and the cast are read, not the whole script with its timeline.
    const std::vector<Speaker> speakers = script.speakers();
    m_appearance.setSpeakers(speakers);
    // A script opens at its start, as a page does: a caret at its end would have the first
    // frame wait until the whole text is laid out down to there.
    rebuild(script.text(), ScriptChipRules::layoutMode(speakers), Caret::atStart);
    applyColumnRule();
    QTimer::singleShot(0, this, [this] {
        applyColumnRule();
        if (m_binding && isBlank(m_binding->text()))
            m_edit->setFocus(Qt::OtherFocusReason);
    });
}

ScriptTextView::~ScriptTextView()
{
    // The text goes while the pill table it draws from is still here.
    disconnect(m_edit, nullptr, this, nullptr);
    disconnect(m_edit->document(), nullptr, this, nullptr);
    m_reader.reset();
    m_segmentMap.reset();
    delete m_edit;
}

std::optional<Script> ScriptTextView::script() const
{
    if (!m_binding)
        return std::nullopt;
    return m_binding->value();
}

std::optional<QUuid> ScriptTextView::scriptID() const
{
    if (!m_binding)
        return std::nullopt;
    return m_binding->id();
}

void ScriptTextView::setModel(const std::optional<SpeechModelDescriptor> &model)
{
    m_model = model;
}

bool ScriptTextView::offersExpressionTags() const
{
    return m_model && ScriptChipRules::offersExpressionTags(*m_model, m_settings);
}

void ScriptTextView::setLinkedSegment(const std::optional<QUuid> &segmentID, int pulseToken)
{
    m_linkedSegmentID = segmentID;
    m_linkedPulseToken = pulseToken;
    revealLinkedSegmentIfNeeded();
}

const QString &ScriptTextView::currentMarkup() const
{
    return m_reader->markup();
}

QString ScriptTextView::markup(int from, int to) const
{
    return ScriptMarkupCodec::encode(ScriptRichText::read(*m_edit->document(), from, to));
}

void ScriptTextView::refresh()
{
    if (m_pasting || m_rebuilding)
        return;
    if (!m_binding)
        return;
    // Every key comes back here through the binding: the text and cast are read, not the whole
    // script with its timeline.
    const std::vector<Speaker> speakers = m_binding->speakers();
    const QString body = m_binding->text();
    const LayoutMode wanted = ScriptChipRules::layoutMode(speakers);
    const bool appearanceChanged = m_appearance.setSpeakers(speakers);
    const QString &shown = currentMarkup();
    // The text this view wrote comes back as the very string it wrote: nothing to read in it.
    const bool written = body.size() == shown.size() && body.constData() == shown.constData();
    const bool same = written || shown == ScriptChipRules::normalizedLineEndings(body) ||
                      (body == m_builtBody && shown == m_builtReadBack);
    if (same && m_lastAppliedLayout == wanted) {
        // Names and colours are drawn from the table: a repaint, no edit and no undo step.
        if (appearanceChanged) {
            QTextDocument *document = m_edit->document();
            document->markContentsDirty(0, document->characterCount());
        }
    } else {
        rebuild(body, wanted);
    }
    applyColumnRule();
    revealLinkedSegmentIfNeeded();
}

void ScriptTextView::rebuild(const QString &body, LayoutMode layout, Caret place)
{
    QTextDocument *document = m_edit->document();
    const int caret = m_edit->textCursor().position();
    const int anchor = m_edit->textCursor().anchor();
    // What shows now, typing since the last rebuild included.
    const QString shownBefore = currentMarkup();
    const int fromEnd = document->characterCount() - 1 - caret;
    m_rebuilding = true;
    m_reader->invalidate();
    m_segmentMap->invalidate();
    // The build reads the text as it writes it: a long script is not walked again for it.
    const std::optional<QString> builtReading = ScriptRichText::build(
        *document, ScriptMarkupCodec::decode(ScriptChipRules::normalizedLineEndings(body)), layout);
    const QString readBack = builtReading ? *builtReading : currentMarkup();
    // The inset above and below the text, set while the history is empty anyway.
    document->setUndoRedoEnabled(false);
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.setTopMargin(kTopInset);
    frame.setBottomMargin(kTopInset);
    document->rootFrame()->setFrameFormat(frame);
    document->setUndoRedoEnabled(true);
    // The caret keeps its place, or the end when it was there.
    const int length = document->characterCount() - 1;
    QTextCursor cursor(document);
    if (place == Caret::kept)
        cursor.setPosition(fromEnd == 0 ? length : std::clamp(caret, 0, length));
    // A rebuild that leaves the text as it was (a cast change: a new speaker made from "/" over
    // a selection) keeps the selection too, so that the pill can take its place.
    if (anchor != caret && readBack == shownBefore) {
        cursor.setPosition(std::clamp(anchor, 0, length));
        cursor.setPosition(std::clamp(caret, 0, length), QTextCursor::KeepAnchor);
    }
    m_edit->setTextCursor(cursor);
    m_edit->setCurrentCharFormat(baseCharFormat());
    m_rebuilding = false;
    m_lastAppliedLayout = layout;
    m_builtBody = body;
    m_builtReadBack = readBack;
}

void ScriptTextView::applyColumnRule()
{
    // The side insets are margins of the viewport rather than of the document's root frame: a
    // frame format change is an undo step in Qt, and a resize must never be one.
    const int current = m_edit->horizontalInset();
    const qreal width = m_edit->viewport()->width() + 2 * current;
    const int inset = int(std::lround(std::max((width - kColumnWidth) * 0.5, kMinimumInset)));
    if (inset != current)
        m_edit->setHorizontalInset(inset);
    m_edit->wrapToViewport();
}

std::vector<ScriptRichText::SegmentLocation> ScriptTextView::segmentLocations() const
{
    return m_segmentMap->locations(scriptID());
}

void ScriptTextView::onTextChanged()
{
    if (m_rebuilding || !m_binding)
        return;
    const QString &shown = currentMarkup();
    if (shown == m_binding->text())
        return;
    m_binding->writeText(shown);
}

void ScriptTextView::onCursorPositionChanged()
{
    QTextCursor cursor = m_edit->textCursor();
    // Typing after a chip types text, not another chip.
    if (!cursor.hasSelection() && isChip(cursor.charFormat()))
        m_edit->setCurrentCharFormat(baseCharFormat());
    if (m_suppressSelectionReports || m_rebuilding)
        return;
    const bool scheduled = m_pendingProbe.has_value();
    m_pendingProbe =
        cursor.hasSelection() ? cursor.selectionStart() : std::max(0, cursor.position() - 1);
    if (scheduled)
        return;
    QTimer::singleShot(0, this, [this] {
        const int probe = m_pendingProbe.value_or(0);
        m_pendingProbe.reset();
        // Once per turn, and from the segments as the last edits left them.
        const std::optional<QUuid> segment = m_segmentMap->segmentAt(scriptID(), probe);
        emit segmentSelectionChanged(segment);
    });
}

void ScriptTextView::revealLinkedSegmentIfNeeded()
{
    if (m_linkedSegmentID == m_lastLinkedSegmentID && m_linkedPulseToken == m_lastLinkedPulseToken)
        return;
    m_lastLinkedSegmentID = m_linkedSegmentID;
    m_lastLinkedPulseToken = m_linkedPulseToken;
    if (!m_linkedSegmentID)
        return;
    const std::vector<ScriptRichText::SegmentLocation> locations = segmentLocations();
    const auto found = std::find_if(locations.begin(), locations.end(), [&](const auto &location) {
        return location.id == *m_linkedSegmentID;
    });
    if (found == locations.end())
        return;
    m_suppressSelectionReports = true;
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(found->start);
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
    showFindIndicator(found->start, found->length);
    QTimer::singleShot(0, this, [this] { m_suppressSelectionReports = false; });
}

void ScriptTextView::showFindIndicator(int start, int length)
{
    QTextEdit::ExtraSelection indicator;
    indicator.cursor = QTextCursor(m_edit->document());
    indicator.cursor.setPosition(start);
    indicator.cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    indicator.format.setBackground(QColor(255, 214, 10, 150));
    m_edit->setExtraSelections({indicator});
    m_findIndicatorTimer.start();
}

void ScriptTextView::insertChip(const QTextCharFormat &format)
{
    QTextCursor cursor = m_edit->textCursor();
    cursor.beginEditBlock();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    cursor.insertText(QStringLiteral(" "), baseCharFormat());
    cursor.endEditBlock();
    m_edit->setTextCursor(cursor);
}

void ScriptTextView::insertSpeakerPill(const QUuid &speakerID, const QString &label,
                                       const QString &colorHex)
{
    m_appearance.addProvisional(speakerID, label, colorHex);
    insertChip(speakerPillFormat(speakerID));
}

void ScriptTextView::insertExpressionTag(const QString &name)
{
    insertChip(expressionTagFormat(name));
}

void ScriptTextView::insertPronunciationHint(const QString &display, const QString &phonetic)
{
    insertChip(pronunciationHintFormat(display, phonetic));
}

void ScriptTextView::removePills(const QUuid &speakerID)
{
    QTextDocument *document = m_edit->document();
    std::vector<int> positions;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (pillSpeakerID(fragment.charFormat()) != speakerID)
                continue;
            const QString text = fragment.text();
            for (int i = 0; i < text.size(); ++i) {
                if (text[i] == QChar::ObjectReplacementCharacter)
                    positions.push_back(fragment.position() + i);
            }
        }
    }
    if (positions.empty())
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
}

std::optional<SpeakerPaste::Result> ScriptTextView::parseSpeakerPaste(const QString &text) const
{
    const std::optional<Script> current = script();
    return current ? SpeakerPaste::parse(text, current->speakers) : std::nullopt;
}

void ScriptTextView::pasteText(const QString &text)
{
    if (text.isEmpty() || !m_binding)
        return;
    if (std::optional<SpeakerPaste::Result> pasted = parseSpeakerPaste(text)) {
        // The cast first, so that the new pills name speakers the script has; the text follows
        // as one edit, and only then does the view catch up with the new cast.
        m_pasting = true;
        Script current = m_binding->value();
        current.speakers = pasted->speakers;
        m_binding->write(current);
        m_appearance.setSpeakers(pasted->speakers);
        replaceSelection(pasted->document, ScriptChipRules::layoutMode(pasted->speakers));
        m_pasting = false;
        refresh();
        return;
    }
    insertPlainPaste(text);
}

bool ScriptTextView::insertPlainPaste(const QString &text)
{
    const std::optional<Script> current = script();
    if (text.isEmpty() || !current)
        return false;
    replaceSelection(ScriptMarkupCodec::decode(text),
                     ScriptChipRules::layoutMode(current->speakers));
    return true;
}

void ScriptTextView::replaceSelection(const ScriptDocument &document, LayoutMode layout)
{
    QTextCursor cursor = m_edit->textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    ScriptRichText::insert(cursor, document, layout);
    cursor.endEditBlock();
    m_edit->setTextCursor(cursor);
}

void ScriptTextView::openFindBar()
{
    m_findBar->open();
}

void ScriptTextView::find(const QString &text, bool backward)
{
    if (text.isEmpty())
        return;
    QTextDocument *document = m_edit->document();
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = document->find(text, m_edit->textCursor(), flags);
    if (found.isNull()) {
        // Wraps around once.
        QTextCursor from(document);
        if (backward)
            from.movePosition(QTextCursor::End);
        found = document->find(text, from, flags);
    }
    m_findBar->setNotFound(found.isNull());
    if (found.isNull())
        return;
    m_edit->setTextCursor(found);
    m_edit->ensureCursorVisible();
}

} // namespace quenla

#include "ui/script/ScriptTextView.h"

#include "foundation/BackgroundPool.h"
#include "foundation/Text.h"
#include "projects/ScriptMarkupCodec.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptChipObjects.h"
#include "ui/script/ScriptFindBar.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextLayout.h"
#include "workspace/script/ScriptEditorController.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quenla {

namespace {

using namespace ScriptChipFormats;
using ScriptChipRules::LayoutMode;

// A body longer than this shows its start first and is made whole on a worker thread: a script
// of thousands of lines takes Qt most of a second to insert, which the window would otherwise wait
// for before it shows anything.
constexpr qsizetype kWholeBuildCharacters = 64 * 1024;
// About how much of a long body shows first: several screens of text.
constexpr qsizetype kStartCharacters = 24 * 1024;

// The first part of a long body, cut at a line's end (or between words) so that no token and no
// character is split; a whole body when it has no such place.
QString startOf(const QString &body)
{
    qsizetype cut = body.indexOf(u'\n', kStartCharacters);
    if (cut < 0 || cut > 2 * kStartCharacters)
        cut = body.indexOf(u' ', kStartCharacters);
    if (cut < 0 || cut > 2 * kStartCharacters)
        return body;
    return body.left(cut);
}

} // namespace

// The whole text of a long script, made on a worker thread: its document (handed to the GUI
// thread once made) and what reads it, already read once.
struct ScriptTextView::WholeText {
    QTextDocument *document = nullptr;
    std::unique_ptr<ScriptRichText::MarkupReader> reader;
    std::unique_ptr<ScriptRichText::SegmentMap> segments;
    QString reading;

    ~WholeText()
    {
        reader.reset();
        segments.reset();
        // A text no one took goes on the thread it now belongs to.
        if (document)
            document->deleteLater();
    }
};

// A whole text being made: the body and layout it is made from, and where the caret goes.
struct ScriptTextView::Build {
    QString body;
    LayoutMode layout = LayoutMode::prose;
    // The caret and anchor wanted in the whole text, and the caret the start was given: a caret
    // the user has moved in the start since is kept instead.
    int caret = 0;
    int anchor = 0;
    bool caretAtEnd = false;
    int startCaret = 0;
    // What the text read as before: a rebuild that leaves it so (a cast change) keeps the
    // selection too.
    QString shownBefore;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QFutureWatcher<std::shared_ptr<WholeText>>> watcher;
};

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
    prepare(*document);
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
    // A whole text still being made is no longer wanted; its worker stops at its next look.
    stopBuild();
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
    // While a long script is made whole, the text being made is what the script is compared
    // with: the start shown meanwhile is only repainted for a rename.
    bool same = false;
    if (m_build) {
        same = body == m_build->body && wanted == m_build->layout;
    } else {
        const QString &shown = currentMarkup();
        // The text this view wrote comes back as the very string it wrote: nothing to read in it.
        const bool written = body.size() == shown.size() && body.constData() == shown.constData();
        same = (written || shown == ScriptChipRules::normalizedLineEndings(body) ||
                (body == m_builtBody && shown == m_builtReadBack)) &&
               m_lastAppliedLayout == wanted;
    }
    if (same) {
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
    if (body.size() > kWholeBuildCharacters) {
        // Where the caret is, or was to go in a whole text still being made.
        const QTextCursor shown = m_edit->textCursor();
        int caret = shown.position();
        int anchor = shown.anchor();
        bool atEnd = caret == document->characterCount() - 1;
        if (m_build && !shown.hasSelection() && caret == m_build->startCaret) {
            caret = m_build->caret;
            anchor = m_build->anchor;
            atEnd = m_build->caretAtEnd;
        }
        if (place == Caret::atStart)
            caret = anchor = 0, atEnd = false;
        // What shows now: a selection is kept only if the whole text reads the same.
        const QString shownBefore = m_build ? m_build->shownBefore : currentMarkup();
        startBuild(body, layout, caret, anchor, atEnd);
        m_build->shownBefore = shownBefore;
        return;
    }
    stopBuild();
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
    setInsets(*document);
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

void ScriptTextView::prepare(QTextDocument &document)
{
    document.setDefaultFont(baseFont());
}

void ScriptTextView::setInsets(QTextDocument &document)
{
    // The inset above and below the text, set while the history is empty anyway.
    document.setUndoRedoEnabled(false);
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.setTopMargin(kTopInset);
    frame.setBottomMargin(kTopInset);
    document.rootFrame()->setFrameFormat(frame);
    document.setUndoRedoEnabled(true);
}

void ScriptTextView::startBuild(const QString &body, LayoutMode layout, int caret, int anchor,
                                bool caretAtEnd)
{
    stopBuild();
    QTextDocument *document = m_edit->document();
    const QString normalized = ScriptChipRules::normalizedLineEndings(body);
    m_rebuilding = true;
    m_reader->invalidate();
    m_segmentMap->invalidate();
    // The start, shown at once: the same characters the whole text begins with.
    ScriptRichText::build(*document, ScriptMarkupCodec::decode(startOf(normalized)), layout);
    setInsets(*document);
    const int length = document->characterCount() - 1;
    QTextCursor cursor(document);
    cursor.setPosition(std::clamp(caret, 0, length));
    m_edit->setTextCursor(cursor);
    m_edit->setCurrentCharFormat(baseCharFormat());
    m_rebuilding = false;
    m_lastAppliedLayout = layout;

    m_build = std::make_unique<Build>();
    m_build->body = body;
    m_build->layout = layout;
    m_build->caret = caret;
    m_build->anchor = anchor;
    m_build->caretAtEnd = caretAtEnd;
    m_build->startCaret = cursor.position();
    m_build->watcher = std::make_unique<QFutureWatcher<std::shared_ptr<WholeText>>>();
    connect(m_build->watcher.get(), &QFutureWatcherBase::finished, this,
            [this] { adopt(m_build->watcher->result()); });
    // The worker makes a document of its own, reads it once and hands it to this thread; it
    // touches nothing of the view, which may be gone by the time it ends. It runs on the
    // program's own pool: Qt's is where paints split their fills.
    m_build->watcher->setFuture(QtConcurrent::run(
        &backgroundPool(),
        [normalized, layout, id = scriptID(), stop = m_build->stop,
         home = thread()]() -> std::shared_ptr<WholeText> {
            auto *whole = new QTextDocument;
            // Laid out only once shown: until then the layout has no page to lay out on. It is
            // there from the start, so that its arrival tells no reader of a new text.
            whole->setPageSize(QSizeF(0, 0));
            whole->setDocumentLayout(new ScriptTextLayout(whole));
            prepare(*whole);
            std::optional<QString> reading = ScriptRichText::build(
                *whole, ScriptMarkupCodec::decode(normalized), layout, stop.get());
            if (stop->load()) {
                delete whole;
                return nullptr;
            }
            setInsets(*whole);
            auto made = std::make_shared<WholeText>();
            made->reader = std::make_unique<ScriptRichText::MarkupReader>(*whole);
            made->segments = std::make_unique<ScriptRichText::SegmentMap>(*whole);
            made->reading = made->reader->markup();
            if (reading && *reading != made->reading)
                made->reading = *reading;
            made->segments->locations(id);
            whole->moveToThread(home);
            made->document = whole;
            return made;
        }));
}

void ScriptTextView::stopBuild()
{
    if (!m_build)
        return;
    m_build->stop->store(true);
    m_build->watcher->disconnect(this);
    m_build.reset();
}

void ScriptTextView::finishBuild()
{
    if (!m_build)
        return;
    m_build->watcher->waitForFinished();
    adopt(m_build->watcher->result());
}

void ScriptTextView::adopt(const std::shared_ptr<WholeText> &whole)
{
    std::unique_ptr<Build> build = std::move(m_build);
    // The watcher may be the one whose signal brought us here: it goes once that has returned.
    build->watcher->disconnect(this);
    build->watcher.release()->deleteLater();
    if (!whole || !whole->document)
        return;
    QTextDocument *document = std::exchange(whole->document, nullptr);
    QPointer<QTextDocument> start = m_edit->document();
    const QTextCursor shown = m_edit->textCursor();
    const int scroll = m_edit->verticalScrollBar()->value();
    // A caret the user moved in the start stays where they put it.
    int caret = build->caret;
    int anchor = build->anchor;
    const int length = document->characterCount() - 1;
    if (shown.hasSelection() || shown.position() != build->startCaret) {
        caret = shown.position();
        anchor = shown.anchor();
    } else if (build->caretAtEnd) {
        caret = anchor = length;
    } else if (whole->reading != build->shownBefore) {
        anchor = caret;
    }
    // What a screen reader was told the text holds, to tell it what came.
    QAccessibleTextInterface *reading = nullptr;
    int readBefore = 0;
    if (QAccessible::isActive()) {
        if (QAccessibleInterface *text = QAccessible::queryAccessibleInterface(m_edit))
            reading = text->textInterface();
        readBefore = reading ? reading->characterCount() : 0;
    }

    m_rebuilding = true;
    m_reader = std::move(whole->reader);
    m_segmentMap = std::move(whole->segments);
    document->setParent(m_edit);
    document->documentLayout()->setPaintDevice(m_edit->viewport());
    registerScriptChipObjects(*document, m_appearance, document);
    m_edit->setDocument(document);
    // The start goes with the edit when it made it; one this view made before goes here.
    delete start.data();
    m_edit->setCurrentCharFormat(baseCharFormat());
    QTextCursor cursor(document);
    cursor.setPosition(std::clamp(anchor, 0, length));
    cursor.setPosition(std::clamp(caret, 0, length), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(cursor);
    // The text stays where it was scrolled to; the start's height is all there was to scroll.
    if (auto *layout = qobject_cast<ScriptTextLayout *>(document->documentLayout()))
        layout->layOutTo(scroll + m_edit->viewport()->height());
    m_edit->verticalScrollBar()->setValue(scroll);
    m_rebuilding = false;
    m_lastAppliedLayout = build->layout;
    m_builtBody = build->body;
    m_builtReadBack = whole->reading;
    applyColumnRule();
    if (reading) {
        QAccessibleTextInterface *now = nullptr;
        if (QAccessibleInterface *text = QAccessible::queryAccessibleInterface(m_edit))
            now = text->textInterface();
        if (now) {
            const int readAfter = now->characterCount();
            QAccessibleTextInsertEvent event(m_edit, readBefore, now->text(readBefore, readAfter));
            QAccessible::updateAccessibility(&event);
        }
    }
    // Whatever reached the script meanwhile, and the segment the timeline asked for.
    refresh();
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

std::vector<ScriptRichText::SegmentLocation> ScriptTextView::segmentLocations()
{
    finishBuild();
    return m_segmentMap->locations(scriptID());
}

void ScriptTextView::onTextChanged()
{
    // The start shown while a long script is made whole is never the script's text.
    if (m_rebuilding || !m_binding || m_build)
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
    // A segment past the start shown may not be there yet: the whole text reveals it.
    if (m_build)
        return;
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
    finishBuild();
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
    finishBuild();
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
    finishBuild();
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
    finishBuild();
    replaceSelection(ScriptMarkupCodec::decode(text),
                     ScriptChipRules::layoutMode(current->speakers));
    return true;
}

void ScriptTextView::replaceSelection(const ScriptDocument &document, LayoutMode layout)
{
    finishBuild();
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
    // The whole text is searched, not the start shown while it is made.
    finishBuild();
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

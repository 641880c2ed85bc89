#include "ui/script/ScriptTextLayout.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace quenla {

namespace {

// How far the lazy layout's own turns ask for the text to be laid out at a time.
constexpr int kLazySliceCharacters = 4096;

// What of a line decides where it stands and where the lines after it stand.
struct LineShape {
    qreal x = 0;
    qreal y = 0;
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
    qreal leading = 0;
    bool leadingIncluded = false;

    bool sameHeight(const QTextLine &line) const
    {
        return line.ascent() == ascent && line.descent() == descent && line.leading() == leading &&
               line.leadingIncluded() == leadingIncluded;
    }
};

} // namespace

ScriptTextLayout::ScriptTextLayout(QTextDocument *document)
    : QTextDocumentLayout(document)
{
    connect(this, &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { m_sizeReported = true; });
}

ScriptTextLayout *ScriptTextLayout::install(QTextDocument &document, QPaintDevice *device)
{
    auto *layout = new ScriptTextLayout(&document);
    document.setDocumentLayout(layout);
    layout->setPaintDevice(device);
    return layout;
}

void ScriptTextLayout::documentChanged(int from, int oldLength, int length)
{
    // Only a change starts Qt's lazy layout anew (and its timer, perhaps under another id): the
    // first turn after it is Qt's own, a short one, and tells the timer apart again.
    m_lazyTimer = 0;
    m_lazyTarget = 0;
    // The text edit asks for an endless page at every width it lays out for; the script's pages
    // take its place, which lays the whole text out again through here.
    QTextDocument *doc = document();
    if (doc->pageSize().height() < 0) {
        doc->setPageSize(QSizeF(doc->pageSize().width(), kPageHeight));
        return;
    }
    const bool longParagraphs = keepGlyphsOfLongParagraphs(from, length);
    // The same text laid out again (a new width, font or margin): Qt lays a paragraph out whole,
    // and a window being shown or resized changes the width a few times in one go, so a text
    // with a long paragraph that has been laid out is laid out again once for the last of them,
    // on the next turn. Until then it keeps the places it had, which still fit it. (A text never
    // laid out has no places to keep, and one without a page is not laid out at all.)
    const bool sameText = from == 0 && oldLength == 0 && length == doc->characterCount();
    if (sameText && longParagraphs && doc->pageSize().width() > 0 &&
        !dynamicDocumentSize().isEmpty()) {
        if (!m_relayoutPending) {
            m_relayoutPending = true;
            QTimer::singleShot(0, this, [this] { layOutPendingWhole(); });
        }
        return;
    }
    // A change of the text comes after the whole text has been laid out for the new width.
    layOutPendingWhole();
    // Only an insertion: a removal would leave the long layout's bookmarks of where paragraphs
    // start (it looks them up to draw and to hit) pointing past the paragraphs they mark, while
    // an insertion leaves them at or before theirs, where a walk to them still finds them.
    if (oldLength == 0 && length > 0 && layOutInPlace(from, length)) {
        ++m_inPlace;
        return;
    }
    QTextDocumentLayout::documentChanged(from, oldLength, length);
}

void ScriptTextLayout::timerEvent(QTimerEvent *event)
{
    if (m_lazyTimer != 0 && event->timerId() == m_lazyTimer && layoutStatus() < 100) {
        layOutForAWhile();
        return;
    }
    // Qt's two timers: the size timer reports the new size at once, the lazy timer lays more of
    // the text out and reports nothing. Its id stays while the layout is under way (Qt stops it
    // when the text is laid out to its end, and only a change starts it again).
    const QSizeF before = dynamicDocumentSize();
    m_sizeReported = false;
    QTextDocumentLayout::timerEvent(event);
    if (!m_sizeReported && layoutStatus() < 100 && dynamicDocumentSize() != before)
        m_lazyTimer = event->timerId();
}

void ScriptTextLayout::layOutForAWhile()
{
    // A paragraph's bounding rectangle has Qt lay the text out to that paragraph's end, in steps
    // the length of its first turn after a change.
    const QTextDocument *doc = document();
    const int end = doc->characterCount() - 1;
    QElapsedTimer clock;
    clock.start();
    while (layoutStatus() < 100 && clock.elapsed() < kLazyTurnMilliseconds) {
        m_lazyTarget = std::min(m_lazyTarget + kLazySliceCharacters, end);
        blockBoundingRect(doc->findBlock(m_lazyTarget));
        if (m_lazyTarget == end)
            break;
    }
}

void ScriptTextLayout::layOutPendingWhole()
{
    if (!m_relayoutPending)
        return;
    m_relayoutPending = false;
    QTextDocumentLayout::documentChanged(0, 0, document()->characterCount());
}

bool ScriptTextLayout::keepGlyphsOfLongParagraphs(int from, int length)
{
    bool found = false;
    const QTextDocument *doc = document();
    // Blocks compared, not their positions: a position is a walk up the document's tree, and a
    // whole text at 100,000 paragraphs is walked here at every width.
    const QTextBlock last = doc->findBlock(from + length);
    for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() >= kGlyphsKeptFrom) {
            found = true;
            if (!block.layout()->cacheEnabled())
                block.layout()->setCacheEnabled(true);
        }
        if (block == last)
            break;
    }
    return found;
}

bool ScriptTextLayout::layOutInPlace(int from, int length)
{
    const QTextDocument *doc = document();
    // Laid out to its end, wrapped to a width, on the script's pages, no floats or tables. Lines
    // that keep their places and heights keep their pages too.
    if (layoutStatus() != 100 || doc->pageSize().width() <= 0 ||
        doc->pageSize().height() != kPageHeight || !doc->rootFrame()->childFrames().isEmpty())
        return false;
    const QTextBlock block = doc->findBlock(from);
    // The insertion stays inside one paragraph: no paragraph came or went.
    if (!block.isValid() || from + length > block.position() + block.length() - 1 ||
        block.textList())
        return false;
    QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0 ||
        layout->textOption().textDirection() != block.textDirection())
        return false;
    std::vector<LineShape> before;
    before.reserve(size_t(layout->lineCount()));
    for (int n = 0; n < layout->lineCount(); ++n) {
        const QTextLine line = layout->lineAt(n);
        // A line wider than the page widens the document: the long way works that out.
        if (line.naturalTextWidth() > line.width())
            return false;
        before.push_back({line.x(), line.y(), line.width(), line.ascent(), line.descent(),
                          line.leading(), line.leadingIncluded()});
    }
    // The same lines again: the same widths, each placed where its forerunner stood, as long as
    // each is exactly as tall as that one was.
    bool same = true;
    int count = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        if (size_t(count) >= before.size()) {
            same = false;
            break;
        }
        const LineShape &old = before[size_t(count++)];
        line.setLeadingIncluded(old.leadingIncluded);
        line.setLineWidth(old.width);
        line.setPosition(QPointF(old.x, old.y));
        if (!old.sameHeight(line) || line.naturalTextWidth() > line.width()) {
            same = false;
            break;
        }
    }
    layout->endLayout();
    // Anything else is laid out again the long way, this paragraph first.
    if (!same || size_t(count) != before.size())
        return false;
    const QRectF rect = blockBoundingRect(block);
    emit update(
        QRectF(0, rect.top(), std::max(documentSize().width(), rect.right()), rect.height()));
    return true;
}

} // namespace quenla
